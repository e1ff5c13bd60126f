/*
 * Paints the idle screen over a copy of the wallpaper. A veiled status line carries signal bars, a
 * padlock when the keypad is locked, and a battery. The time and date sit centred below it in
 * outlined text, and a veiled soft-key band at the bottom holds left and right labels. All sizes
 * come from one of two Layout rows, chosen by whether the screen is at most 200 pixels high.
 */
#include "host/display/idle_screen.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>

#include "host/display/text_attributes.h"
#include "host/display/text_painter.h"

namespace zefo::host {
namespace {

// Fonts and bands for a small screen (up to 200 pixels high) and a large one.
struct Layout {
  int status_font, clock_font, date_font, key_font;
  int status_band, key_band;
};

// Fields in declaration order are the status, clock, date and key font numbers, then the status
// and key band heights in pixels. A small screen draws its clock in font 13.
constexpr Layout small_screen{3, 13, 5, 4, 13, 15};
constexpr Layout large_screen{5, 14, 6, 7, 17, 20};

Layout layout_for(int height) {
  return height <= 200 ? small_screen : large_screen;
}

constexpr Colour veil{0, 0, 0, 45};
constexpr Colour white{255, 255, 255, 100};
constexpr Colour soft_white{235, 240, 255, 100};

std::u16string ascii(const char* text) {
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

// Four bars rising left to right, each (i+1)/4 of band-4 pixels high. A 13-pixel band gives
// heights 2, 4, 6 and 9, each bar 2 pixels wide with a 1-pixel gap.
void signal_bars(Image& out, int x, int bottom, int band) {
  const int unit = band >= 16 ? 3 : 2;
  for (int i = 0; i < 4; ++i) {
    const int h = (i + 1) * (band - 4) / 4;
    out.fill(Rect{x + i * (unit + 1), bottom - h, x + i * (unit + 1) + unit, bottom}, white);
  }
}

// A battery outline ending 2 pixels left of right, with its nub filling those 2 pixels and a green
// fill stopping w/5 short of the inner edge. A 13-pixel band gives a 7 by 14 body.
void battery(Image& out, int right, int top, int band) {
  const int h = band - 6, w = h * 2;
  const Rect body{right - w - 2, top, right - 2, top + h};
  out.fill(Rect{body.x1, body.y1, body.x2, body.y1 + 1}, white);
  out.fill(Rect{body.x1, body.y2 - 1, body.x2, body.y2}, white);
  out.fill(Rect{body.x1, body.y1, body.x1 + 1, body.y2}, white);
  out.fill(Rect{body.x2 - 1, body.y1, body.x2, body.y2}, white);
  out.fill(Rect{body.x2, body.y1 + h / 3, body.x2 + 2, body.y2 - h / 3}, white);
  out.fill(Rect{body.x1 + 2, body.y1 + 2, body.x2 - 2 - w / 5, body.y2 - 2},
           Colour{120, 230, 120, 100});
}

// A filled body in the lower half and, in the upper half, a shackle of two posts under a top bar.
// A 13-pixel band gives h = 8, w = 7 and shackle = 4.
void padlock(Image& out, int x, int top, int band) {
  const int h = band - 5, w = h - 1;
  const int shackle = h / 2;
  out.fill(Rect{x, top + shackle, x + w, top + h}, white);
  out.fill(Rect{x + 1, top, x + w - 1, top + 1}, white);
  out.fill(Rect{x + 1, top, x + 2, top + shackle}, white);
  out.fill(Rect{x + w - 2, top, x + w - 1, top + shackle}, white);
}

constexpr std::array<const char*, 7> weekdays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

int soft_key_band(int screen_height) {
  return layout_for(screen_height).key_band;
}

void paint_idle_picture(Image& out, const Image& wallpaper, FontBook& fonts,
                        const IdleState& state) {
  out = wallpaper;
  const Layout l = layout_for(out.height());
  const int w = out.width(), h = out.height();

  // Status line.
  out.fill(Rect{0, 0, w, l.status_band}, veil);
  signal_bars(out, 2, l.status_band - 2, l.status_band);
  if (state.keypad_locked)
    padlock(out, 2 + 4 * (l.status_band >= 16 ? 4 : 3) + 4, 2, l.status_band);
  battery(out, w - 2, 3, l.status_band);

  // Clock and date.
  const base::DateTime& now = state.now;
  // One buffer serves both the "HH:MM" line and the date line; snprintf truncates rather than
  // writes past 48 bytes.
  char text[48];
  std::snprintf(text, sizeof text, "%02d:%02d", now.hour, now.minute);
  Font& clock = fonts.font(l.clock_font);
  const int clock_top = l.status_band + 3;
  paint_text(out, clock,
             TextRun{ascii(text), Rect{0, clock_top, w, clock_top + clock.height()}, 0,
                     text_attr::centre | text_attr::outline, white, transparent});
  // c_encoding indexes weekdays directly.
  const auto weekday = static_cast<std::size_t>(
      std::chrono::weekday{base::day_of(now)}.c_encoding());  // 0 is Sunday
  // Clamping keeps a bad month inside the table: 0 reads as Jan and 13 as Dec.
  const auto month = static_cast<std::size_t>(std::clamp(now.month, 1, 12) - 1);
  std::snprintf(text, sizeof text, "%s %d %s %d", weekdays[weekday], now.day, months[month],
                now.year);
  Font& date = fonts.font(l.date_font);
  const int date_top = clock_top + clock.height() + 1;
  paint_text(out, date,
             TextRun{ascii(text), Rect{0, date_top, w, date_top + date.height()}, 0,
                     text_attr::centre | text_attr::outline, soft_white, transparent});

  // Soft keys.
  const Rect keys{0, h - l.key_band, w, h};
  out.fill(keys, veil);
  Font& key = fonts.font(l.key_font);
  // Both labels are inset 3 pixels from the band's sides and vertically centred. The left one
  // keeps the default alignment and the right one adds text_attr::right.
  const Rect labels{keys.x1 + 3, keys.y1, keys.x2 - 3, keys.y2};
  const int32_t middle = text_attr::middle | text_attr::outline;
  paint_text(
      out, key,
      TextRun{state.keypad_locked ? u"Unlock" : u"Menu", labels, 0, middle, white, transparent});
  paint_text(out, key, TextRun{u"Names", labels, 0, middle | text_attr::right, white, transparent});
}

}  // namespace zefo::host
