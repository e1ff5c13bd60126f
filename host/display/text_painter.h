// Draws one text into a rectangle of a picture, as the text services do:
// background first, then the text with its attributes (text_attributes.h),
// all clipped to the rectangle and the picture.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/display/colour.h"
#include "host/display/fonts.h"
#include "host/display/image.h"

namespace zefo::host {

struct TextRun {
  std::u16string_view text;
  Rect box;
  int shift = 0;  // pixels the text moves left (scrolling)
  int32_t attributes = 0;
  Colour colour;
  Colour background = transparent;
};

void paint_text(Image& image, Font& font, const TextRun& run);

}  // namespace zefo::host
