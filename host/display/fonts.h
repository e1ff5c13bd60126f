// Fonts by number (see font_table.h) with their glyph caches. A font is opened
// on first use; each glyph is rendered once and kept, so drawing and measuring
// allocate nothing once the characters have been seen.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/display/font_table.h"
#include "host/display/rasterizer.h"
#include "host/display/text_order.h"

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
  // The width of the text as drawn: the sum of the advances of the
  // characters that take room (see lay_out).
  int width(std::u16string_view text) {
    return lay_out(text, [](const Glyph&, int, int) {});
  }

  // Runs `place(glyph, x, y)` for every glyph the text draws, left to right,
  // with x the pen position from the text's start and y how far the glyph is
  // raised above its usual place; returns the width. The text is put in the
  // order a reader expects (text_order.h); a combining mark is centred on
  // the character before it, moved clear of it when it belongs above or
  // below, and takes no room. Plain text (most of it) skips all that and
  // allocates nothing.
  template <typename Place>
  int lay_out(std::u16string_view text, Place&& place);

 private:
  // The ink of a character and the marks placed on it so far, in pen
  // coordinates with y upwards from the baseline.
  struct Cluster {
    int left = 0, right = 0, top = 0, bottom = 0;
    bool ink = false;
  };
  // Where a mark goes on its cluster (and the cluster grows by it).
  std::pair<int, int> place_mark(Cluster& cluster, const Glyph& mark, MarkPlace where) const;
  const Glyph& load(char32_t code);
  // visual_order() of a text, remembered for the last few texts: the applet
  // measures and draws the same rows over and over.
  const std::u32string& ordered(std::u16string_view text);
  struct Ordered {
    std::u16string text;
    std::u32string visual;
  };
  std::array<Ordered, 8> ordered_{};
  std::size_t next_ordered_ = 0;
  // The first face after the primary one that has the character, or nothing.
  const Rasterizer* fallback_for(char32_t code);
  const Rasterizer& fallback(std::size_t index);
  FontSpec spec_;
  bool bitmap_ = false;
  int ascent_ = 0;
  std::unique_ptr<Rasterizer> primary_;
  // For characters the primary face lacks, opened when first needed: the
  // outline face (when the primary is a strike), the CJK face (for CJK
  // characters only), then the wide faces.
  std::vector<std::unique_ptr<Rasterizer>> fallbacks_;
  std::array<const Glyph*, 0x250> latin_{};
  std::unordered_map<char32_t, Glyph> cache_;
};

template <typename Place>
int Font::lay_out(std::u16string_view text, Place&& place) {
  int pen = 0;
  if (plain_text(text)) {
    for (const char16_t unit : text) {
      const Glyph& g = glyph(unit);
      place(g, pen, 0);
      pen += g.advance;
    }
    return pen;
  }
  Cluster cluster;
  bool base = false;
  for (const char32_t c : ordered(text)) {
    const Glyph& g = glyph(c);
    const MarkPlace where = mark_place(c);
    if (where != MarkPlace::none && base) {
      const auto [x, y] = place_mark(cluster, g, where);
      place(g, x, y);
      continue;
    }
    place(g, pen, 0);
    cluster = Cluster{pen + g.left, pen + g.left + g.width, g.top, g.top - g.rows, g.rows > 0};
    if (!cluster.ink) cluster = Cluster{pen, pen + g.advance, 0, 0, false};
    base = true;
    pen += g.advance;
  }
  return pen;
}

class FontBook {
 public:
  // Throws std::runtime_error, naming the Debian package, when a font is
  // missing: better at start-up than inside a service call.
  FontBook();
  // Any number is accepted; numbers outside the table give the fallback font.
  Font& font(int32_t number);

 private:
  std::array<std::unique_ptr<Font>, font_table.size()> fonts_;
};

}  // namespace zefo::host
