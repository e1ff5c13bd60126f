// Stepping a calendar date forward by whole days, one day at a time.
#pragma once

#include <stdint.h>

namespace zefo {

// Moves the date forward by n days in place (one day when n is below 1). A
// month outside 1 to 12 leaves the date as it is; only the exact last day of
// a month rolls over.
void getNextDay(uint8_t& day, uint8_t& month, int32_t& year, int32_t n);

}  // namespace zefo
