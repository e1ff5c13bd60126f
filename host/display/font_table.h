// The phone's fonts by number. Each number names a weight and a pixel height;
// the height is the line height the firmware reports for the font and the
// height of one row of text. A height that the bitmap face carries as a strike
// is drawn from that strike (crisp, as on the phone); any other height is drawn
// from the outline face, scaled so that its ascent and descent fit the height.
//
//   number  height  weight   drawn from
//      0       8    regular  outline
//      1      10    regular  outline
//      2      11    regular  outline
//      3      12    regular  bitmap
//      4      12    bold     bitmap
//      5      14    regular  bitmap
//      6      16    regular  bitmap
//      7      16    bold     bitmap
//      8      18    bold     bitmap
//      9      20    bold     bitmap
//     10      13    regular  outline
//     11      14    bold     bitmap   (the applet's default: bold reads well on a wallpaper)
//     12      24    bold     bitmap
//     13      28    bold     bitmap
//     14      32    bold     bitmap
//     15      40    regular  outline
//     16      48    bold     outline
//
// Any other number (negative, or above 16) falls back to font 11.
#pragma once

#include <array>
#include <cstdint>

namespace zefo::host {

enum class Weight : uint8_t { regular, bold };

struct FontSpec {
  int height;
  Weight weight;
};

inline constexpr std::array<FontSpec, 17> font_table{{
    {8, Weight::regular},
    {10, Weight::regular},
    {11, Weight::regular},
    {12, Weight::regular},
    {12, Weight::bold},
    {14, Weight::regular},
    {16, Weight::regular},
    {16, Weight::bold},
    {18, Weight::bold},
    {20, Weight::bold},
    {13, Weight::regular},
    {14, Weight::bold},
    {24, Weight::bold},
    {28, Weight::bold},
    {32, Weight::bold},
    {40, Weight::regular},
    {48, Weight::bold},
}};

inline constexpr int fallback_font = 11;

// The table index a font number stands for.
constexpr int font_index(int32_t number) {
  return number >= 0 && number < static_cast<int32_t>(font_table.size()) ? static_cast<int>(number)
                                                                         : fallback_font;
}

}  // namespace zefo::host
