// The screen lines' status codes and sizes as the applet promises them to the
// painter and to anyone reading its slots, written out here rather than taken
// from display/lines.h: a test that compared with the header's own constants
// would pass whatever values the header gave them.
#pragma once

#include <cstdint>

namespace zefo::test::line {

inline constexpr int32_t empty = 0;  // created, never filled
inline constexpr int32_t now = 1;
inline constexpr int32_t today = 2;
inline constexpr int32_t other_day = 3;
inline constexpr int32_t remote = 4;

inline constexpr int32_t slots = 5;
inline constexpr uint32_t capacity = 80;  // of each slot's `when` and first `text`

}  // namespace zefo::test::line
