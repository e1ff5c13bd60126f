// The firmware palette (service 0x12E). The service hands out the address of
// an entry, so entries live in static storage and never move.
//
//   index  red green blue alpha   use
//     0    255  255  255  100     white
//     1      0    0    0    0     text background: fully transparent, so text
//                                 lies on the picture beneath it
//     2      0    0    0  100     black
//     3    255  255  255   40     veil (status and soft-key bands)
//     4    255   64   64  100     red
//     5     64  220   64  100     green
//     6     64  128  255  100     blue
//     7    255  224   64  100     yellow
//     8    160  160  160  100     grey
//
// Any other index gives entry 1, which draws nothing.
#pragma once

#include <array>
#include <cstdint>

namespace zefo::host {

inline constexpr std::array<std::array<uint8_t, 4>, 9> palette{{
    {255, 255, 255, 100},
    {0, 0, 0, 0},
    {0, 0, 0, 100},
    {255, 255, 255, 40},
    {255, 64, 64, 100},
    {64, 220, 64, 100},
    {64, 128, 255, 100},
    {255, 224, 64, 100},
    {160, 160, 160, 100},
}};

inline constexpr int32_t palette_transparent = 1;

inline const uint8_t* palette_colour(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(palette.size())) index = palette_transparent;
  return palette[static_cast<std::size_t>(index)].data();
}

}  // namespace zefo::host
