// RFC 5545 rules the import follows, each shown by a minimal calendar in
// tests/tools/data/rfc5545/ that the reference test (ical_reference.py) also
// expands with an independent engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/ical/ical_import.h"

namespace {

using zefo::base::DateTime;
using zefo::tool::ical::import_text;
using zefo::tool::ical::Options;
using zefo::tool::ical::Result;

// Reads the whole named calendar from the rfc5545 folder under ZEFO_TOOL_TEST_DATA, so each case
// sees the exact bytes of its file; a file that cannot be opened gives an empty text, not an
// exception.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(ZEFO_TOOL_TEST_DATA) + "/rfc5545/" + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the import as the phone would: the calendar of `name` expanded in the phone's `zone` for
// `days` days from `from`, with every other option left at its default.
Result import(const std::string& name, const std::string& zone, DateTime from, int days) {
  Options options;
  options.zone = zone;
  options.from = from;
  options.days = days;
  return import_text(fixture(name), options);
}

// Formats a moment to the minute and drops its seconds, so an all-day end at 23:59 and a timed end
// compare alike. Thirty-two bytes hold the 16 characters of a four-digit year; snprintf cuts
// anything longer.
std::string moment(const DateTime& m) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", m.year, m.month, m.day, m.hour,
                m.minute);
  return text;
}

// "start - end text" of every instance, in order.
std::vector<std::string> entries(const Result& result) {
  // Keeps the import's own order, so a case's expected list checks both which instances come out
  // and the order they come in.
  std::vector<std::string> out;
  for (const auto& instance : result.instances)
    out.push_back(moment(instance.appointment.start) + " - " + moment(instance.appointment.end) +
                  " " + instance.appointment.text);
  return out;
}

// One calendar run under one phone zone and window. The whole list of entries must match
// `expected`, with nothing extra and nothing missing.
struct Case {
  const char* rule;  // the rule the calendar shows
  const char* file;
  const char* zone;  // the phone's
  DateTime from;
  int days;
  std::vector<std::string> expected;
};

