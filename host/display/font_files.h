// Where the font files lie: Debian's fonts-terminus-otb (bitmap strikes) and
// fonts-dejavu-core (outlines). The build may point elsewhere with
// -DZEFO_FONT_BITMAP_DIR=... and -DZEFO_FONT_OUTLINE_DIR=...
#pragma once

#include <filesystem>

#include "host/display/font_table.h"

#ifndef ZEFO_FONT_BITMAP_DIR
#define ZEFO_FONT_BITMAP_DIR "/usr/share/fonts/opentype/terminus"
#endif
#ifndef ZEFO_FONT_OUTLINE_DIR
#define ZEFO_FONT_OUTLINE_DIR "/usr/share/fonts/truetype/dejavu"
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

}  // namespace zefo::host
