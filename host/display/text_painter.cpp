/*
 * Draws one text run in layers over the clipped box: first the background, then the shadow, the
 * outline halo, the glyphs, the underline and the strike line, so each later layer lies over the
 * earlier ones. start_pen places the line horizontally. for_each_glyph skips glyphs that cannot
 * reach the clip. blend_mask blends each coverage mask, clipped to the same rectangle.
 */
#include "host/display/text_painter.h"

#include <algorithm>
#include <span>

#include "host/display/text_attributes.h"

namespace zefo::host {
namespace {

// Blends a coverage mask whose top-left pixel lands at (x, y).
void blend_mask(Image& image, const Rect& clip, std::span<const uint8_t> mask, int width, int rows,
                int x, int y, const Colour& colour) {
  const Rect area = intersect(clip, Rect{x, y, x + width, y + rows});
  if (area.empty()) return;
  const unsigned opacity = colour.opacity;
  for (int py = area.y1; py < area.y2; ++py) {
    // The mask is row-major with width bytes a row, so a glyph at x = -3 clipped at 0 starts
    // reading at column 3 of each row.
    const uint8_t* from = mask.data() + static_cast<std::size_t>(py - y) * width + (area.x1 - x);
    Pixel* to = &image.at(area.x1, py);
    // Each pixel gets the colour's opacity times the mask's coverage, which is 0 to 65025 for two
    // 8-bit values.
    for (int px = area.x1; px < area.x2; ++px, ++from, ++to) blend(*to, colour, opacity * *from);
  }
}

int start_pen(const TextRun& run, int text_width) {
  // With a box from 10 to 110 and text 40 wide, centred text starts at 40 and right-aligned text
  // at 69, ending at 109.
  if (run.attributes & text_attr::centre) return run.box.x1 + (run.box.width() - text_width) / 2;
  if (run.attributes & text_attr::right) return run.box.x2 - 1 - text_width;
  return run.box.x1;
}

// Runs `draw(glyph, x, raise)` for every glyph whose pixels may meet the
// clip, x being its pen position.
template <typename Draw>
void for_each_glyph(Font& font, const TextRun& run, int pen, const Rect& clip, Draw&& draw) {
  // Halos, shadows and bold reach at most two pixels past a glyph's mask.
  constexpr int reach = 2;
  font.lay_out(run.text, [&](const Glyph& g, int x, int raise) {
    x += pen;
    // A glyph is skipped only when its ink, widened by reach on both sides, lies wholly left or
    // wholly right of the clip.
    if (x + g.left + g.width + reach > clip.x1 && x + g.left - reach < clip.x2) draw(g, x, raise);
  });
}

}  // namespace

void paint_text(Image& image, Font& font, const TextRun& run) {
  const Rect clip = intersect(run.box, image.bounds());
  if (clip.empty()) return;
  image.fill(clip, run.background);
  if (run.colour.invisible() || run.text.empty()) return;

  const int32_t attr = run.attributes;
  const int text_width = font.width(run.text);
  const int pen = start_pen(run, text_width) - run.shift;
  int top = run.box.y1;
  // With a box 30 high and a font 14 high, the line starts 8 pixels down.
  if (attr & text_attr::middle) top += (run.box.height() - font.height()) / 2;
  const int baseline = top + font.ascent();

  if (attr & text_attr::shadow) {
    // At full opacity 255 the shadow gets 153.
    const Colour shade{0, 0, 0, static_cast<uint8_t>(run.colour.opacity * 3 / 5)};
    for_each_glyph(font, run, pen, clip, [&](const Glyph& g, int x, int raise) {
      blend_mask(image, clip, g.coverage, g.width, g.rows, x + g.left + 1,
                 baseline - g.top - raise + 1, shade);
    });
  }
  if (attr & text_attr::outline) {
    const bool light = brightness(run.colour) >= 128;
    const uint8_t v = light ? 0 : 255;
    const Colour halo{v, v, v, run.colour.opacity};
    for_each_glyph(font, run, pen, clip, [&](const Glyph& g, int x, int raise) {
      if (g.width == 0) return;
      const int y = baseline - g.top - raise - 1;
      // The halo mask is two pixels larger each way, so it starts one pixel left and one up; with
      // bold, a second halo follows the second copy one pixel to the right.
      blend_mask(image, clip, g.halo(), g.width + 2, g.rows + 2, x + g.left - 1, y, halo);
      if (attr & text_attr::bold)
        blend_mask(image, clip, g.halo(), g.width + 2, g.rows + 2, x + g.left, y, halo);
    });
  }
  for_each_glyph(font, run, pen, clip, [&](const Glyph& g, int x, int raise) {
    const int y = baseline - g.top - raise;
    blend_mask(image, clip, g.coverage, g.width, g.rows, x + g.left, y, run.colour);
    if (attr & text_attr::bold)
      blend_mask(image, clip, g.coverage, g.width, g.rows, x + g.left + 1, y, run.colour);
  });
  if (attr & text_attr::underline)
    image.fill(intersect(clip, Rect{pen, baseline + 1, pen + text_width, baseline + 2}),
               run.colour);
  if (attr & text_attr::strike) {
    const int y = baseline - std::max(font.ascent() / 3, 1);
    image.fill(intersect(clip, Rect{pen, y, pen + text_width, y + 1}), run.colour);
  }
}

}  // namespace zefo::host