// Several files run twice under different zones: one calendar seen east and west of UTC shows how
// a rule fixes a moment rather than a wall time.
TEST(IcalRfc5545, MinimalCalendarsGiveWhatTheRulesSay) {
  // The expected day of long_running.ics is built here: a 5-minute reading at each of the 24 hours
  // of 2026-06-02.
  std::vector<std::string> every_hour;
  for (int hour = 0; hour < 24; ++hour) {
    char text[80];
    std::snprintf(text, sizeof text, "2026-06-02 %02d:00 - 2026-06-02 %02d:05 Meter reading", hour,
                  hour);
    every_hour.push_back(text);
    // Choir also starts at 17:00 and is listed after that hour's reading, so this case also pins
    // the order of two instances with one start.
    if (hour == 17) every_hour.push_back("2026-06-02 17:00 - 2026-06-02 19:00 Choir");
  }
  // In until_utc.ics the same 10:00 Berlin instances show as 04:00 in New York. In June Berlin is
  // UTC+2 and New York UTC-4, six hours apart, and the series has five instances in both zones.
  const Case cases[] = {
      {"3.3.10: a UTC UNTIL bounds the series inclusively, as a moment (east of UTC the last "
       "instance stays)",
       "until_utc.ics",
       "Europe/Berlin",
       {2025, 6, 1, 0, 0, 0},
       30,
       {"2025-06-23 10:00 - 2025-06-23 11:00 Course", "2025-06-24 10:00 - 2025-06-24 11:00 Course",
        "2025-06-25 10:00 - 2025-06-25 11:00 Course", "2025-06-26 10:00 - 2025-06-26 11:00 Course",
        "2025-06-27 10:00 - 2025-06-27 11:00 Course"}},
      {"3.3.10: ... and west of UTC no instance is added",
       "until_utc.ics",
       "America/New_York",
       {2025, 6, 1, 0, 0, 0},
       30,
       {"2025-06-23 04:00 - 2025-06-23 05:00 Course", "2025-06-24 04:00 - 2025-06-24 05:00 Course",
        "2025-06-25 04:00 - 2025-06-25 05:00 Course", "2025-06-26 04:00 - 2025-06-26 05:00 Course",
        "2025-06-27 04:00 - 2025-06-27 05:00 Course"}},
      {"3.8.4.4: a UTC RECURRENCE-ID of an all-day series names the date it gives, on any phone",
       "allday_utc_recurrence_id.ics",
       "America/New_York",
       {2024, 12, 15, 0, 0, 0},
       30,
       {"2025-01-02 00:00 - 2025-01-02 23:59 New Year (observed)"}},
      {"3.8.5.1: an EXDATE without a zone on a zoned series is a time of the series' zone",
       "exdate_floating.ics",
       "Europe/Berlin",
       {2025, 6, 1, 0, 0, 0},
       30,
       {"2025-06-02 15:00 - 2025-06-02 15:15 Stand-up",
        "2025-06-03 15:00 - 2025-06-03 15:15 Stand-up",
        "2025-06-05 15:00 - 2025-06-05 15:15 Stand-up",
        "2025-06-06 15:00 - 2025-06-06 15:15 Stand-up"}},
      {"3.2.19, 3.6.5: a file's VTIMEZONE whose observances begin later does not define earlier "
       "times; the system's zone of that name does",
       "vtimezone_late.ics",
       "Europe/Berlin",
       {2018, 1, 1, 0, 0, 0},
       365,
       {"2018-01-15 10:00 - 2018-01-15 11:00 Kick-off",
        "2018-12-15 10:00 - 2018-12-15 11:00 Review"}},
      {"3.3.6: a day of DURATION is nominal; across a clock change the end keeps its wall time",
       "duration_days.ics",
       "Europe/Berlin",
       {2025, 3, 1, 0, 0, 0},
       60,
       {"2025-03-29 10:00 - 2025-03-30 10:00 Trip"}},
      {"3.3.6: ... seen from another zone, that day lasts 23 hours",
       "duration_days.ics",
       "America/New_York",
       {2025, 3, 1, 0, 0, 0},
       60,
       {"2025-03-29 05:00 - 2025-03-30 04:00 Trip"}},
      {"3.8.4.4: RANGE=THISANDFUTURE changes the instance it names and every later one",
       "thisandfuture.ics",
       "Europe/Berlin",
       {2025, 6, 1, 0, 0, 0},
       30,
       {"2025-06-02 10:00 - 2025-06-02 10:15 Standup",
        "2025-06-03 10:00 - 2025-06-03 10:15 Standup",
        "2025-06-04 14:00 - 2025-06-04 14:30 Standup (afternoon)",
        "2025-06-05 14:00 - 2025-06-05 14:30 Standup (afternoon)",
        "2025-06-06 14:00 - 2025-06-06 14:30 Standup (afternoon)"}},
      {"3.8.7.4: of two overrides of one instance the higher SEQUENCE is the current one",
       "sequence_override.ics",
       "UTC",
       {2025, 6, 1, 0, 0, 0},
       30,
       {"2025-06-02 08:00 - 2025-06-02 09:00 Review",
        "2025-06-03 14:00 - 2025-06-03 15:00 Review (moved twice)",
        "2025-06-04 08:00 - 2025-06-04 09:00 Review"}},
      {"3.8.7.4: of two series with one UID the higher SEQUENCE is the current one, wherever "
       "it stands in the file",
       "sequence_master.ics",
       "UTC",
       {2025, 6, 1, 0, 0, 0},
       30,
       {"2025-06-02 17:00 - 2025-06-02 18:00 Yoga (new time)",
        "2025-06-03 17:00 - 2025-06-03 18:00 Yoga (new time)"}},
      {"3.3.10: COUNT counts distinct instances; a wall time the clocks skip is not one more",
       "hourly_count_spring.ics",
       "Europe/Berlin",
       {2025, 3, 29, 0, 0, 0},
       3,
       {"2025-03-30 00:00 - 2025-03-30 00:30 Reading", "2025-03-30 01:00 - 2025-03-30 01:30 Reading",
        "2025-03-30 03:00 - 2025-03-30 03:30 Reading", "2025-03-30 04:00 - 2025-03-30 04:30 Reading",
        "2025-03-30 05:00 - 2025-03-30 05:30 Reading"}},
      {"3.3.10: a series of many years has its instances in a window long after DTSTART",
       "long_running.ics",
       "UTC",
       {2026, 6, 2, 0, 0, 0},
       1,
       every_hour},
      {"3.8.5.1: a UTC EXDATE of a floating series excludes the instance of its wall time, on "
       "any phone",
       "exdate_utc_floating.ics",
       "Europe/Berlin",
       {2025, 6, 1, 0, 0, 0},
       30,
       {"2025-06-02 10:00 - 2025-06-02 10:30 Walk", "2025-06-04 10:00 - 2025-06-04 10:30 Walk"}},
      {"3.8.4.4, 3.8.5.2: a THISANDFUTURE event whose series the file lacks keeps its own "
       "RDATE periods",
       "orphan_thisandfuture_rdates.ics",
       "UTC",
       {2025, 6, 1, 0, 0, 0},
       30,
       {"2025-06-02 09:00 - 2025-06-02 10:00 Workshop", "2025-06-03 09:00 - 2025-06-03 10:00 Workshop",
        "2025-06-04 09:00 - 2025-06-04 10:00 Workshop", "2025-06-05 09:00 - 2025-06-05 10:00 Workshop"}},
  };
  // Each case is checked on its own. SCOPED_TRACE labels a failure with the rule, file and zone,
  // so one failing case does not hide the others.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + " [" + c.file + ", " + c.zone + "]");
    const Result result = import(c.file, c.zone, c.from, c.days);
    // Every event in these minimal calendars is expected to import; a skipped one would make the
    // comparison below pass or fail for the wrong reason.
    EXPECT_TRUE(result.skipped.empty());
    EXPECT_EQ(entries(result), c.expected);
  }
}

