// Where the demo places the applet's block on the idle screen.
#pragma once

#include "host/display/idle_screen.h"

namespace zefo::tool {

// The demo's TXT_Y: the rows grow upwards from it ("To UP"), and the lower
// separator lies two pixels below it, so it ends on the last row above the
// soft-key bar, whose height differs by screen.
inline int demo_block_bottom(int screen_height) {
  return screen_height - host::soft_key_band(screen_height) - 3;
}

}  // namespace zefo::tool
