#include "store/calendar.h"

#include "core/trace.h"

namespace zefo {

static int32_t last_day(int32_t month, int32_t year) {
  switch (month) {
    case 2: {
      const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
      return leap ? 29 : 28;
    }
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    default:
      return 31;
  }
}

void getNextDay(uint8_t& day, uint8_t& month, int32_t& year, int32_t n) {
  ZEFO_TRACE("day %d, month %d, Year %d", day, month, year);
  int32_t d = day;
  int32_t m = month;
  int32_t y = year;
  int32_t steps = n < 1 ? 1 : n;
  // The calendar repeats every 400 years (146,097 days): whole cycles move
  // only the year, so a horizon of billions of days costs no more than one
  // of a few centuries. A date that is not a real one steps day by day as
  // before.
  // (Taken off by halving multiples, not divided: the phone's CPU has no
  // divide instruction and the image imports no helper for one.)
  if (m >= 1 && m <= 12 && d >= 1 && d <= last_day(m, y)) {
    uint32_t rest = static_cast<uint32_t>(steps);
    for (int32_t shift = 14; shift >= 0; --shift) {
      const uint32_t cycle_days = 146097u << shift;
      if (rest >= cycle_days) {
        rest -= cycle_days;
        y += 400 << shift;
      }
    }
    steps = static_cast<int32_t>(rest);
  }
  for (int32_t i = 0; i < steps; ++i) {
    if (m < 1 || m > 12) break;  // never valid in a later step either
    if (d == last_day(m, y)) {
      d = 1;
      if (m == 12) {
        m = 1;
        ++y;
      } else {
        ++m;
      }
    } else {
      ++d;
    }
  }
  day = static_cast<uint8_t>(d);
  month = static_cast<uint8_t>(m);
  year = y;
}

}  // namespace zefo
