// The idle screen's own picture and a full screen as the applet paints it.
#include <gtest/gtest.h>

#include "firmware/display.h"
#include "host/display/display.h"
#include "host/organizer/store.h"
#include "pictures.h"
#include "reference.h"
#include "tests/support/settings_image.h"
#include "tests/support/temp_phone.h"

namespace zefo::host {
namespace {

// redraw_idle paints from the time it is given: seconds alone change nothing (10:15:00 and
// 10:15:59 match), while 10:16 does, and the box of changed pixels must lie between rows 10 and
// 60.
TEST(IdleScreen, TheClockFollowsTheMinuteAndNothingElseMoves) {
  Display display(DisplayOptions{});
  display.redraw_idle(base::DateTime{2026, 3, 3, 10, 15, 0});
  const Image at_1015 = display.screen();
  display.redraw_idle(base::DateTime{2026, 3, 3, 10, 15, 59});
  EXPECT_EQ(display.screen(), at_1015);
  display.redraw_idle(base::DateTime{2026, 3, 3, 10, 16, 0});
  const auto changed = test::difference(at_1015, display.screen());
  ASSERT_TRUE(changed.has_value());
  // Only the clock, in the upper part below the status line.
  EXPECT_GT(changed->y1, 10);
  EXPECT_LT(changed->y2, 60);
}

// Locking changes idle_picture itself, not only the screen, and unlocking restores it pixel for
// pixel, so the lock leaves no lasting mark on the picture.
TEST(IdleScreen, TheLockShowsInTheStatusLineAndSoftKeys) {
  Display display(DisplayOptions{});
  const Image unlocked = display.idle_picture();
  display.set_keypad_locked(true);
  const auto changed = test::difference(unlocked, display.idle_picture());
  ASSERT_TRUE(changed.has_value());
  display.set_keypad_locked(false);
  EXPECT_EQ(display.idle_picture(), unlocked);
}

// A line drawn straight onto the display is gone after redraw_idle, even with a default DateTime.
// While a menu is on top, redraw_idle leaves the menu on screen.
TEST(IdleScreen, RedrawWipesWhatAppletsDrewAndIsShownOnlyWhenOnTop) {
  Display display(DisplayOptions{});
  display.draw_line(0, 100, 131, 100, 0, Colour{255, 0, 0, 100}, Colour{255, 0, 0, 100});
  ASSERT_NE(display.screen(), display.idle_picture());
  display.redraw_idle(base::DateTime{});
  EXPECT_EQ(display.screen(), display.idle_picture());
  display.push_gui("menu");
  const Image menu = display.screen();
  display.redraw_idle(base::DateTime{2026, 5, 5, 5, 5, 0});
  EXPECT_EQ(display.screen(), menu);
}

// Two displays built from default options have equal wallpapers; in column 60 more than half the
// neighbouring rows differ, which a flat fill could not do.
TEST(IdleScreen, TheBuiltInWallpaperIsAPictureNotAFill) {
  const Display a(DisplayOptions{}), b(DisplayOptions{});
  EXPECT_EQ(a.wallpaper(), b.wallpaper());
  int distinct_rows = 0;
  for (int y = 1; y < a.height(); ++y)
    distinct_rows += a.wallpaper().at(60, y) != a.wallpaper().at(60, y - 1);
  EXPECT_GT(distinct_rows, a.height() / 2);
}

// Three rows as the loaded applet paints them over the idle screen: one
// running now (its end time), one later today, one on another day, with the
// rows growing up from TXT_Y between the two separators.
Image applet_screen(Family family) {
  // The clock reads 10:15 on 3 March, so Standup (9:45 to 11:30) is running, the 14:05 one is
  // later today and the December one is on another day.
  test::TestPhone phone(family, base::DateTime{2026, 3, 3, 10, 15, 0});
  organizer::OrganizerStore store(phone.dir.path(), {.sync = false});
  store.create();
  const auto appointment = [](base::DateTime start, base::DateTime end, const char* text) {
    organizer::Appointment a;
    a.start = start;
    a.end = end;
    a.text = text;
    return a;
  };
  store.add(appointment({2026, 3, 3, 9, 45, 0}, {2026, 3, 3, 11, 30, 0}, "Standup"));
  store.add(appointment({2026, 3, 3, 14, 5, 0}, {2026, 3, 3, 15, 0, 0}, "Grüße an Jürgen"));
  store.add(appointment({2026, 12, 5, 9, 0, 0}, {2026, 12, 5, 10, 0, 0}, "Dentist appointment"));
  namespace setting = test::setting;
  // MAX_APP_SHOWED 3 lets all three rows show, DRW_LINES 1 asks for the separators, and TXT_Y 124
  // is where the rows grow up from.
  test::SettingsImage()
      .set(setting::ENA_START_DMN, 1)
      .set(setting::ENA_SHOW_CUR_APP, 1)
      .set(setting::ENA_SHOW_APP_TYPE, 0)
      .set(setting::MAX_APP_SHOWED, 3)
      .set(setting::TXT_Y, 124)
      .set(setting::DRW_LINES, 1)
      .write(phone.dir.path());
  Applet applet(*phone);
  applet.start();
  // The idle redraw comes after start, so the copied screen holds the applet's rows over a fresh
  // idle picture; it is copied before close.
  phone->idle_redraw();
  const Image screen = phone->display.screen();
  applet.close();
  return screen;
}

// Each family is compared with its own pinned picture, so any pixel change in fonts, layout or the
// idle screen fails here.
TEST(IdleScreen, AppletRowsOverTheIdleScreenLookAsBefore) {
  EXPECT_TRUE(test::matches_reference(applet_screen(Family::nsg), "applet_rows_nsg"));
  EXPECT_TRUE(test::matches_reference(applet_screen(Family::el), "applet_rows_el"));
}

}  // namespace
}  // namespace zefo::host
