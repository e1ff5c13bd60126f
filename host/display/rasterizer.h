// One font face at one pixel size, turned into glyph coverage masks. The only
// interface to the font engine: nothing else in the host includes FreeType.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace zefo::host {

struct GlyphBitmap {
  int advance = 0;  // pixels the pen moves on
  int left = 0;     // from the pen to the mask's first column
  int top = 0;      // from the baseline up to the mask's first row
  int width = 0;
  int rows = 0;
  std::vector<uint8_t> coverage;  // width * rows, 0 (none) to 255 (full)
};

// One glyph of a shaped run: the face's glyph number and where its origin
// lies, in whole pixels from the run's start (x to the right, y upwards).
struct ShapedGlyph {
  uint32_t index = 0;
  int x = 0;
  int y = 0;
};

struct ShapedRun {
  std::vector<ShapedGlyph> glyphs;  // left to right
  int advance = 0;                  // the run's width
};

struct FaceMetrics {
  int ascent = 0;   // baseline below the top of the line
  int descent = 0;  // below the baseline
};

class Rasterizer {
 public:
  // The face's bitmap strike of exactly `height` pixels, or nothing when the
  // file has no such strike (or cannot be read).
  static std::unique_ptr<Rasterizer> strike(const std::filesystem::path& file, int index,
                                            int height);
  // The outline face scaled so that ascent plus descent is at most `height`.
  // Throws std::runtime_error when the file cannot be read.
  // `probes` are the characters whose ink must fit: the tallest and deepest
  // of the script the face is used for.
  static std::unique_ptr<Rasterizer> outline(const std::filesystem::path& file, int index,
                                             int height,
                                             std::u32string_view probes = U"HÉÅgjpqy|()[]{}");
  // A face for square ideographs in a line of `height` pixels: its bitmap
  // strike of `height` - 2 pixels when it has one (hand-tuned and crisp,
  // leaving a pixel of air above and below), else the outline at that size.
  // `strikes` false leaves the strikes aside and draws the outlines.
  static std::unique_ptr<Rasterizer> ideographs(const std::filesystem::path& file, int index,
                                                int height, bool strikes = true);

  ~Rasterizer();
  Rasterizer(const Rasterizer&) = delete;
  Rasterizer& operator=(const Rasterizer&) = delete;

  FaceMetrics metrics() const;
  bool has_glyph(char32_t code) const;
  // The glyph for a character; a character the face lacks gives its
  // missing-glyph box.
  GlyphBitmap render(char32_t code) const;

  // Shapes a run of one script given in logical order with the face's own
  // OpenType tables (joining, ligatures, conjuncts, mark anchors): `script`
  // is its ISO 15924 tag ("Arab"). Glyphs come left to right.
  ShapedRun shape(std::u32string_view logical, const char* script, bool right_to_left) const;
  // The glyph with the face's own number, as shape() gives them.
  GlyphBitmap render_index(uint32_t index) const;

  // The engine's face, known only to rasterizer.cpp.
  struct Face;

 private:
  explicit Rasterizer(std::unique_ptr<Face> face);
  std::unique_ptr<Face> face_;
};

}  // namespace zefo::host
