// Straight lines for the line service (0x1B4). Both end points are drawn, and
// every pixel of the line is blended once, so a translucent line is even.
//
// Flags: 0 draws a solid line in the first colour; bit 0 (1) draws it dotted,
// pixels alternating between the first and the second colour, starting with
// the first at (x1, y1). Other bits are ignored.
#pragma once

#include <cstdint>

#include "host/display/colour.h"
#include "host/display/image.h"

namespace zefo::host {

inline constexpr int32_t line_dotted = 0x01;

void draw_line(Image& image, int x1, int y1, int x2, int y2, int32_t flags, const Colour& colour,
               const Colour& colour2);

}  // namespace zefo::host
