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

Font::Font(FontSpec face) : spec_(face) {
  primary_ = Rasterizer::strike(bitmap_font_file(face.weight), face.height);
  bitmap_ = primary_ != nullptr;
  if (!primary_) primary_ = Rasterizer::outline(outline_font_file(face.weight), face.height);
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

const Rasterizer& Font::fallback(std::size_t index) {
  if (fallbacks_.empty()) {
    if (bitmap_) fallbacks_.emplace_back();
    for (std::size_t i = 0; i < wide_font_files().size(); ++i) fallbacks_.emplace_back();
  }
  auto& face = fallbacks_[index];
  if (!face) {
    const std::size_t wide = bitmap_ ? index - 1 : index;
    face = Rasterizer::outline(
        bitmap_ && index == 0 ? outline_font_file(spec_.weight) : wide_font_files()[wide],
        spec_.height);
  }
  return *face;
}

const Rasterizer* Font::fallback_for(char32_t code) {
  const std::size_t count = (bitmap_ ? 1 : 0) + wide_font_files().size();
  for (std::size_t i = 0; i < count; ++i)
    if (fallback(i).has_glyph(code)) return &fallback(i);
  return nullptr;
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

int Font::width(std::u16string_view text) {
  int total = 0;
  for_each_character(text, [&](char32_t c) { total += glyph(c).advance; });
  return total;
}

FontBook::FontBook() {
  for (const Weight weight : {Weight::regular, Weight::bold}) {
    if (!std::filesystem::is_regular_file(bitmap_font_file(weight)))
      throw std::runtime_error("missing font file " + bitmap_font_file(weight).string() +
                               " (Debian package fonts-terminus-otb)");
    if (!std::filesystem::is_regular_file(outline_font_file(weight)))
      throw std::runtime_error("missing font file " + outline_font_file(weight).string() +
                               " (Debian package fonts-dejavu-core)");
  }
  for (const auto& file : wide_font_files())
    if (!std::filesystem::is_regular_file(file))
      throw std::runtime_error("missing font file " + file.string() +
                               " (Debian package fonts-unifont)");
}

Font& FontBook::font(int32_t number) {
  auto& slot = fonts_[static_cast<std::size_t>(font_index(number))];
  if (!slot)
    slot = std::make_unique<Font>(font_table[static_cast<std::size_t>(font_index(number))]);
  return *slot;
}

}  // namespace zefo::host
