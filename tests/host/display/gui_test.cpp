// The GUI stack and the keypad, through the services the applet asks and the
// control API tests and tools use.
#include <gtest/gtest.h>

#include "firmware/display.h"
#include "host/display/display.h"
#include "pictures.h"
#include "tests/support/temp_phone.h"

namespace zefo::host {
namespace {

// The idle GUI's id comes from the display, and the id one past it reports not on top, so
// fw_gui_is_top answers only for the exact id on top; a fresh phone is unlocked and shows exactly
// the idle picture.
TEST(GuiStack, APhoneStartsUnlockedWithTheIdleScreenOnTop) {
  test::TestPhone phone;
  const int32_t idle = phone->display.idle_gui_id();
  EXPECT_NE(fw_keypad_unlocked(), 0);
  EXPECT_NE(fw_gui_is_top(idle), 0);
  EXPECT_EQ(fw_gui_is_top(idle + 1), 0);
  EXPECT_NE(fw_top_gui(), nullptr);
  EXPECT_EQ(phone->display.screen(), phone->display.idle_picture());
}

// fw_keypad_unlocked gives zero while locked and nonzero otherwise, so callers test it as a flag
// rather than against a particular value.
TEST(GuiStack, KeypadLocksAndUnlocks) {
  test::TestPhone phone;
  phone->display.set_keypad_locked(true);
  EXPECT_EQ(fw_keypad_unlocked(), 0);
  phone->display.set_keypad_locked(false);
  EXPECT_NE(fw_keypad_unlocked(), 0);
}

// A pushed GUI changes both the top pointer and the screen, and its record 2 holds a canvas other
// than the idle canvas, so a redraw through that canvas cannot touch the idle screen.
TEST(GuiStack, AnotherGuiCoversTheScreenUntilPopped) {
  test::TestPhone phone;
  Display& display = phone->display;
  const int32_t idle = display.idle_gui_id();
  void* idle_gui = fw_top_gui();
  display.push_gui("menu");
  EXPECT_EQ(fw_gui_is_top(idle), 0);
  EXPECT_NE(fw_top_gui(), idle_gui);
  EXPECT_NE(fw_top_gui(), nullptr);
  EXPECT_NE(display.screen(), display.idle_picture());
  GuiItemData* data = fw_gui_item_data(fw_top_gui(), 2);
  ASSERT_NE(data, nullptr);
  EXPECT_NE(data->canvas, fw_idle_canvas());

  // A GUI pushed without item data has no record 2, so code that looks up the canvas must handle
  // nullptr.
  display.push_gui("call", /*with_item_data=*/false);
  EXPECT_EQ(fw_gui_item_data(fw_top_gui(), 2), nullptr);
  display.pop_gui();
  display.pop_gui();
  EXPECT_NE(fw_gui_is_top(idle), 0);
  EXPECT_EQ(fw_top_gui(), idle_gui);
  EXPECT_EQ(display.screen(), display.idle_picture());
  // The idle screen itself is never popped.
  display.pop_gui();
  // A third pop with only the idle GUI left keeps the stack at one entry instead of emptying it.
  EXPECT_NE(fw_gui_is_top(idle), 0);
  EXPECT_EQ(display.gui_count(), 1u);
}

// Only record 2 of a GUI the display knows yields item data: record 1, an unknown pointer and null
// all give nullptr. set_idle_item_data(false) removes the idle GUI's record, and turning it back
// on restores it with the idle canvas.
TEST(GuiStack, ItemDataIsRecordTwoOfAKnownGuiOnly) {
  test::TestPhone phone;
  void* top = fw_top_gui();
  EXPECT_NE(fw_gui_item_data(top, 2), nullptr);
  EXPECT_EQ(fw_gui_item_data(top, 1), nullptr);
  int not_a_gui = 0;
  EXPECT_EQ(fw_gui_item_data(&not_a_gui, 2), nullptr);
  EXPECT_EQ(fw_gui_item_data(nullptr, 2), nullptr);
  phone->display.set_idle_item_data(false);
  EXPECT_EQ(fw_gui_item_data(top, 2), nullptr);
  phone->display.set_idle_item_data(true);
  ASSERT_NE(fw_gui_item_data(top, 2), nullptr);
  EXPECT_EQ(fw_gui_item_data(top, 2)->canvas, fw_idle_canvas());
}

// set_no_gui leaves no top GUI at all, so even the idle id is not on top, and the screen becomes
// opaque black at the display's size; clearing it brings the idle picture back.
TEST(GuiStack, WithNoGuiNothingIsOnTop) {
  test::TestPhone phone;
  phone->display.set_no_gui(true);
  EXPECT_EQ(fw_top_gui(), nullptr);
  EXPECT_EQ(fw_gui_is_top(phone->display.idle_gui_id()), 0);
  // The screen is dark.
  EXPECT_EQ(phone->display.screen(),
            Image(phone->display.width(), phone->display.height(), Pixel{0, 0, 0, 255}));
  phone->display.set_no_gui(false);
  EXPECT_NE(fw_gui_is_top(phone->display.idle_gui_id()), 0);
  EXPECT_EQ(phone->display.screen(), phone->display.idle_picture());
}

// on_change fires once for each lock change, push and pop, so these four calls give four
// announcements.
TEST(GuiStack, EveryKeypadOrGuiChangeIsAnnounced) {
  Display display(DisplayOptions{});
  int changes = 0;
  display.on_change = [&] { ++changes; };
  display.set_keypad_locked(true);
  display.push_gui("menu");
  display.pop_gui();
  display.set_keypad_locked(false);
  EXPECT_EQ(changes, 4);
}

// The screen size follows the family (nsg 132 by 176, el 240 by 320) unless DisplayOptions gives
// one, as the custom 176 by 220 display shows.
TEST(Screen, SizeByFamilyOrAsAsked) {
  {
    test::TestPhone phone(Family::nsg);
    EXPECT_EQ(fw_screen_width(), 132);
    EXPECT_EQ(phone->display.height(), 176);
  }
  {
    test::TestPhone phone(Family::el);
    EXPECT_EQ(fw_screen_width(), 240);
    EXPECT_EQ(phone->display.height(), 320);
  }
  const Display custom(DisplayOptions{Family::nsg, {176, 220}, ""});
  EXPECT_EQ(custom.width(), 176);
  EXPECT_EQ(custom.screen().height(), 220);
}

}  // namespace
}  // namespace zefo::host
