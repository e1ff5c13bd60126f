// Stepping a date forward by whole days.
#include "store/calendar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "core/trace.h"
#include "tests/support/temp_phone.h"

namespace {

struct Date {
  int day, month, year;
  bool operator==(const Date&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Date& d) {
  return out << d.year << "-" << d.month << "-" << d.day;
}

Date step(Date from, int32_t n) {
  uint8_t day = static_cast<uint8_t>(from.day);
  uint8_t month = static_cast<uint8_t>(from.month);
  int32_t year = from.year;
  zefo::getNextDay(day, month, year, n);
  return {day, month, year};
}

struct StepCase {
  const char* name;
  Date from;
  int32_t n;
  Date to;
};

void PrintTo(const StepCase& c, std::ostream* out) {
  *out << c.name;
}

class NextDay : public testing::TestWithParam<StepCase> {
 protected:
  zefo::test::TestPhone phone_;
};

TEST_P(NextDay, StepsOneDayAtATime) {
  const StepCase& c = GetParam();
  char trace[100] = {};
  zefo::res = trace;
  const Date got = step(c.from, c.n);
  zefo::res = nullptr;
  EXPECT_EQ(got, c.to);
  // The trace line names the date as it came in, also when nothing moves.
  char expected[100];
  std::snprintf(expected, sizeof expected, "day %d, month %d, Year %d", c.from.day, c.from.month,
                c.from.year);
  EXPECT_STREQ(trace, expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, NextDay,
    testing::Values(
        StepCase{"February2023", {28, 2, 2023}, 1, {1, 3, 2023}},
        StepCase{"February2024", {28, 2, 2024}, 1, {29, 2, 2024}},
        StepCase{"February2024TwoDays", {28, 2, 2024}, 2, {1, 3, 2024}},
        StepCase{"February1900", {28, 2, 1900}, 1, {1, 3, 1900}},
        StepCase{"February2000", {28, 2, 2000}, 1, {29, 2, 2000}},
        StepCase{"FebruaryYear0", {28, 2, 0}, 1, {29, 2, 0}},
        StepCase{"FebruaryYearMinus100", {28, 2, -100}, 1, {1, 3, -100}},
        StepCase{"YearEnd", {31, 12, 2024}, 1, {1, 1, 2025}},
        StepCase{"AcrossYearEnd", {30, 12, 2024}, 3, {2, 1, 2025}},
        StepCase{"ThirtyDaysFromJanuary2023", {31, 1, 2023}, 30, {2, 3, 2023}},
        StepCase{"ThirtyDaysFromJanuary2024", {31, 1, 2024}, 30, {1, 3, 2024}},
        StepCase{"ThirtyDayMonth", {30, 4, 2025}, 1, {1, 5, 2025}},
        StepCase{"LongestStep", {1, 1, 2025}, 127, {8, 5, 2025}},
        StepCase{"MonthZeroStays", {15, 0, 2025}, 5, {15, 0, 2025}},
        StepCase{"MonthThirteenStays", {30, 13, 2023}, 1, {30, 13, 2023}},
        StepCase{"MonthZeroStaysHoweverFar", {15, 0, 2025}, 2'053'044'753, {15, 0, 2025}},
        StepCase{"MonthThirteenStaysHoweverFar", {30, 13, 2023}, 2'053'044'753, {30, 13, 2023}},
        StepCase{"ZeroStepsMoveOneDay", {31, 12, 2025}, 0, {1, 1, 2026}},
        StepCase{"NegativeStepsMoveOneDay", {5, 3, 2026}, -20, {6, 3, 2026}},
        StepCase{"MostNegativeStepsMoveOneDay", {5, 3, 2026}, INT32_MIN, {6, 3, 2026}},
        StepCase{"DayPastTheMonthEndNeverRollsOver", {30, 2, 2023}, 3, {33, 2, 2023}},
        StepCase{"ThirtyFirstOfAprilNeverRollsOver", {31, 4, 2025}, 2, {33, 4, 2025}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// A few hundred valid dates and steps, against the library's own day count.
TEST(NextDayCrossCheck, AgreesWithAnIndependentDayCount) {
  using namespace std::chrono;
  std::mt19937 random(20240229);
  std::uniform_int_distribution<int> years(1599, 2401), months(1, 12), steps(1, 400);
  for (int sample = 0; sample < 600; ++sample) {
    const year_month ym{year{years(random)}, month{static_cast<unsigned>(months(random))}};
    const unsigned month_end = static_cast<unsigned>((ym / std::chrono::last).day());
    std::uniform_int_distribution<unsigned> days(1, month_end);
    const year_month_day from{ym / day{days(random)}};
    const int n = steps(random);
    const year_month_day to{sys_days{from} + std::chrono::days{n}};

    const Date got =
        step({static_cast<int>(static_cast<unsigned>(from.day())),
              static_cast<int>(static_cast<unsigned>(from.month())), static_cast<int>(from.year())},
             n);
    const Date want{static_cast<int>(static_cast<unsigned>(to.day())),
                    static_cast<int>(static_cast<unsigned>(to.month())),
                    static_cast<int>(to.year())};
    ASSERT_EQ(got, want) << "from " << static_cast<int>(from.year()) << "-"
                         << static_cast<unsigned>(from.month()) << "-"
                         << static_cast<unsigned>(from.day()) << " plus " << n;
  }
}

// Steps of millions of days (a horizon far past any sensible setting, which a
// settings file can still hold) land where an independent day count says, and
// the largest step the setting can hold takes no longer than a few centuries.
TEST(NextDayCrossCheck, HugeStepsLandOnTheRightDayQuickly) {
  using namespace std::chrono;
  std::mt19937 random(4000);
  std::uniform_int_distribution<int> steps(146097 - 400, 10'000'000);
  for (const year_month_day from : {2026y / March / 5d, 2024y / February / 29d, 1792y / January / 1d,
                                    2047y / December / 31d}) {
    for (int sample = 0; sample < 20; ++sample) {
      const int n = steps(random);
      const year_month_day to{sys_days{from} + std::chrono::days{n}};
      const Date got = step({static_cast<int>(static_cast<unsigned>(from.day())),
                             static_cast<int>(static_cast<unsigned>(from.month())),
                             static_cast<int>(from.year())},
                            n);
      const Date want{static_cast<int>(static_cast<unsigned>(to.day())),
                      static_cast<int>(static_cast<unsigned>(to.month())),
                      static_cast<int>(to.year())};
      ASSERT_EQ(got, want) << "plus " << n;
    }
  }
  // 2,053,044,753 days is 14,052 cycles of 400 years and 89,709 days more;
  // from the first day of the year, its last and one between, each taking
  // whole cycles (a day at a time, it takes seconds of CPU).
  const std::clock_t began = std::clock();
  for (const Date from : {Date{1, 1, 2026}, Date{31, 12, 2025}, Date{5, 3, 2026}}) {
    const Date later{from.day, from.month, from.year + 400 * 14'052};
    EXPECT_EQ(step(from, 2'053'044'753), step(later, 89'709)) << from;
  }
  EXPECT_LT(std::clock() - began, CLOCKS_PER_SEC / 4);
}

}  // namespace
