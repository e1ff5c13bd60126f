// Fonts by number (see font_table.h) with their glyph caches. A font is opened
// on first use; each glyph is rendered once and kept, so drawing and measuring
// allocate nothing once the characters have been seen.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/display/font_table.h"
#include "host/display/rasterizer.h"

namespace zefo::host {

struct Glyph : GlyphBitmap {
  // The mask grown by one pixel on every side (width + 2 by rows + 2, one
  // column left and one row above the glyph's own), for outlined text; made
  // on first use.
  const std::vector<uint8_t>& halo() const;

 private:
  mutable std::vector<uint8_t> halo_;
};

class Font {
 public:
  explicit Font(FontSpec face);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  int height() const { return spec_.height; }
  // The baseline's distance below the top of a line.
  int ascent() const { return ascent_; }
  bool bitmap() const { return bitmap_; }
  const Glyph& glyph(char32_t code) {
    if (code < latin_.size() && latin_[code] != nullptr) return *latin_[code];
    return load(code);
  }
  // The sum of the characters' advances.
  int width(std::u16string_view text);

 private:
  const Glyph& load(char32_t code);
  // The first face after the primary one that has the character, or nothing.
  const Rasterizer* fallback_for(char32_t code);
  const Rasterizer& fallback(std::size_t index);
  FontSpec spec_;
  bool bitmap_ = false;
  int ascent_ = 0;
  std::unique_ptr<Rasterizer> primary_;
  // For characters the primary face lacks, opened when first needed: the
  // outline face (when the primary is a strike), then the wide faces.
  std::vector<std::unique_ptr<Rasterizer>> fallbacks_;
  std::array<const Glyph*, 0x250> latin_{};
  std::unordered_map<char32_t, Glyph> cache_;
};

class FontBook {
 public:
  // Throws std::runtime_error, naming the Debian package, when a font file is
  // missing: better at start-up than inside a service call.
  FontBook();
  // Any number is accepted; numbers outside the table give the fallback font.
  Font& font(int32_t number);

 private:
  std::array<std::unique_ptr<Font>, font_table.size()> fonts_;
};

}  // namespace zefo::host
