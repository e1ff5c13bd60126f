// The jump to the next appointment, as the page asks it: the nearest start
// (or end) after now among the store's entries, and the words for none or
// one too far ahead.
#include "tools/usecases/clock_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "host/organizer/store.h"
#include "tests/support/temp_phone.h"
#include "tools/common/errors.h"

namespace {

namespace org = zefo::host::organizer;
using zefo::base::DateTime;

org::Appointment appointment(DateTime start, DateTime end, std::string text) {
  org::Appointment a;
  a.start = start;
  a.end = end;
  a.text = std::move(text);
  return a;
}

TEST(NextAppointment, FindsTheNearestStartOrEndAndSaysWhyNot) {
  zefo::test::TempDir dir;
  zefo::test::make_drive(dir.path(), 0);
  org::OrganizerStore store(dir.path(), {.sync = false});
  store.create();
  // Stored out of order; the end of the second lies before the first's.
  store.put_items(0, org::appointment_items(
                         appointment({2026, 3, 2, 11, 0, 0}, {2026, 3, 2, 12, 0, 0}, "late")));
  store.put_items(1, org::appointment_items(
                         appointment({2026, 3, 2, 9, 30, 0}, {2026, 3, 2, 9, 45, 0}, "early")));
  // No end: passed over by a jump to an end.
  auto no_end =
      org::appointment_items(appointment({2026, 3, 3, 8, 0, 0}, {2026, 3, 3, 9, 0, 0}, "open"));
  std::erase_if(no_end, [](const org::Item& item) { return item.tag == org::tag::end; });
  store.put_items(2, no_end);
  store.put_items(
      3, org::appointment_items(appointment({2026, 6, 1, 9, 0, 0}, {2026, 6, 1, 10, 0, 0}, "far")));

  struct Case {
    DateTime now;
    bool to_end;
    int64_t seconds;      // when found
    std::string failure;  // otherwise
  };
  const Case cases[] = {
      {{2026, 3, 2, 9, 0, 0}, false, 1800, ""},
      {{2026, 3, 2, 9, 0, 0}, true, 2700, ""},
      {{2026, 3, 2, 9, 30, 0}, false, 5400, ""},  // a start at now is not after it
      {{2026, 3, 2, 12, 0, 0}, false, 72000, ""},
      {{2026, 3, 2, 12, 0, 0},
       true,
       0,
       "the next appointment ends at 2026-06-01 10:00:00, more than 62 days ahead: set the date "
       "instead"},
      {{2026, 4, 1, 9, 0, 0}, false, 61 * 86400, ""},
      {{2026, 6, 1, 9, 0, 0}, false, 0, "no appointment starts after 2026-06-01 09:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(zefo::base::to_string(c.now) + (c.to_end ? " end" : " start"));
    try {
      EXPECT_EQ(zefo::tool::usecases::seconds_to_next_appointment(dir.path(), c.now, c.to_end),
                c.seconds);
      EXPECT_EQ(c.failure, "");
    } catch (const zefo::tool::Failure& failure) {
      EXPECT_EQ(failure.what(), c.failure);
    }
  }
}

// The edges of the speeds and steps a person asks the running clock for.
TEST(ClockBounds, SpeedsAndStepsAtTheirEdges) {
  using zefo::tool::usecases::check_speed;
  using zefo::tool::usecases::check_step;
  for (const int64_t speed : {0, 1, 10, 60, 3600}) EXPECT_NO_THROW(check_speed("speed", speed)) << speed;
  for (const int64_t speed : {-1, 2, 59, 3601}) EXPECT_THROW(check_speed("speed", speed), zefo::tool::UsageError) << speed;
  for (const int64_t seconds : {1, 604800}) EXPECT_NO_THROW(check_step("step", seconds)) << seconds;
  for (const int64_t seconds : {-1, 0, 604801}) EXPECT_THROW(check_step("step", seconds), zefo::tool::UsageError) << seconds;
}

}  // namespace
