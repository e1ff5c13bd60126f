// The idle screen's own picture and a full screen as the applet paints it.
#include <gtest/gtest.h>

#include "firmware/display.h"
#include "host/display/display.h"
#include "pictures.h"
#include "reference.h"
#include "tests/support/temp_phone.h"

namespace zefo::host {
namespace {

TEST(IdleScreen, TheClockFollowsTheMinuteAndNothingElseMoves) {
  Display display(DisplayOptions{});
  display.redraw_idle(DateTime{2026, 3, 3, 10, 15, 0});
  const Image at_1015 = display.screen();
  display.redraw_idle(DateTime{2026, 3, 3, 10, 15, 59});
  EXPECT_EQ(display.screen(), at_1015);
  display.redraw_idle(DateTime{2026, 3, 3, 10, 16, 0});
  const auto changed = test::difference(at_1015, display.screen());
  ASSERT_TRUE(changed.has_value());
  // Only the clock, in the upper part below the status line.
  EXPECT_GT(changed->y1, 10);
  EXPECT_LT(changed->y2, 60);
}

TEST(IdleScreen, TheLockShowsInTheStatusLineAndSoftKeys) {
  Display display(DisplayOptions{});
  const Image unlocked = display.idle_picture();
  display.set_keypad_locked(true);
  const auto changed = test::difference(unlocked, display.idle_picture());
  ASSERT_TRUE(changed.has_value());
  display.set_keypad_locked(false);
  EXPECT_EQ(display.idle_picture(), unlocked);
}

TEST(IdleScreen, RedrawWipesWhatAppletsDrewAndIsShownOnlyWhenOnTop) {
  Display display(DisplayOptions{});
  display.draw_line(0, 100, 131, 100, 0, Colour{255, 0, 0, 100}, Colour{255, 0, 0, 100});
  ASSERT_NE(display.screen(), display.idle_picture());
  display.redraw_idle(DateTime{});
  EXPECT_EQ(display.screen(), display.idle_picture());
  display.push_gui("menu");
  const Image menu = display.screen();
  display.redraw_idle(DateTime{2026, 5, 5, 5, 5, 0});
  EXPECT_EQ(display.screen(), menu);
}

TEST(IdleScreen, TheBuiltInWallpaperIsAPictureNotAFill) {
  const Display a(DisplayOptions{}), b(DisplayOptions{});
  EXPECT_EQ(a.wallpaper(), b.wallpaper());
  int distinct_rows = 0;
  for (int y = 1; y < a.height(); ++y)
    distinct_rows += a.wallpaper().at(60, y) != a.wallpaper().at(60, y - 1);
  EXPECT_GT(distinct_rows, a.height() / 2);
}

// Three rows as the applet's defaults lay them out (font 11, time column
// attribute 36, text column 32, palette colour 1 behind), between separators.
Image applet_screen(Family family) {
  test::TestPhone phone(family, DateTime{2026, 3, 3, 10, 15, 0});
  const uint8_t current[4] = {0, 255, 255, 100}, today[4] = {255, 255, 0, 100},
                other[4] = {0, 255, 0, 100};
  const test::TestText whens[] = {test::TestText(u"11:30"), test::TestText(u"14:05"),
                                  test::TestText(u"5/12")};
  const test::TestText texts[] = {test::TestText(u"Standup"), test::TestText(u"Grüße an Jürgen"),
                                  test::TestText(u"Dentist appointment")};
  const uint8_t* colours[] = {current, today, other};
  const int h = fw_font_height(11), w = fw_screen_width();
  int time_length = 0, text_length = 0;
  for (const auto& t : whens) time_length = std::max(time_length, fw_text_width(t.get(), 11) + 1);
  for (const auto& t : texts) text_length = std::max(text_length, fw_text_width(t.get(), 11) + 1);
  const int y = 124, up = 3 * h, tx = time_length + 2;
  fw_draw_line(0, y + 2, w, y + 2, 0, today, today);
  fw_draw_line(0, y - 1 - up, w, y - 1 - up, 0, today, today);
  for (int r = 0; r < 3; ++r) {
    const int y1 = y + h * r + 1 - up, y2 = y1 + h;
    fw_draw_text(whens[r].get(), 0, y1, time_length, y2, 11, 36, colours[r], fw_palette_colour(1));
    fw_draw_text(texts[r].get(), tx, y1, tx + text_length, y2, 11, 32, colours[r],
                 fw_palette_colour(1));
  }
  return phone->display.screen();
}

TEST(IdleScreen, AppletRowsOverTheIdleScreenLookAsBefore) {
  EXPECT_TRUE(test::matches_reference(applet_screen(Family::nsg), "applet_rows_nsg"));
  EXPECT_TRUE(test::matches_reference(applet_screen(Family::el), "applet_rows_el"));
}

}  // namespace
}  // namespace zefo::host
