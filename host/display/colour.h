// Colours as the firmware's drawing services take them: four bytes red, green,
// blue and alpha, where alpha is the opacity in percent (0 to 100; more counts
// as 100). The canvas itself is opaque 8-bit RGBA.
#pragma once

#include <algorithm>
#include <cstdint>

namespace zefo::host {

struct Pixel {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Pixel&, const Pixel&) = default;
};
static_assert(sizeof(Pixel) == 4, "a canvas row is packed RGBA");

struct Colour {
  uint8_t r = 0, g = 0, b = 0;
  uint8_t opacity = 100;  // percent

  // A colour reference handed in by the applet; no reference draws nothing.
  static Colour from_bytes(const uint8_t* bytes) {
    if (bytes == nullptr) return Colour{0, 0, 0, 0};
    return Colour{bytes[0], bytes[1], bytes[2], std::min<uint8_t>(bytes[3], 100)};
  }
  bool invisible() const { return opacity == 0; }
  Pixel pixel() const { return Pixel{r, g, b, 255}; }
};

inline constexpr Colour transparent{0, 0, 0, 0};

// Full weight of one blend: opacity (percent) times coverage (0..255).
inline constexpr unsigned full_weight = 100u * 255u;

// Blends `c` over `d` with weight `w` in 0..full_weight. The two ends are exact:
// weight 0 leaves the pixel, full weight stores the colour.
inline void blend(Pixel& d, const Colour& c, unsigned w) {
  if (w == 0) return;
  if (w >= full_weight) {
    d = c.pixel();
    return;
  }
  const unsigned rest = full_weight - w;
  constexpr unsigned half = full_weight / 2;
  d.r = static_cast<uint8_t>((c.r * w + d.r * rest + half) / full_weight);
  d.g = static_cast<uint8_t>((c.g * w + d.g * rest + half) / full_weight);
  d.b = static_cast<uint8_t>((c.b * w + d.b * rest + half) / full_weight);
  d.a = 255;
}

// Perceived brightness 0..255, to pick a contrasting outline.
inline unsigned brightness(const Colour& c) {
  return (c.r * 299u + c.g * 587u + c.b * 114u) / 1000u;
}

}  // namespace zefo::host
