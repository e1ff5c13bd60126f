// Every display call can be recorded with its arguments.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>

#include "firmware/display.h"
#include "host/runtime/recorder.h"
#include "pictures.h"
#include "tests/support/temp_phone.h"

namespace zefo::host {
namespace {

TEST(DisplayRecording, DrawingCallsCarryTheirArgumentsAndWhereColoursLie) {
  test::TestPhone phone;
  // The eight bytes are two RGBA colours. Pointers into this block are what the recorder reports
  // as colours lying in the settings.
  std::array<uint8_t, 8> settings = {0, 255, 0, 100, 255, 255, 0, 60};
  phone->set_settings_block(std::as_bytes(std::span(settings)));
  phone->recorder.set_enabled(true);
  const test::TestText text(u"Grüße");

  // The background comes from the palette, not from the settings block, so it is expected to be
  // recorded as lying outside the settings.
  fw_draw_text(text.get(), 1, 2, 3, 4, 11, 36, &settings[0], fw_palette_colour(1));
  fw_draw_text_scrolled(text.get(), 5, 6, 7, 8, 12, 5, 32, &settings[4], fw_palette_colour(1));
  fw_draw_line(0, 81, 132, 81, 0, &settings[4], &settings[4]);
  fw_canvas_redraw(fw_idle_canvas(), 9, 10, 11, 12, 1);

  // Calls are looked up by service number, and each kind below was made exactly once.
  const auto texts = phone->recorder.calls(0x014C);
  ASSERT_EQ(texts.size(), 1u);
  const Recorded& t = texts[0];
  EXPECT_EQ(t.what, "draw_text");
  EXPECT_EQ(t.str("text"), "Grüße");
  EXPECT_EQ(t.num("x1"), 1);
  EXPECT_EQ(t.num("y1"), 2);
  EXPECT_EQ(t.num("x2"), 3);
  EXPECT_EQ(t.num("y2"), 4);
  EXPECT_EQ(t.num("font"), 11);
  EXPECT_EQ(t.num("attr"), 36);
  EXPECT_EQ(t.colour("colour").rgba, (std::array<uint8_t, 4>{0, 255, 0, 100}));
  EXPECT_TRUE(t.colour("colour").in_settings);
  EXPECT_EQ(t.colour("background").rgba, (std::array<uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_FALSE(t.colour("background").in_settings);

  const auto scrolled = phone->recorder.calls(0x0207);
  ASSERT_EQ(scrolled.size(), 1u);
  // The scrolled call passes the offset (12) before the font (5). The recorded names must follow
  // that order, not the order of plain draw_text.
  EXPECT_EQ(scrolled[0].num("offset"), 12);
  EXPECT_EQ(scrolled[0].num("font"), 5);
  EXPECT_EQ(scrolled[0].colour("colour").rgba, (std::array<uint8_t, 4>{255, 255, 0, 60}));

  const auto lines = phone->recorder.calls(0x01B4);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].num("x2"), 132);
  EXPECT_TRUE(lines[0].colour("colour2").in_settings);

  const auto redraws = phone->recorder.calls(0x0025);
  ASSERT_EQ(redraws.size(), 1u);
  // The idle canvas is recorded as the idle GUI's id, and the flags argument (1) as passed.
  EXPECT_EQ(redraws[0].num("canvas"), phone->display.idle_gui_id());
  EXPECT_EQ(redraws[0].num("flags"), 1);
  EXPECT_EQ(redraws[0].num("y2"), 12);
}

TEST(DisplayRecording, QueriesRecordTheirResults) {
  test::TestPhone phone;
  phone->recorder.set_enabled(true);
  const test::TestText text(u"10:15");
  EXPECT_EQ(fw_text_width(text.get(), 11), 40);
  EXPECT_EQ(fw_font_height(11), 14);
  fw_screen_width();
  fw_keypad_unlocked();
  fw_gui_is_top(phone->display.idle_gui_id());
  // Queries are kept in call order with their results, so events 0 to 4 match the five calls
  // above. Width 132, the unlocked keypad (1) and the idle GUI on top (1) are what a fresh phone
  // reports.
  const auto events = phone->recorder.events();
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].svc, 0x0208u);
  EXPECT_EQ(events[0].str("text"), "10:15");
  EXPECT_EQ(events[0].num("result"), 40);
  EXPECT_EQ(events[1].num("result"), 14);
  EXPECT_EQ(events[2].num("result"), 132);
  EXPECT_EQ(events[3].num("result"), 1);
  EXPECT_EQ(events[4].num("gui"), phone->display.idle_gui_id());
  EXPECT_EQ(events[4].num("result"), 1);
}

TEST(DisplayRecording, NothingIsKeptWhileRecordingIsOff) {
  test::TestPhone phone;
  phone->recorder.set_enabled(false);
  const uint8_t red[4] = {255, 0, 0, 100};
  fw_draw_line(0, 5, 100, 5, 0, red, red);
  EXPECT_TRUE(phone->recorder.events().empty());
  // Turning recording off must not stop drawing: the line still lands, and opacity 100 gives a
  // fully opaque red pixel.
  EXPECT_EQ(phone->display.screen().at(50, 5), (Pixel{255, 0, 0, 255}));
}

}  // namespace
}  // namespace zefo::host
