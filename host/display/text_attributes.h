// The attribute word of the text services (0x14C, 0x207): the one place where
// its bits are defined. Bits may be combined; bits not listed are ignored.
//
//   0x01  bold       every glyph drawn twice, the second time one pixel to the
//                    right (widths are not changed)
//   0x02  centre     the text centred in its rectangle
//   0x04  right      the text ends one pixel left of the rectangle's right
//                    edge, so the widest text of a column measured with the
//                    applet's "width plus one" starts at the left edge
//                    (centre wins when both are set)
//   0x08  underline  a line one pixel below the baseline
//   0x10  shadow     a dark copy one pixel right and one down, under the text
//   0x20  outline    a one-pixel halo in the contrasting colour (black under a
//                    light text, white under a dark one) around every glyph,
//                    so the text stays readable on any wallpaper
//   0x40  middle     the text centred vertically (default: the line starts at
//                    the rectangle's top)
//   0x80  strike     a line through the middle of the lowercase letters
//
// The applet's defaults: 32 (outline) for the text column, 36 (outline and
// right) for the time column, which lines up the times at their right ends.
#pragma once

#include <cstdint>

namespace zefo::host::text_attr {

inline constexpr int32_t bold = 0x01;
inline constexpr int32_t centre = 0x02;
inline constexpr int32_t right = 0x04;
inline constexpr int32_t underline = 0x08;
inline constexpr int32_t shadow = 0x10;
inline constexpr int32_t outline = 0x20;
inline constexpr int32_t middle = 0x40;
inline constexpr int32_t strike = 0x80;

}  // namespace zefo::host::text_attr
