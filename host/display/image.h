// An RGBA picture: the screen, the idle picture, a wallpaper, a GUI's own
// picture. Rectangles are half-open: x1, y1 included, x2, y2 excluded, so that
// rows laid out as y1(r + 1) = y2(r) tile without overlap.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "host/display/colour.h"

namespace zefo::host {

struct Rect {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool empty() const { return x2 <= x1 || y2 <= y1; }
  int width() const { return x2 - x1; }
  int height() const { return y2 - y1; }
  bool contains(int x, int y) const { return x >= x1 && x < x2 && y >= y1 && y < y2; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

inline Rect intersect(const Rect& a, const Rect& b) {
  return Rect{std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2),
              std::min(a.y2, b.y2)};
}

class Image {
 public:
  Image() = default;
  Image(int width, int height, Pixel fill = {})
      : width_(std::max(width, 0)),
        height_(std::max(height, 0)),
        pixels_(static_cast<std::size_t>(width_) * height_, fill) {}

  int width() const { return width_; }
  int height() const { return height_; }
  Rect bounds() const { return Rect{0, 0, width_, height_}; }

  Pixel& at(int x, int y) { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }
  const Pixel& at(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }
  std::span<Pixel> row(int y) { return {&at(0, y), static_cast<std::size_t>(width_)}; }
  std::span<const Pixel> row(int y) const { return {&at(0, y), static_cast<std::size_t>(width_)}; }
  std::span<Pixel> pixels() { return pixels_; }
  std::span<const Pixel> pixels() const { return pixels_; }

  // Blends the colour over every pixel of the rectangle (clipped).
  void fill(Rect area, const Colour& colour);
  // Copies the same rectangle (clipped to both) from a picture of any size.
  void copy_from(const Image& source, Rect area);

  friend bool operator==(const Image&, const Image&) = default;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<Pixel> pixels_;
};

}  // namespace zefo::host
