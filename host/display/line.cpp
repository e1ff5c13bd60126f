#include "host/display/line.h"

#include <algorithm>
#include <cstdlib>

namespace zefo::host {

// Steps along the longer axis; the other coordinate of step i is the nearest
// pixel to the ideal line (halves round away from the start), which puts both
// end points exactly. Only the steps that land on the picture are walked, so
// far-off end points cost nothing.
void draw_line(Image& image, int x1, int y1, int x2, int y2, int32_t flags, const Colour& colour,
               const Colour& colour2) {
  const int64_t adx = std::llabs(int64_t{x2} - x1), ady = std::llabs(int64_t{y2} - y1);
  const int64_t sx = x2 >= x1 ? 1 : -1, sy = y2 >= y1 ? 1 : -1;
  const bool x_major = adx >= ady;
  const int64_t steps = x_major ? adx : ady, minor = x_major ? ady : adx;
  const int64_t major_start = x_major ? x1 : y1, major_sign = x_major ? sx : sy;
  const int64_t major_limit = x_major ? image.width() : image.height();

  // Steps whose major coordinate lies in [0, major_limit).
  int64_t first = 0, last = steps;
  if (major_sign > 0) {
    first = std::max<int64_t>(first, -major_start);
    last = std::min<int64_t>(last, major_limit - 1 - major_start);
  } else {
    first = std::max<int64_t>(first, major_start - (major_limit - 1));
    last = std::min<int64_t>(last, major_start);
  }
  const bool dotted = (flags & line_dotted) != 0;
  for (int64_t i = first; i <= last; ++i) {
    // 128-bit: with far-off end points 2 * i * minor passes 2^63.
    const int64_t along =
        steps == 0
            ? 0
            : static_cast<int64_t>((__int128{2} * i * minor + steps) / (__int128{2} * steps));
    const int64_t x = x_major ? x1 + sx * i : x1 + sx * along;
    const int64_t y = x_major ? y1 + sy * along : y1 + sy * i;
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) continue;
    const Colour& c = dotted && (i & 1) ? colour2 : colour;
    blend(image.at(static_cast<int>(x), static_cast<int>(y)), c, c.opacity * 255u);
  }
}

}  // namespace zefo::host
