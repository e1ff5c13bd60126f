// The idle screen's own picture: the wallpaper, a status line (signal,
// keypad lock, battery), a large clock with the date beneath it, and the two
// soft-key labels at the bottom. Repainted whole on each idle redraw.
#pragma once

#include "base/date_time.h"
#include "host/display/fonts.h"
#include "host/display/image.h"

namespace zefo::host {

struct IdleState {
  base::DateTime now;
  bool keypad_locked = false;
};

// Whether two states paint the same picture: the idle screen shows the time
// to the minute.
inline bool same_picture(const IdleState& a, const IdleState& b) {
  return a.keypad_locked == b.keypad_locked && a.now.year == b.now.year &&
         a.now.month == b.now.month && a.now.day == b.now.day && a.now.hour == b.now.hour &&
         a.now.minute == b.now.minute;
}

// The height of the soft-key bar at the bottom of a screen this high: the
// rows an applet's drawing should stay clear of.
int soft_key_band(int screen_height);

// `out` takes the wallpaper's size.
void paint_idle_picture(Image& out, const Image& wallpaper, FontBook& fonts,
                        const IdleState& state);

}  // namespace zefo::host
