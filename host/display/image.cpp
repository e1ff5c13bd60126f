/*
 * Clipped rectangle operations on a picture: each first cuts the requested rectangle down to the
 * picture it touches, so a rectangle partly or wholly outside does less or nothing.
 */
#include "host/display/image.h"

#include <algorithm>

namespace zefo::host {

void Image::fill(Rect area, const Colour& colour) {
  const Rect r = intersect(area, bounds());
  if (r.empty() || colour.invisible()) return;
  const unsigned weight = colour.opacity * 255u;
  for (int y = r.y1; y < r.y2; ++y)
    for (Pixel& p : row(y).subspan(r.x1, r.width())) blend(p, colour, weight);
}

void Image::copy_from(const Image& source, Rect area) {
  // Clipping to both bounds lets row(y) of either picture be indexed without overrun.
  const Rect r = intersect(intersect(area, bounds()), source.bounds());
  if (r.empty()) return;
  for (int y = r.y1; y < r.y2; ++y) {
    auto from = source.row(y).subspan(r.x1, r.width());
    std::copy(from.begin(), from.end(), row(y).begin() + r.x1);
  }
}

}  // namespace zefo::host
