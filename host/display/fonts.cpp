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

bool hangul(char32_t c) {
  return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) ||
         (c >= 0xA960 && c <= 0xA97F) || (c >= 0xAC00 && c <= 0xD7FF);
}

// The faces after the primary one, by index: the outline face (only when
// the primary is a strike), the CJK face, the two wide faces, the CJK face's
// outlines for Hangul.
const Rasterizer& Font::fallback(std::size_t index) {
  constexpr std::size_t faces = 5;
  if (fallbacks_.empty()) fallbacks_.resize(faces);
  auto& face = fallbacks_[index];
  if (!face) {
    const FontFiles& files = font_files();
    if (index == 0) {
      const FontFile& outline = by_weight(files.outline, spec_.weight);
      face = Rasterizer::outline(outline.path, outline.index, spec_.height);
    } else if (index == 1) {
      face = Rasterizer::ideographs(files.cjk.path, files.cjk.index, spec_.height);
    } else if (index == 4) {
      face = Rasterizer::ideographs(files.cjk.path, files.cjk.index, spec_.height, false);
    } else {
      const FontFile& wide = files.wide[index - 2];
      face = Rasterizer::outline(wide.path, wide.index, spec_.height);
    }
  }
  return *face;
}

const Rasterizer* Font::fallback_for(char32_t code) {
  const bool cjk = cjk_character(code);
  // Zen Hei Sharp's Hangul strikes drop strokes (극 loses its bar, the
  // circle of 어 opens): Hangul comes from its outlines at the same size.
  if (hangul(code) && fallback(4).has_glyph(code)) return &fallback(4);
  for (std::size_t i = bitmap_ && !cjk ? 0 : 1; i < 4; ++i) {
    if (i == 1 && !cjk) continue;
    if (fallback(i).has_glyph(code)) return &fallback(i);
  }
  return nullptr;
}

