#include "tools/session/preview.h"

#include <algorithm>

namespace zefo::tool {

namespace {
// The average colour of a step x step block.
host::Pixel average(const host::Image& image, int x0, int y0, int step) {
  unsigned r = 0, g = 0, b = 0, n = 0;
  for (int y = y0; y < std::min(y0 + step, image.height()); ++y)
    for (int x = x0; x < std::min(x0 + step, image.width()); ++x) {
      const host::Pixel& p = image.at(x, y);
      r += p.r;
      g += p.g;
      b += p.b;
      ++n;
    }
  if (n == 0) return {};
  return host::Pixel{static_cast<uint8_t>(r / n), static_cast<uint8_t>(g / n), static_cast<uint8_t>(b / n), 255};
}
}  // namespace

std::string terminal_preview(const host::Image& image, int max_columns) {
  const int step = std::max(1, (image.width() + max_columns - 1) / std::max(max_columns, 1));
  std::string out;
  for (int y = 0; y < image.height(); y += 2 * step) {
    for (int x = 0; x < image.width(); x += step) {
      const host::Pixel top = average(image, x, y, step);
      const host::Pixel bottom = y + step < image.height() ? average(image, x, y + step, step) : top;
      out += "\x1b[38;2;" + std::to_string(top.r) + ";" + std::to_string(top.g) + ";" + std::to_string(top.b) +
             "m\x1b[48;2;" + std::to_string(bottom.r) + ";" + std::to_string(bottom.g) + ";" +
             std::to_string(bottom.b) + "m\u2580";
    }
    out += "\x1b[0m\n";
  }
  return out;
}

}  // namespace zefo::tool
