#include "host/display/fonts.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "host/display/font_files.h"
#include "host/display/utf16.h"

namespace zefo::host {

const std::vector<uint8_t>& Glyph::halo() const {
  if (!halo_.empty() || width == 0) return halo_;
  const int w = width + 2, h = rows + 2;
  halo_.assign(static_cast<std::size_t>(w) * h, 0);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t c = coverage[static_cast<std::size_t>(y) * width + x];
      if (c == 0) continue;
      for (int dy = 0; dy < 3; ++dy)
        for (int dx = 0; dx < 3; ++dx) {
          uint8_t& h_px = halo_[static_cast<std::size_t>(y + dy) * w + x + dx];
          h_px = std::max(h_px, c);
        }
    }
  return halo_;
}

namespace {

const FontFile& by_weight(const std::array<FontFile, 2>& files, Weight weight) {
  return files[weight == Weight::bold ? 1 : 0];
}

}  // namespace

Font::Font(FontSpec face) : spec_(face) {
  const FontFiles& files = font_files();
  const FontFile& bitmap = by_weight(files.bitmap, face.weight);
  const FontFile& outline = by_weight(files.outline, face.weight);
  primary_ = Rasterizer::strike(bitmap.path, bitmap.index, face.height);
  bitmap_ = primary_ != nullptr;
  if (!primary_) primary_ = Rasterizer::outline(outline.path, outline.index, face.height);
  const FaceMetrics m = primary_->metrics();
  // Whatever the face leaves of the line is shared above and below the text.
  const int spare = std::max(face.height - m.ascent - m.descent, 0);
  ascent_ = std::min(m.ascent + spare / 2, face.height);
}

Font::~Font() = default;

namespace {

// A face sized for its own ascent and descent may reach past a line laid out
// for another: move the glyph inside the line, and crop what still does not
// fit, so that no row of text cuts into the next.
void fit_to_line(GlyphBitmap& glyph, int ascent, int height) {
  if (glyph.rows == 0) return;
  if (glyph.top > ascent) glyph.top = ascent;
  if (glyph.rows - glyph.top > height - ascent)
    glyph.top = std::min(glyph.rows - (height - ascent), ascent);
  // Still taller than the line: the rows below it go.
  const int keep = std::min(glyph.rows, height - (ascent - glyph.top));
  if (keep >= glyph.rows) return;
  glyph.rows = std::max(keep, 0);
  glyph.coverage.resize(static_cast<std::size_t>(glyph.rows) *
                        static_cast<std::size_t>(glyph.width));
}

}  // namespace

// The faces after the primary one, by index: the outline face (only when
// the primary is a strike), the CJK face, the two wide faces.
const Rasterizer& Font::fallback(std::size_t index) {
  constexpr std::size_t faces = 4;
  if (fallbacks_.empty()) fallbacks_.resize(faces);
  auto& face = fallbacks_[index];
  if (!face) {
    const FontFiles& files = font_files();
    if (index == 0) {
      const FontFile& outline = by_weight(files.outline, spec_.weight);
      face = Rasterizer::outline(outline.path, outline.index, spec_.height);
    } else if (index == 1) {
      face = Rasterizer::ideographs(files.cjk.path, files.cjk.index, spec_.height);
    } else {
      const FontFile& wide = files.wide[index - 2];
      face = Rasterizer::outline(wide.path, wide.index, spec_.height);
    }
  }
  return *face;
}

const Rasterizer* Font::fallback_for(char32_t code) {
  const bool cjk = cjk_character(code);
  for (std::size_t i = bitmap_ && !cjk ? 0 : 1; i < 4; ++i) {
    if (i == 1 && !cjk) continue;
    if (fallback(i).has_glyph(code)) return &fallback(i);
  }
  return nullptr;
}

std::pair<int, int> Font::place_mark(Cluster& cluster, const Glyph& mark, MarkPlace where) const {
  // Centred on the cluster's ink (or on the character's room when it has none).
  const int x = (cluster.left + cluster.right - mark.width) / 2 - mark.left;
  int y = 0;
  if (mark.rows > 0 && cluster.ink) {
    const int mark_bottom = mark.top - mark.rows;
    if (where == MarkPlace::above && mark_bottom <= cluster.top)
      y = cluster.top + 1 - mark_bottom;
    else if (where == MarkPlace::below && mark.top >= cluster.bottom)
      y = cluster.bottom - 1 - mark.top;
  }
  if (mark.rows > 0) {
    const int left = x + mark.left;
    cluster.left = std::min(cluster.left, left);
    cluster.right = std::max(cluster.right, left + mark.width);
    cluster.top = std::max(cluster.top, mark.top + y);
    cluster.bottom = std::min(cluster.bottom, mark.top - mark.rows + y);
    cluster.ink = true;
  }
  return {x, y};
}

const Glyph& Font::load(char32_t code) {
  auto found = cache_.find(code);
  if (found == cache_.end()) {
    const Rasterizer* source = primary_.get();
    if (!primary_->has_glyph(code)) {
      source = fallback_for(code);
      // No face has it: the outline face's missing-glyph box.
      if (source == nullptr) source = bitmap_ ? &fallback(0) : primary_.get();
    }
    Glyph glyph;
    static_cast<GlyphBitmap&>(glyph) = source->render(code);
    if (source != primary_.get()) fit_to_line(glyph, ascent_, spec_.height);
    found = cache_.emplace(code, std::move(glyph)).first;
  }
  if (code < latin_.size()) latin_[code] = &found->second;
  return found->second;
}

const std::u32string& Font::ordered(std::u16string_view text) {
  for (const Ordered& known : ordered_)
    if (!known.text.empty() && known.text == text) return known.visual;
  Ordered& slot = ordered_[next_ordered_];
  next_ordered_ = (next_ordered_ + 1) % ordered_.size();
  slot.text.assign(text);
  slot.visual = visual_order(text);
  return slot.visual;
}

FontBook::FontBook() {
  font_files();
}

Font& FontBook::font(int32_t number) {
  auto& slot = fonts_[static_cast<std::size_t>(font_index(number))];
  if (!slot)
    slot = std::make_unique<Font>(font_table[static_cast<std::size_t>(font_index(number))]);
  return *slot;
}

}  // namespace zefo::host
