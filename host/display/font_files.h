// Where the font files lie: Debian's fonts-terminus-otb (bitmap strikes),
// fonts-dejavu-core (outlines) and fonts-unifont (a glyph for nearly every
// character: the Basic Multilingual Plane, and the planes above it in a file
// of its own). The build may point elsewhere with -DZEFO_FONT_BITMAP_DIR=...,
// -DZEFO_FONT_OUTLINE_DIR=... and -DZEFO_FONT_WIDE_DIR=...
#pragma once

#include <array>
#include <filesystem>

#include "host/display/font_table.h"

#ifndef ZEFO_FONT_BITMAP_DIR
#define ZEFO_FONT_BITMAP_DIR "/usr/share/fonts/opentype/terminus"
#endif
#ifndef ZEFO_FONT_OUTLINE_DIR
#define ZEFO_FONT_OUTLINE_DIR "/usr/share/fonts/truetype/dejavu"
#endif
#ifndef ZEFO_FONT_WIDE_DIR
#define ZEFO_FONT_WIDE_DIR "/usr/share/fonts/opentype/unifont"
#endif

namespace zefo::host {

inline std::filesystem::path bitmap_font_file(Weight weight) {
  return std::filesystem::path(ZEFO_FONT_BITMAP_DIR) /
         (weight == Weight::bold ? "terminus-bold.otb" : "terminus-normal.otb");
}

inline std::filesystem::path outline_font_file(Weight weight) {
  return std::filesystem::path(ZEFO_FONT_OUTLINE_DIR) /
         (weight == Weight::bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf");
}

// The wide-coverage faces, tried in this order after Terminus and DejaVu.
// One weight only.
inline std::array<std::filesystem::path, 2> wide_font_files() {
  return {std::filesystem::path(ZEFO_FONT_WIDE_DIR) / "unifont.otf",
          std::filesystem::path(ZEFO_FONT_WIDE_DIR) / "unifont_upper.otf"};
}

}  // namespace zefo::host
