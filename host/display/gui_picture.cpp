/*
 * Paints a full-screen placeholder for a pushed GUI: a dark background, a translucent title band
 * with the name centred in white, and faint rules below it spaced one title line plus four pixels
 * apart.
 */
#include "host/display/gui_picture.h"

#include <string>

#include "base/utf.h"
#include "host/display/text_attributes.h"
#include "host/display/text_painter.h"

namespace zefo::host {

Image paint_gui_picture(FontBook& fonts, std::string_view name, int width, int height) {
  Image picture(width, height, Pixel{24, 28, 36, 255});
  // Screens up to 200 pixels high use font 4, taller ones font 7.
  Font& title = fonts.font(height <= 200 ? 4 : 7);
  const int band = title.height() + 4;
  picture.fill(Rect{0, 0, width, band}, Colour{60, 90, 150, 100});
  const std::u16string text = base::utf8_to_utf16(name);
  paint_text(picture, title,
             TextRun{text, Rect{0, 0, width, band}, 0, text_attr::centre | text_attr::middle,
                     Colour{255, 255, 255, 100}, transparent});
  for (int y = band + title.height(); y + 1 < height; y += title.height() + 4)
    picture.fill(Rect{4, y, width - 4, y + 1}, Colour{255, 255, 255, 15});
  return picture;
}

}  // namespace zefo::host
