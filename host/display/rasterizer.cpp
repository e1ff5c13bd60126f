// FreeType and HarfBuzz behind a plain interface: bitmap strikes are used as
// they are, outlines are rendered with light hinting (crisp stems, unchanged
// widths), runs of complex scripts are shaped by HarfBuzz with the face's
// own tables.
#include "host/display/rasterizer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zefo::host {

struct Rasterizer::Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  FT_Int32 load_flags = FT_LOAD_DEFAULT;
  int ascent = 0;   // pixels of the line above the baseline
  int descent = 0;  // and below it
  hb_font_t* shaper = nullptr;  // made on the first shape()
  // HarfBuzz's font holds a reference to the FreeType face, and the face belongs to the library,
  // so they are released shaper first, then face, then library.
  ~Face() {
    if (shaper != nullptr) hb_font_destroy(shaper);
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

namespace {

// Any failure returns null; the partly built Face is released by its destructor.
std::unique_ptr<Rasterizer::Face> open_face(const std::filesystem::path& file, int index) {
  auto face = std::make_unique<Rasterizer::Face>();
  if (FT_Init_FreeType(&face->library) != 0) return nullptr;
  if (FT_New_Face(face->library, file.c_str(), index, &face->face) != 0) return nullptr;
  return face;
}

// Strikes hand out whole character cells; the mask keeps only the inked
// rectangle, so that a glyph's box is its ink (combining marks are placed by
// it) and drawing touches the same pixels as before.
void crop_to_ink(GlyphBitmap& glyph) {
  // The box starts inverted, so any inked pixel shrinks it onto itself.
  int x1 = glyph.width, y1 = glyph.rows, x2 = 0, y2 = 0;
  for (int y = 0; y < glyph.rows; ++y)
    for (int x = 0; x < glyph.width; ++x)
      if (glyph.coverage[static_cast<std::size_t>(y) * glyph.width + x] != 0) {
        x1 = std::min(x1, x);
        x2 = std::max(x2, x + 1);
        y1 = std::min(y1, y);
        y2 = std::max(y2, y + 1);
      }
  // Already tight: nothing to change.
  if (x1 == 0 && y1 == 0 && x2 == glyph.width && y2 == glyph.rows) return;
  // No inked pixel at all: the mask becomes empty but the advance is kept, as for a space.
  if (x1 >= x2) {
    glyph.width = glyph.rows = 0;
    glyph.coverage.clear();
    return;
  }
  std::vector<uint8_t> ink;
  ink.reserve(static_cast<std::size_t>(x2 - x1) * (y2 - y1));
  for (int y = y1; y < y2; ++y)
    for (int x = x1; x < x2; ++x)
      ink.push_back(glyph.coverage[static_cast<std::size_t>(y) * glyph.width + x]);
  glyph.coverage = std::move(ink);
  // With ink in columns 2 to 5 and rows 1 to 6 of an 8 x 8 cell, left grows by 2, top drops by 1
  // (top counts upwards), width becomes 4 and rows 6.
  glyph.left += x1;
  glyph.top -= y1;
  glyph.width = x2 - x1;
  glyph.rows = y2 - y1;
}

int ceil_pixels(FT_Pos value) {
  // Rounds a 26.6 fixed-point value up to whole pixels: 700 is 10.9 pixels and gives 11.
  return static_cast<int>((value + 63) >> 6);
}

}  // namespace

Rasterizer::Rasterizer(std::unique_ptr<Face> face) : face_(std::move(face)) {}
Rasterizer::~Rasterizer() = default;

std::unique_ptr<Rasterizer> Rasterizer::strike(const std::filesystem::path& file, int index,
                                               int height) {
  auto face = open_face(file, index);
  if (!face) return nullptr;
  // Only a strike of exactly this height is taken; there is no nearest match.
  for (int i = 0; i < face->face->num_fixed_sizes; ++i) {
    if (face->face->available_sizes[i].height != height) continue;
    // A strike that exists but cannot be selected gives nothing rather than trying later strikes.
    if (FT_Select_Size(face->face, i) != 0) return nullptr;
    // Strikes render as 1-bit masks.
    face->load_flags = FT_LOAD_RENDER | FT_LOAD_TARGET_MONO;
    const FT_Size_Metrics& m = face->face->size->metrics;
    face->ascent = ceil_pixels(m.ascender);
    face->descent = ceil_pixels(-m.descender);
    return std::unique_ptr<Rasterizer>(new Rasterizer(std::move(face)));
  }
  return nullptr;
}

std::unique_ptr<Rasterizer> Rasterizer::ideographs(const std::filesystem::path& file, int index,
                                                   int height, bool strikes) {
  // A face without a strike at height - 2 falls through to its outline.
  if (strikes)
    if (auto sharp = strike(file, index, height - 2)) return sharp;
  auto face = open_face(file, index);
  if (!face || !FT_IS_SCALABLE(face->face))
    throw std::runtime_error("cannot read the font " + file.string());
  face->load_flags = FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP;
  // Sizes below one pixel are clamped to 1.
  if (FT_Set_Pixel_Sizes(face->face, 0, static_cast<FT_UInt>(std::max(height - 2, 1))) != 0)
    throw std::runtime_error("cannot size the font " + file.string());
  const FT_Size_Metrics& m = face->face->size->metrics;
  face->ascent = ceil_pixels(m.ascender);
  face->descent = ceil_pixels(-m.descender);
  return std::unique_ptr<Rasterizer>(new Rasterizer(std::move(face)));
}

std::unique_ptr<Rasterizer> Rasterizer::outline(const std::filesystem::path& file, int index,
                                                int height, std::u32string_view probes) {
  auto face = open_face(file, index);
  if (!face || !FT_IS_SCALABLE(face->face))
    throw std::runtime_error("cannot read the outline font " + file.string());
  // The largest size at which the ink of the tallest and deepest characters
  // fits the line. The face's own ascender and descender are not enough:
  // some glyphs (the bar, accented capitals) reach past them.
  face->load_flags = FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT;
  // Sizes are tried downwards from the line height and the first whose probes fit is kept; if none
  // fits, the loop ends at 2 pixels and keeps those measured metrics.
  for (int ppem = height; ppem > 1; --ppem) {
    if (FT_Set_Pixel_Sizes(face->face, 0, static_cast<FT_UInt>(ppem)) != 0) break;
    int top = 0, bottom = 0;
    for (const char32_t c : probes) {
      // Characters the face lacks are skipped, so their missing-glyph box does not shrink the
      // size.
      if (FT_Get_Char_Index(face->face, c) == 0) continue;
      if (FT_Load_Char(face->face, c, face->load_flags) != 0) continue;
      const FT_GlyphSlot slot = face->face->glyph;
      top = std::max(top, slot->bitmap_top);
      bottom = std::max(bottom, static_cast<int>(slot->bitmap.rows) - slot->bitmap_top);
    }
    // Stored on every pass, so the metrics always belong to the size the loop stops at.
    face->ascent = top;
    face->descent = bottom;
    if (top + bottom <= height) break;
  }
  return std::unique_ptr<Rasterizer>(new Rasterizer(std::move(face)));
}

FaceMetrics Rasterizer::metrics() const {
  return FaceMetrics{face_->ascent, face_->descent};
}

bool Rasterizer::has_glyph(char32_t code) const {
  return FT_Get_Char_Index(face_->face, code) != 0;
}

GlyphBitmap Rasterizer::render(char32_t code) const {
  return render_index(FT_Get_Char_Index(face_->face, code));
}

ShapedRun Rasterizer::shape(std::u32string_view logical, const char* script,
                            bool right_to_left) const {
  // The shaper is built on first use and then kept in the Face, which is why a const method can
  // set it.
  if (face_->shaper == nullptr) {
    face_->shaper = hb_ft_font_create_referenced(face_->face);
    // Shaping needs only glyph metrics, so the render flag is dropped; the rest match render_index
    // so advances agree with the drawn glyphs.
    hb_ft_font_set_load_flags(face_->shaper, face_->load_flags & ~FT_LOAD_RENDER);
  }
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(logical.data()),
                      static_cast<int>(logical.size()), 0, static_cast<int>(logical.size()));
  hb_buffer_set_direction(buffer, right_to_left ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_set_script(buffer, hb_script_from_string(script, -1));
  // Fills in the properties not set above, such as the language.
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(face_->shaper, buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer, &count);
  ShapedRun run;
  run.glyphs.reserve(count);
  // Positions are in 64ths of a pixel; each glyph lands on whole pixels.
  const auto pixels = [](hb_position_t v) { return static_cast<int>((v + 32) >> 6); };
  hb_position_t pen = 0;
  for (unsigned i = 0; i < count; ++i) {
    // The pen adds up unrounded advances and each glyph is rounded once, so rounding errors do not
    // pile up along the run.
    run.glyphs.push_back({info[i].codepoint, pixels(pen + position[i].x_offset),
                          pixels(position[i].y_offset)});
    pen += position[i].x_advance;
  }
  run.advance = pixels(pen);
  hb_buffer_destroy(buffer);
  return run;
}

GlyphBitmap Rasterizer::render_index(uint32_t index) const {
  GlyphBitmap glyph;
  FT_Face face = face_->face;
  // A glyph that will not load is replaced by glyph 0, the missing-glyph box; if that fails too,
  // an empty glyph is returned.
  if (FT_Load_Glyph(face, index, face_->load_flags) != 0 &&
      FT_Load_Glyph(face, 0, face_->load_flags) != 0)
    return glyph;
  const FT_GlyphSlot slot = face->glyph;
  glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
  glyph.left = slot->bitmap_left;
  glyph.top = slot->bitmap_top;
  const FT_Bitmap& bitmap = slot->bitmap;
  glyph.width = static_cast<int>(bitmap.width);
  glyph.rows = static_cast<int>(bitmap.rows);
  glyph.coverage.assign(static_cast<std::size_t>(glyph.width) * glyph.rows, 0);
  for (int y = 0; y < glyph.rows; ++y) {
    // Rows are stepped by pitch, not width, because the library may pad rows.
    const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
    uint8_t* out = glyph.coverage.data() + static_cast<std::size_t>(y) * glyph.width;
    for (int x = 0; x < glyph.width; ++x) {
      // One bit per pixel, highest bit first: x 10 reads byte 1 with mask 0x20.
      if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
        out[x] = (row[x >> 3] & (0x80 >> (x & 7))) != 0 ? 255 : 0;
      else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
        out[x] = static_cast<uint8_t>(row[x] * 255 / std::max(bitmap.num_grays - 1, 1));
    }
  }
  // Cropped last, after coverage is in 0..255, so both strike and outline glyphs get ink-sized
  // boxes.
  crop_to_ink(glyph);
  return glyph;
}

}  // namespace zefo::host
