/*
 * builtin_wallpaper computes each pixel from a formula: a vertical gradient, then five soft lights
 * mixed in one after another, then a diagonal sheen. cover scales any picture until it fills the
 * target, crops the centre and samples bilinearly, flattening transparency onto black.
 * wallpaper_from_png reads the file and hands the picture to cover.
 */
#include "host/display/wallpaper.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "host/display/png_io.h"

namespace zefo::host {
namespace {

struct Glow {
  double x, y, radius;  // in screen fractions
  double r, g, b, strength;
};

// A dusk sky: deep blue fading into violet, a few soft lights and a gentle
// diagonal sheen. Dark enough for light text with an outline to stand out.
constexpr std::array<Glow, 5> glows{{
    {0.15, 0.30, 0.35, 90, 160, 255, 0.35},
    {0.85, 0.18, 0.25, 255, 140, 200, 0.30},
    {0.70, 0.75, 0.40, 120, 90, 255, 0.30},
    {0.30, 0.90, 0.30, 255, 170, 110, 0.22},
    {0.55, 0.45, 0.18, 200, 230, 255, 0.15},
}};

uint8_t channel(double v) {
  return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

Image builtin_wallpaper(int width, int height) {
  Image image(width, height);
  // Horizontal distances are scaled by width/height, so the lights are round in pixels rather than
  // stretched with the screen.
  const double aspect = height > 0 ? static_cast<double>(width) / height : 1.0;
  for (int y = 0; y < height; ++y) {
    const double fy = (y + 0.5) / std::max(height, 1);
    for (int x = 0; x < width; ++x) {
      const double fx = (x + 0.5) / std::max(width, 1);
      // The top row is about (18, 28, 70) and the bottom about (88, 48, 110).
      double r = 18 + 70 * fy, g = 28 + 20 * fy, b = 70 + 40 * fy;
      for (const Glow& glow : glows) {
        const double dx = (fx - glow.x) * aspect, dy = fy - glow.y;
        // At a light's centre k equals its strength, so the first light moves the colour 35%
        // toward (90, 160, 255); the weight falls off with squared distance over squared radius.
        const double k =
            glow.strength * std::exp(-(dx * dx + dy * dy) / (glow.radius * glow.radius));
        r += (glow.r - r) * k;
        g += (glow.g - g) * k;
        b += (glow.b - b) * k;
      }
      // The eighth power keeps only narrow bright bands, which move the colour at most 6% toward
      // white.
      const double sheen = 0.06 * std::pow(std::sin((fx + fy * 0.8) * 3.14159 * 2.5), 8.0);
      r += (255 - r) * sheen;
      g += (255 - g) * sheen;
      b += (255 - b) * sheen;
      image.at(x, y) = Pixel{channel(r), channel(g), channel(b), 255};
    }
  }
  return image;
}

Image cover(const Image& source, int width, int height) {
  Image out(width, height);
  if (source.width() == 0 || source.height() == 0) return out;
  // The larger ratio is taken so both sides are covered: 100x50 onto 200x200 gives scale 4, a
  // 50x50 source area, ox 25 and oy 0.
  const double scale = std::max(static_cast<double>(width) / source.width(),
                                static_cast<double>(height) / source.height());
  const double ox = (source.width() - width / scale) / 2,
               oy = (source.height() - height / scale) / 2;
  auto sample = [&](int x, int y) -> const Pixel& {
    return source.at(std::clamp(x, 0, source.width() - 1), std::clamp(y, 0, source.height() - 1));
  };
  for (int y = 0; y < height; ++y) {
    const double sy = oy + (y + 0.5) / scale - 0.5;
    const int y0 = static_cast<int>(std::floor(sy));
    const double ty = sy - y0;
    for (int x = 0; x < width; ++x) {
      // Target pixel centres map to source positions, minus 0.5 so that whole numbers fall on
      // source pixel centres; tx and ty are the weights of the right and lower neighbours.
      const double sx = ox + (x + 0.5) / scale - 0.5;
      const int x0 = static_cast<int>(std::floor(sx));
      const double tx = sx - x0;
      const Pixel &a = sample(x0, y0), &b = sample(x0 + 1, y0), &c = sample(x0, y0 + 1),
                  &d = sample(x0 + 1, y0 + 1);
      auto mix = [&](uint8_t Pixel::*ch) {
        const double top = a.*ch + (b.*ch - a.*ch) * tx, bottom = c.*ch + (d.*ch - c.*ch) * tx;
        return channel(top + (bottom - top) * ty);
      };
      // The screen is opaque: a translucent wallpaper lies on black.
      const double alpha = (a.a + b.a + c.a + d.a) / (4.0 * 255);
      out.at(x, y) = Pixel{channel(mix(&Pixel::r) * alpha), channel(mix(&Pixel::g) * alpha),
                           channel(mix(&Pixel::b) * alpha), 255};
    }
  }
  return out;
}

Image wallpaper_from_png(const std::filesystem::path& file, int width, int height) {
  return cover(read_png(file), width, height);
}

}  // namespace zefo::host
