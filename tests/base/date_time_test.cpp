// Calendar moments: seconds since 1970 each way, on both sides of 1970 and
// across leap days, and dates out of range counting on.
#include "base/date_time.h"

#include <gtest/gtest.h>

namespace {

using zefo::base::DateTime;

TEST(DateTime, SecondsEachWayAcrossEpochAndLeapDays) {
  struct Case {
    DateTime moment;
    int64_t seconds;
  };
  for (const Case c :
       {Case{{1970, 1, 1, 0, 0, 0}, 0}, Case{{1969, 12, 31, 23, 59, 59}, -1},
        Case{{1792, 1, 1, 0, 0, 0}, -5617123200}, Case{{2000, 2, 29, 12, 0, 0}, 951825600},
        Case{{2100, 3, 1, 0, 0, 0}, 4107542400}, Case{{2047, 12, 31, 23, 59, 59}, 2461449599}}) {
    EXPECT_EQ(zefo::base::to_seconds(c.moment), c.seconds) << zefo::base::to_string(c.moment);
    EXPECT_EQ(zefo::base::from_seconds(c.seconds), c.moment) << c.seconds;
  }
}

TEST(DateTime, OutOfRangeMonthsAndDaysCountOn) {
  using zefo::base::day_of;
  EXPECT_EQ(day_of({2026, 13, 1}), day_of({2027, 1, 1}));
  EXPECT_EQ(day_of({2026, 0, 31}), day_of({2025, 12, 31}));
  EXPECT_EQ(day_of({2026, 2, 29}), day_of({2026, 3, 1}));
  EXPECT_EQ(day_of({2024, 3, 0}), day_of({2024, 2, 29}));
  EXPECT_EQ(zefo::base::from_day(day_of({2026, 1, 32})), (DateTime{2026, 2, 1, 0, 0, 0}));
}

}  // namespace
