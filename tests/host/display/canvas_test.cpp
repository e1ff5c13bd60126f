// The canvas redraw service puts the idle picture back inside a rectangle.
#include <gtest/gtest.h>

#include "firmware/display.h"
#include "pictures.h"
#include "tests/support/temp_phone.h"

namespace zefo::host {
namespace {

const uint8_t yellow[4] = {255, 255, 0, 100};

// Text and lines all over the idle screen, as an applet would leave them.
void scribble() {
  const test::TestText text(u"Lunch with the team 12:30 Grüße");
  for (int y = 0; y < 176; y += 13)
    fw_draw_text(text.get(), -5 + y / 4, y, 140, y + 14, 11, 32, yellow, fw_palette_colour(1));
  for (int x = 0; x < 132; x += 9) fw_draw_line(x, 0, 131 - x, 175, 0, yellow, yellow);
}

TEST(CanvasRedraw, RestoresExactlyTheIdlePictureInsideTheRectangle) {
  const Rect cases[] = {
      {32, 83, 112, 125},                     // a text column
      {0, 0, 132, 176},                       // the whole screen
      {-10, 150, 40, 300},                    // hanging over two edges
      {100, -5, 500, 3},   {50, 50, 51, 51},  // one pixel
      {60, 60, 60, 90},                       // empty
      {90, 60, 30, 90},                       // inverted: nothing
  };
  test::TestPhone phone;
  Display& display = phone->display;
  for (const Rect& r : cases) {
    SCOPED_TRACE(testing::Message() << r.x1 << "," << r.y1 << " " << r.x2 << "," << r.y2);
    scribble();
    const Image before = display.screen();
    ASSERT_NE(before, display.idle_picture());
    fw_canvas_redraw(fw_idle_canvas(), r.x1, r.y1, r.x2, r.y2, 1);
    const Image& after = display.screen();
    for (int y = 0; y < after.height(); ++y)
      for (int x = 0; x < after.width(); ++x)
        ASSERT_EQ(after.at(x, y),
                  r.contains(x, y) ? display.idle_picture().at(x, y) : before.at(x, y))
            << x << "," << y;
  }
  EXPECT_TRUE(phone->faults.empty());
}

// The nsg build finds the canvas in the top GUI's item data.
TEST(CanvasRedraw, TheItemDataCanvasIsTheIdleCanvas) {
  test::TestPhone phone;
  GuiItemData* data = fw_gui_item_data(fw_top_gui(), 2);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->canvas, fw_idle_canvas());
  scribble();
  fw_canvas_redraw(data->canvas, 0, 0, 132, 176, 1);
  EXPECT_EQ(phone->display.screen(), phone->display.idle_picture());
}

TEST(CanvasRedraw, ACanvasNotOnScreenOrNoCanvasChangesNothing) {
  test::TestPhone phone;
  Display& display = phone->display;
  void* idle = fw_idle_canvas();
  display.push_gui("menu");
  scribble();
  const Image before = display.screen();
  fw_canvas_redraw(idle, 0, 0, 132, 176, 1);
  EXPECT_EQ(display.screen(), before);
  EXPECT_TRUE(phone->faults.empty());

  int not_a_canvas = 0;
  fw_canvas_redraw(&not_a_canvas, 0, 0, 132, 176, 1);
  fw_canvas_redraw(nullptr, 0, 0, 132, 176, 1);
  EXPECT_EQ(display.screen(), before);
  EXPECT_EQ(phone->faults.size(), 2u);
  phone->faults.clear();
}

}  // namespace
}  // namespace zefo::host
