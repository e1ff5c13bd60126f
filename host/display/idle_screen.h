// The idle screen's own picture: the wallpaper, a status line (signal,
// keypad lock, battery), a large clock with the date beneath it, and the two
// soft-key labels at the bottom. Repainted whole on each idle redraw.
#pragma once

#include "host/display/fonts.h"
#include "host/display/image.h"
#include "host/runtime/clock.h"

namespace zefo::host {

struct IdleState {
  DateTime now;
  bool keypad_locked = false;
};

// `out` takes the wallpaper's size.
void paint_idle_picture(Image& out, const Image& wallpaper, FontBook& fonts,
                        const IdleState& state);

}  // namespace zefo::host
