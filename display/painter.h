// Paints the screen lines over the idle screen. Runs on every message, so it
// allocates nothing and formats nothing: it lays out ready texts.
#pragma once

#include <stdint.h>

#include "firmware/runtime.h"

namespace zefo {

// Non-zero when the keypad state allows showing the lines in this mode
// (0 locked only, 1 unlocked only, anything else always).
int32_t is_show_app(int32_t mode);
void RedrawScreen(const ProcessRecord* idle_process);

}  // namespace zefo
