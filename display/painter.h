// Paints the screen lines over the idle screen. Runs on every message, so it
// allocates nothing and formats nothing: it lays out ready texts.
#pragma once

#include <stdint.h>

#include "firmware/runtime.h"
#include "settings/config.h"

namespace zefo {

// Non-zero when the keypad state allows showing the lines in this mode
// (0 locked only, 1 unlocked only, anything else always).
int32_t is_show_app(int32_t mode);
void RedrawScreen(const ProcessRecord* idle_process);

// The painter's choices as functions of what they rest on, so that whoever
// holds a copy of the applet's settings and lines (a tool reading a running
// image) gets the painter's own answers. None calls the firmware.

// Non-zero when the message handler paints at all ("Show Zefo").
int32_t painting_on(const ConfigBlock& c);
// is_show_app with the keypad's state given (non-zero: unlocked).
int32_t shows_with_keypad(int32_t mode, int32_t keypad_unlocked);
// The rows the painter lays out: the rows shown less `skip` (the applet's
// skip_empty_app); zero or less lays out none.
int32_t painted_rows(const ConfigBlock& c, int32_t skip);
// The line slot drawn in row `row`, or -1 when the row shows no slot.
int32_t row_slot(const ConfigBlock& c, int32_t skip, int32_t row);
// The colour of a line of this status; nullptr for a line left out.
const uint8_t* line_colour(const ConfigBlock& c, int32_t status);

}  // namespace zefo