// After RANGE=THISANDFUTURE moves the instances from the third on to 14:00, each still carries the
// identity of its original start.
TEST(IcalRfc5545, ThisAndFutureKeepsEachInstanceItsOwnName) {
  // The later instances are still the instances of their original starts, so
  // that a later import finds them again.
  const Result result = import("thisandfuture.ics", "UTC", {2025, 6, 1, 0, 0, 0}, 30);
  // Collects only the identity of each instance, in import order, leaving out its times and text.
  std::vector<std::string> names;
  for (const auto& instance : result.instances) names.push_back(instance.identity.instance);
  // The names are the original UTC starts: 08:00Z is 10:00 in Berlin in June. They stay the same
  // even for the moved instances, so the phone zone (UTC here) does not change them.
  EXPECT_EQ(names,
            (std::vector<std::string>{"20250602T080000Z", "20250603T080000Z", "20250604T080000Z",
                                      "20250605T080000Z", "20250606T080000Z"}));
}

// A trigger given as a DATE-TIME is one fixed moment, so each instance's alarm is measured from
// that instance's own start.
TEST(IcalRfc5545, AnAbsoluteAlarmBelongsToTheInstancesItPrecedes) {
  // 3.8.6.3: a DATE-TIME trigger is one moment. It rings 30 minutes before the
  // second instance and a day and 30 minutes before the third; the first has
  // begun before it and gets no alarm.
  const Result result = import("absolute_alarm.ics", "Europe/Berlin", {2025, 6, 1, 0, 0, 0}, 30);
  // One slot per instance, empty when the instance gets no alarm.
  std::vector<std::optional<uint16_t>> alarms;
  for (const auto& instance : result.instances)
    alarms.push_back(instance.appointment.alarm_minutes);
  // The second instance rings 30 minutes ahead. The third rings a day earlier as well: 24 × 60 +
  // 30 = 1470 minutes. The first has no alarm, since the moment comes after it has begun.
  EXPECT_EQ(alarms, (std::vector<std::optional<uint16_t>>{std::nullopt, 30, 1470}));
  // An alarm that falls after an instance's start is dropped for that instance without any
  // warning.
  EXPECT_TRUE(result.warnings.empty());
}

}  // namespace