std::pair<int, int> Font::place_mark(Cluster& cluster, const Glyph& mark,
                                     MarkPosition where) const {
  // Centred on the cluster's ink (or on the character's room when it has
  // none), or lined up with its left or right edge.
  int x = (cluster.left + cluster.right - mark.width) / 2 - mark.left;
  if (where.side == MarkSide::left) x = cluster.left - mark.left;
  if (where.side == MarkSide::right) x = cluster.right - mark.width - mark.left;
  int y = 0;
  if (mark.rows > 0 && cluster.ink) {
    const int mark_bottom = mark.top - mark.rows;
    if (where.vertical == MarkPlace::above && mark_bottom <= cluster.top)
      y = cluster.top + 1 - mark_bottom;
    else if (where.vertical == MarkPlace::below && mark.top >= cluster.bottom)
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

Rasterizer* Font::shaper(ShapedScript script) {
  const auto i = static_cast<std::size_t>(script) - 1;
  if (!shapers_opened_[i]) {
    shapers_opened_[i] = true;
    // The letters and marks whose ink must fit the line: the tallest and
    // deepest of each script.
    static constexpr std::u32string_view probes[shaped_script_count] = {
        U"\u0627\u0644\u0643\u064A\u0639\u062C\u064E\u0650",  // Arabic, fatha, kasra
        U"\u05DC\u05E5\u05E9\u05B8\u05B9",                      // Hebrew, qamats, holam
        U"\u0915\u0930\u093F\u0940\u0941\u0943",               // Devanagari, i, ii, u, r
        U"\u0E01\u0E1B\u0E0D\u0E24\u0E35\u0E48\u0E38",        // Thai, ii, tone, u
    };
    // Arabic and Hebrew are sized for a line a seventh taller than this
    // one: at the size where the whole script fits the line, the dots that
    // tell Arabic letters apart and the Hebrew points melt into their
    // letters (tried by eye at 14 pixels). Thai and Devanagari stack marks
    // above and below their letters and need the whole line for them. The
    // script gets its own baseline, so that its letters' tops and tails
    // reach as far past the line. Glyphs are not moved or cut to fit (that
    // would break joins and drop the dots and marks that matter most): a
    // stacked mark may reach a pixel or two past the line, where the text's
    // rectangle cuts it.
    if (const FontFile* file = shaping_face(script, spec_.weight)) {
      const int grown = spec_.height + (right_to_left(script) ? spec_.height / 7 : 0);
      // The face is optional: one that cannot be read leaves the script to
      // the other faces rather than failing the drawing.
      try {
        shapers_[i] = Rasterizer::outline(file->path, file->index, grown, probes[i]);
      } catch (const std::runtime_error&) {
        return nullptr;
      }
      const FaceMetrics m = shapers_[i]->metrics();
      const int over = m.ascent + m.descent - spec_.height;
      shaped_ascent_[i] = over > 0 ? m.ascent - (over + 1) / 2
                                   : m.ascent + (spec_.height - m.ascent - m.descent) / 2;
    }
  }
  return shapers_[i].get();
}

int Font::add_shaped(ShapedScript script, std::u32string_view visual, int pen, Layout& layout) {
  Rasterizer& face = *shaper(script);
  static constexpr const char* tags[shaped_script_count] = {"Arab", "Hebr", "Deva", "Thai"};
  const bool rtl = right_to_left(script);
  // The run in the order it was written: a right-to-left run arrives with
  // its letters reversed and each letter's marks after it.
  std::vector<char32_t> logical(visual.begin(), visual.end());
  if (rtl) {
    auto out = logical.begin();
    for (std::size_t end = visual.size(); end > 0;) {
      std::size_t start = end - 1;
      while (start > 0 && mark_place(visual[start]) != MarkPlace::none) --start;
      out = std::copy(visual.begin() + static_cast<std::ptrdiff_t>(start),
                      visual.begin() + static_cast<std::ptrdiff_t>(end), out);
      end = start;
    }
  }
  const ShapedRun run = face.shape({logical.data(), logical.size()}, tags[static_cast<int>(script) - 1], rtl);
  for (const ShapedGlyph& g : run.glyphs) {
    const uint64_t key = (static_cast<uint64_t>(script) << 32) | g.index;
    auto found = shaped_cache_.find(key);
    if (found == shaped_cache_.end()) {
      Glyph glyph;
      static_cast<GlyphBitmap&>(glyph) = face.render_index(g.index);
      found = shaped_cache_.emplace(key, std::move(glyph)).first;
    }
    layout.glyphs.push_back({&found->second, pen + g.x,
                             g.y + ascent_ - shaped_ascent_[static_cast<std::size_t>(script) - 1]});
  }
  return run.advance;
}

void Font::lay_out_fully(std::u16string_view text, Layout& layout) {
  layout.glyphs.clear();
  const bool arabic = std::any_of(text.begin(), text.end(), [](char16_t u) {
    return shaped_script(u) == ShapedScript::arabic;
  });
  const std::u32string visual = visual_order(
      text, arabic && shaper(ShapedScript::arabic) == nullptr);
  int pen = 0;
  Cluster cluster;
  bool base = false;
  for (std::size_t i = 0; i < visual.size();) {
    const char32_t c = visual[i];
    if (const ShapedScript script = shaped_script(c);
        script != ShapedScript::none && shaper(script) != nullptr) {
      std::size_t end = i + 1;
      while (end < visual.size() &&
             (shaped_script(visual[end]) == script || continues_run(visual[end])))
        ++end;
      pen += add_shaped(script, std::u32string_view(visual).substr(i, end - i), pen, layout);
      base = false;
      i = end;
      continue;
    }
    ++i;
    if (c == 0x200C || c == 0x200D) continue;  // joiners matter only to shaping faces
    const Glyph& g = glyph(c);
    const MarkPosition where = mark_position(c);
    if (where.vertical != MarkPlace::none && base) {
      const auto [x, y] = place_mark(cluster, g, where);
      layout.glyphs.push_back({&g, x, y});
      continue;
    }
    layout.glyphs.push_back({&g, pen, 0});
    cluster = Cluster{pen + g.left, pen + g.left + g.width, g.top, g.top - g.rows, g.rows > 0};
    if (!cluster.ink) cluster = Cluster{pen, pen + g.advance, 0, 0, false};
    base = true;
    pen += g.advance;
  }
  layout.width = pen;
}

const Font::Layout& Font::laid_out(std::u16string_view text) {
  for (const Layout& known : layouts_)
    if (!known.text.empty() && known.text == text) return known;
  Layout& slot = layouts_[next_layout_];
  next_layout_ = (next_layout_ + 1) % layouts_.size();
  slot.text.assign(text);
  lay_out_fully(text, slot);
  return slot;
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
