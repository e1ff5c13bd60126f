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
  // order a reader expects (text_order.h); runs of a script that a shaping
  // face covers are shaped by that face, whose tables place their marks;
  // any other combining mark is placed on the character before it by its
  // combining class (mark_position) and takes no room. Plain text (most of
  // it) skips all that, and the last few other texts are remembered laid
  // out: neither allocates.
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
  std::pair<int, int> place_mark(Cluster& cluster, const Glyph& mark, MarkPosition where) const;
  const Glyph& load(char32_t code);
  struct Placed {
    const Glyph* glyph;
    int x, raise;
  };
  struct Layout {
    std::u16string text;
    std::vector<Placed> glyphs;
    int width = 0;
  };
  // A text that is not plain, laid out; kept for the last few texts, since
  // the applet measures and draws the same rows over and over.
  const Layout& laid_out(std::u16string_view text);
  void lay_out_fully(std::u16string_view text, Layout& layout);
  // Appends the glyphs of one run shaped by `face`, from pen position `pen`;
  // returns the run's width.
  int add_shaped(ShapedScript script, std::u32string_view visual, int pen, Layout& layout);
  std::array<Layout, 8> layouts_{};
  std::size_t next_layout_ = 0;
  // The first face after the primary one that has the character, or nothing.
  const Rasterizer* fallback_for(char32_t code);
  const Rasterizer& fallback(std::size_t index);
  // The face that shapes `script` at this font's height, or nothing when
  // none is installed.
  Rasterizer* shaper(ShapedScript script);
  FontSpec spec_;
  bool bitmap_ = false;
  int ascent_ = 0;
  std::unique_ptr<Rasterizer> primary_;
  // For characters the primary face lacks, opened when first needed: the
  // outline face (when the primary is a strike), the CJK face (for CJK
  // characters only), then the wide faces.
  std::vector<std::unique_ptr<Rasterizer>> fallbacks_;
  std::array<std::unique_ptr<Rasterizer>, shaped_script_count> shapers_{};
  std::array<bool, shaped_script_count> shapers_opened_{};
  // The baseline of each shaping face's runs, below the top of the line.
  std::array<int, shaped_script_count> shaped_ascent_{};
  std::array<const Glyph*, 0x250> latin_{};
  std::unordered_map<char32_t, Glyph> cache_;
  // Glyphs of the shaping faces, by script and the face's glyph number.
  std::unordered_map<uint64_t, Glyph> shaped_cache_;
};

template <typename Place>
int Font::lay_out(std::u16string_view text, Place&& place) {
  if (plain_text(text)) {
    int pen = 0;
    for (const char16_t unit : text) {
      const Glyph& g = glyph(unit);
      place(g, pen, 0);
      pen += g.advance;
    }
    return pen;
  }
  const Layout& layout = laid_out(text);
  for (const Placed& p : layout.glyphs) place(*p.glyph, p.x, p.raise);
  return layout.width;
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
