// iCalendar import: small calendars written here, each showing one thing a
// calendar user relies on (moved instances, escaped text, Windows zone names,
// clock changes, place and alarm, what the summary counts).
#include "tools/ical/ical_import.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <string>
#include <vector>

namespace {

using zefo::base::DateTime;
using zefo::tool::ical::import_text;
using zefo::tool::ical::Options;
using zefo::tool::ical::Result;

// A calendar of these lines (VEVENTs, VTIMEZONEs).
std::string calendar(const std::string& body) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//zefo tests//EN\r\n" + body +
         "END:VCALENDAR\r\n";
}

Result import(const std::string& body, const std::string& zone, DateTime from, int days = 30) {
  Options options;
  options.zone = zone;
  options.from = from;
  options.days = days;
  return import_text(calendar(body), options);
}

std::string moment(const DateTime& m) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", m.year, m.month, m.day, m.hour,
                m.minute);
  return text;
}

// "start text" of every imported appointment, in order.
std::vector<std::string> starts(const Result& result) {
  std::vector<std::string> out;
  for (const auto& instance : result.instances)
    out.push_back(moment(instance.appointment.start) + " " + instance.appointment.text);
  return out;
}

TEST(IcalImport, OverrideOfAnAllDaySeriesReplacesTheInstanceItNames) {
  // The series starts on a date; the override names its instance with a
  // date-time at midnight in a zone, as some calendar servers write it, or in
  // UTC: the date as written, whatever the phone's zone.
  for (const std::string id :
       {"RECURRENCE-ID;TZID=W. Europe Standard Time:20200416T000000",
        "RECURRENCE-ID;VALUE=DATE:20200416", "RECURRENCE-ID:20200416T000000Z"}) {
    const auto result = import(
        "BEGIN:VEVENT\r\nUID:office@x\r\nSUMMARY:Office day\r\nDTSTART;VALUE=DATE:20200409\r\n"
        "DTEND;VALUE=DATE:20200410\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:office@x\r\n" +
            id +
            "\r\nSUMMARY:Office day (moved)\r\nDTSTART;VALUE=DATE:20200417\r\n"
            "DTEND;VALUE=DATE:20200418\r\nEND:VEVENT\r\n",
        "Europe/Berlin", {2020, 4, 1, 0, 0, 0});
    EXPECT_EQ(starts(result), (std::vector<std::string>{"2020-04-09 00:00 Office day",
                                                        "2020-04-17 00:00 Office day (moved)",
                                                        "2020-04-23 00:00 Office day"}))
        << id;
    // The override holds the identity of the instance it replaced.
    ASSERT_EQ(result.instances.size(), 3u);
    EXPECT_EQ(result.instances[1].identity.uid, "office@x");
    EXPECT_EQ(result.instances[1].identity.instance, "20200416") << id;
    EXPECT_EQ(result.instances[2].identity.instance, "20200423");
  }
}

TEST(IcalImport, TextValuesAreUnescapedAndKeptOnOneLine) {
  const auto result = import(
      "BEGIN:VEVENT\r\nUID:h@x\r\nSUMMARY:Epiphany (BW\\, BY & ST)\\nholiday\r\nLOCATION:Hall\\; "
      "left\\\\right\r\n"
      "DTSTART;VALUE=DATE:20260106\r\nEND:VEVENT\r\n",
      "UTC", {2026, 1, 1, 0, 0, 0});
  ASSERT_EQ(result.instances.size(), 1u);
  EXPECT_EQ(result.instances[0].appointment.text, "Epiphany (BW, BY & ST) holiday");
  EXPECT_EQ(result.instances[0].appointment.place, "Hall; left\\right");
}

TEST(IcalImport, WindowsZoneNamesAreTheirZones) {
  // With no VTIMEZONE, and with one of the same name that only states today's
  // rules (as Windows programs write them).
  const std::string vtimezone =
      "BEGIN:VTIMEZONE\r\nTZID:Pacific Standard Time\r\n"
      "BEGIN:STANDARD\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:-0700\r\nTZOFFSETTO:-0800\r\n"
      "RRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=11\r\nEND:STANDARD\r\n"
      "BEGIN:DAYLIGHT\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:-0800\r\nTZOFFSETTO:-0700\r\n"
      "RRULE:FREQ=YEARLY;BYDAY=2SU;BYMONTH=3\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
  const std::string events =
      "BEGIN:VEVENT\r\nUID:a@x\r\nSUMMARY:Pacific\r\nDTSTART;TZID=Pacific Standard "
      "Time:20260310T090000\r\n"
      "END:VEVENT\r\n"
      "BEGIN:VEVENT\r\nUID:b@x\r\nSUMMARY:Europe\r\nDTSTART;TZID=W. Europe Standard "
      "Time:20260310T090000\r\n"
      "END:VEVENT\r\n";
  for (const std::string& body : {events, vtimezone + events}) {
    const auto result = import(body, "UTC", {2026, 3, 1, 0, 0, 0});
    EXPECT_TRUE(result.skipped.empty()) << result.skipped.front().reason;
    EXPECT_EQ(starts(result),
              (std::vector<std::string>{"2026-03-10 08:00 Europe", "2026-03-10 16:00 Pacific"}));
  }
}

TEST(IcalImport, LocalTimesAroundClockChangesFollowTheRules) {
  // Berlin goes from 02:00 to 03:00 on 29 March 2026 and from 03:00 back to
  // 02:00 on 25 October 2026. A skipped time is read with the offset before
  // the jump; a time passed twice is the first of the two.
  struct Case {
    const char* start;
    const char* in_utc;
    const char* in_berlin;
  };
  const Case cases[] = {
      {"20260329T023000", "2026-03-29 01:30", "2026-03-29 03:30"},
      {"20260329T015900", "2026-03-29 00:59", "2026-03-29 01:59"},
      {"20260329T030000", "2026-03-29 01:00", "2026-03-29 03:00"},
      {"20261025T023000", "2026-10-25 00:30", "2026-10-25 02:30"},
      {"20261025T030000", "2026-10-25 02:00", "2026-10-25 03:00"},
  };
  for (const Case& c : cases) {
    const std::string body =
        "BEGIN:VEVENT\r\nUID:c@x\r\nSUMMARY:Change\r\nDTSTART;TZID=Europe/Berlin:" +
        std::string(c.start) + "\r\nDURATION:PT1H\r\nEND:VEVENT\r\n";
    const auto utc = import(body, "UTC", {2026, 3, 1, 0, 0, 0}, 300);
    ASSERT_EQ(utc.instances.size(), 1u) << c.start;
    EXPECT_EQ(moment(utc.instances[0].appointment.start), c.in_utc) << c.start;
    // A floating time on a Berlin phone is read by the same rules.
    const std::string floating =
        "BEGIN:VEVENT\r\nUID:f@x\r\nSUMMARY:Change\r\nDTSTART:" + std::string(c.start) +
        "\r\nDURATION:PT1H\r\nEND:VEVENT\r\n";
    const auto berlin = import(floating, "Europe/Berlin", {2026, 3, 1, 0, 0, 0}, 300);
    ASSERT_EQ(berlin.instances.size(), 1u) << c.start;
    EXPECT_EQ(moment(berlin.instances[0].appointment.start), c.in_berlin) << c.start;
  }
}

TEST(IcalImport, PlaceAndTheFirstAlarmBeforeTheStart) {
  struct Case {
    const char* alarm;  // VALARM lines, or ""
    std::optional<uint16_t> minutes;
    bool warned;
  };
  const Case cases[] = {
      {"", std::nullopt, false},
      {"TRIGGER:-PT15M\r\n", 15, false},
      {"TRIGGER:PT0S\r\n", 0, false},
      {"TRIGGER:-PT90S\r\n", 2, false},  // rounded so that it rings no later
      {"TRIGGER;RELATED=END:-PT90M\r\n", 30, false},
      {"TRIGGER;VALUE=DATE-TIME:20260310T080000Z\r\n", 60, false},
      // A sign inside the duration, as some programs write it, is read as
      // the sign of the duration.
      {"TRIGGER;RELATED=START:PT-2H\r\n", 120, false},
      {"TRIGGER;RELATED=END:PT-90M\r\n", 30, false},
      {"TRIGGER:PT5M\r\n", std::nullopt, true},
      {"TRIGGER:-P60D\r\n", std::nullopt, true},
  };
  for (const Case& c : cases) {
    std::string valarm;
    if (*c.alarm != '\0')
      valarm = "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\n" + std::string(c.alarm) +
               "END:VALARM\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:y\r\nTRIGGER:-"
               "PT1M\r\nEND:VALARM\r\n";
    const auto result = import(
        "BEGIN:VEVENT\r\nUID:a@x\r\nSUMMARY:Review\r\nLOCATION:Room "
        "4\r\nDTSTART:20260310T090000Z\r\n"
        "DTEND:20260310T100000Z\r\n" +
            valarm + "END:VEVENT\r\n",
        "UTC", {2026, 3, 1, 0, 0, 0});
    ASSERT_EQ(result.instances.size(), 1u) << c.alarm;
    EXPECT_EQ(result.instances[0].appointment.place, "Room 4");
    EXPECT_EQ(result.instances[0].appointment.alarm_minutes, c.minutes) << c.alarm;
    EXPECT_EQ(result.warnings.size(), c.warned ? 1u : 0u) << c.alarm;
  }
}

TEST(IcalImport, CountsOnlyWhatFallsInTheWindow) {
  const auto result = import(
      // 10 weekly instances from 2 March; the window holds 9, 16 and 23 March.
      // Of the five exclusions only 16 March is in the window.
      "BEGIN:VEVENT\r\nUID:w@x\r\nSUMMARY:Weekly\r\nDTSTART:20260302T090000Z\r\nRRULE:FREQ=WEEKLY;"
      "COUNT=10\r\n"
      "EXDATE:20260302T090000Z,20260316T090000Z,20260330T090000Z\r\nEXDATE:20260406T090000Z\r\n"
      "EXDATE:20260413T090000Z\r\nEND:VEVENT\r\n"
      // A cancelled instance in the window and one outside it.
      "BEGIN:VEVENT\r\nUID:w@x\r\nRECURRENCE-ID:20260323T090000Z\r\nSTATUS:CANCELLED\r\nSUMMARY:"
      "Weekly\r\n"
      "DTSTART:20260323T090000Z\r\nEND:VEVENT\r\n"
      "BEGIN:VEVENT\r\nUID:w@x\r\nRECURRENCE-ID:20260420T090000Z\r\nSTATUS:CANCELLED\r\nSUMMARY:"
      "Weekly\r\n"
      "DTSTART:20260420T090000Z\r\nEND:VEVENT\r\n"
      // Outside the window, and no start at all.
      "BEGIN:VEVENT\r\nUID:old@x\r\nSUMMARY:Old\r\nDTSTART:20250101T090000Z\r\nEND:VEVENT\r\n"
      "BEGIN:VEVENT\r\nUID:none@x\r\nSUMMARY:No start\r\nEND:VEVENT\r\n",
      "UTC", {2026, 3, 8, 0, 0, 0}, 21);
  EXPECT_EQ(starts(result), (std::vector<std::string>{"2026-03-09 09:00 Weekly"}));
  EXPECT_EQ(result.events, 5);
  EXPECT_EQ(result.excluded, 1);
  EXPECT_EQ(result.cancelled, 1);
  EXPECT_EQ(result.outside_window, 2);  // the cancelled one of 20 April, and Old
  ASSERT_EQ(result.skipped.size(), 1u);
  EXPECT_EQ(result.skipped[0].line, 32);
  EXPECT_EQ(result.skipped[0].summary, "No start");
  EXPECT_EQ(result.skipped[0].reason, "no DTSTART");
  // The series was read whole; the event without a start was not.
  EXPECT_EQ(result.complete_uids, (std::set<std::string>{"old@x", "w@x"}));
}

TEST(IcalImport, AnEventWithASkippedPartIsNotReadWhole) {
  const auto result = import(
      "BEGIN:VEVENT\r\nUID:s@x\r\nSUMMARY:Series\r\nDTSTART:20260302T090000Z\r\nRRULE:FREQ=DAILY;"
      "COUNT=3\r\n"
      "END:VEVENT\r\n"
      "BEGIN:VEVENT\r\nUID:s@x\r\nRECURRENCE-ID:20260303T090000Z\r\nSUMMARY:Series\r\n"
      "DTSTART:20260303T100000Z\r\nDTEND:20260303T090000Z\r\nEND:VEVENT\r\n",
      "UTC", {2026, 3, 1, 0, 0, 0});
  // The override that cannot be read replaces nothing: the series keeps the
  // instance it names.
  EXPECT_EQ(starts(result),
            (std::vector<std::string>{"2026-03-02 09:00 Series", "2026-03-03 09:00 Series",
                                      "2026-03-04 09:00 Series"}));
  ASSERT_EQ(result.skipped.size(), 1u);
  EXPECT_EQ(result.skipped[0].reason, "ends before it starts");
  EXPECT_TRUE(result.complete_uids.empty());
}

TEST(IcalImport, InstancesAreNamedByTheirOriginalStartInTheSeriesType) {
  const auto result = import(
      "BEGIN:VEVENT\r\nUID:t@x\r\nSUMMARY:Timed\r\nDTSTART;TZID=America/"
      "New_York:20260302T100000\r\n"
      "RRULE:FREQ=DAILY;COUNT=2\r\nEND:VEVENT\r\n"
      "BEGIN:VEVENT\r\nUID:t@x\r\nRECURRENCE-ID;TZID=America/"
      "New_York:20260303T100000\r\nSUMMARY:Timed\r\n"
      "DTSTART;TZID=America/New_York:20260303T120000\r\nEND:VEVENT\r\n"
      "BEGIN:VEVENT\r\nSUMMARY:No UID\r\nDTSTART:20260304T100000Z\r\nEND:VEVENT\r\n",
      "UTC", {2026, 3, 1, 0, 0, 0});
  ASSERT_EQ(result.instances.size(), 3u);
  EXPECT_EQ(result.instances[0].identity.instance, "20260302T150000Z");
  EXPECT_EQ(result.instances[1].identity.instance,
            "20260303T150000Z");  // moved to 17:00, named 15:00
  EXPECT_EQ(moment(result.instances[1].appointment.start), "2026-03-03 17:00");
  // An event without a UID is known by its start and summary.
  EXPECT_EQ(result.instances[2].identity.uid, "no UID: 20260304T100000Z No UID");
}

}  // namespace

TEST(IcalImport, ZoneNamesOfWindowsAndOtherProgramsAreTheirZones) {
  // Without a VTIMEZONE; the phone is on UTC. New York is UTC-5 in January
  // and UTC-4 in July, Berlin UTC+1 in January.
  struct Case {
    const char* tzid;
    const char* start;
    const char* expected;
  };
  const Case cases[] = {
      {"(UTC-05:00) Eastern Time (US & Canada)", "20260115T090000", "2026-01-15 14:00"},
      {"(UTC-05:00) Eastern Time (US & Canada)", "20260715T090000", "2026-07-15 13:00"},
      {"(UTC+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna", "20260715T090000",
       "2026-07-15 07:00"},
      {"Amsterdam, Belgrade, Berlin, ...", "20260115T090000", "2026-01-15 08:00"},
      {"(UTC+05:30) Chennai, Kolkata, Mumbai, New Delhi", "20260115T090000", "2026-01-15 03:30"},
      {"(GMT +01:00)", "20260715T090000", "2026-07-15 08:00"},
      {"UTC+01", "20260115T090000", "2026-01-15 08:00"},
      {"GMT-05:00", "20260715T090000", "2026-07-15 14:00"},
      {"US-Eastern", "20260715T090000", "2026-07-15 13:00"},
      {"europe/berlin", "20260715T090000", "2026-07-15 07:00"},
      {"GMT Standard Time", "20260715T090000", "2026-07-15 08:00"},
  };
  for (const Case& c : cases) {
    const auto result = import(std::string("BEGIN:VEVENT\r\nUID:z@x\r\nSUMMARY:Call\r\nDTSTART;TZID=\"") +
                                   c.tzid + "\":" + c.start + "\r\nEND:VEVENT\r\n",
                               "UTC", {2026, 1, 1, 0, 0, 0}, 365);
    EXPECT_TRUE(result.warnings.empty() && result.skipped.empty()) << c.tzid;
    EXPECT_EQ(starts(result), std::vector<std::string>{std::string(c.expected) + " Call"})
        << c.tzid;
  }
}

TEST(IcalImport, AZoneNameNothingKnowsIsThePhonesTimeWithOneWarning) {
  const auto result = import(
      "BEGIN:VEVENT\r\nUID:a@x\r\nSUMMARY:A\r\nDTSTART;TZID=Mars Base:20260115T090000\r\n"
      "END:VEVENT\r\n"
      "BEGIN:VEVENT\r\nUID:b@x\r\nSUMMARY:B\r\nDTSTART;TZID=Mars Base:20260116T090000\r\n"
      "DTEND;TZID=Mars Base:20260116T100000\r\nEND:VEVENT\r\n",
      "Asia/Tokyo", {2026, 1, 1, 0, 0, 0});
  EXPECT_TRUE(result.skipped.empty());
  EXPECT_EQ(starts(result), (std::vector<std::string>{"2026-01-15 09:00 A", "2026-01-16 09:00 B"}));
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_NE(result.warnings[0].reason.find("\"Mars Base\""), std::string::npos);
}

TEST(IcalImport, ARuleThatCannotBeReadLeavesTheFirstInstanceWithAWarning) {
  // DTSTART is always the first instance (RFC 5545 3.8.5.3); a rule that
  // gives nothing more is no reason to lose it, and one that cannot be read
  // is named.
  struct Case {
    const char* rule;
    bool warned;
  };
  const Case cases[] = {
      {"FREQ=FORTNIGHTLY", true},
      {"COUNT=3", true},
      {"FREQ=WEEKLY;INTERVAL=0", true},
      {"FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30", false},
  };
  for (const Case& c : cases) {
    const auto result = import(std::string("BEGIN:VEVENT\r\nUID:r@x\r\nSUMMARY:Team\r\n"
                                           "DTSTART:20260105T090000Z\r\nRRULE:") +
                                   c.rule + "\r\nEND:VEVENT\r\n",
                               "UTC", {2026, 1, 1, 0, 0, 0}, 60);
    EXPECT_TRUE(result.skipped.empty()) << c.rule;
    EXPECT_EQ(starts(result), std::vector<std::string>{"2026-01-05 09:00 Team"}) << c.rule;
    ASSERT_EQ(result.warnings.size(), c.warned ? 1u : 0u) << c.rule;
    if (c.warned) {
      EXPECT_NE(result.warnings[0].reason.find(c.rule), std::string::npos)
          << result.warnings[0].reason;
    }
  }
}

Result import_raw(const std::string& text) {
  Options options;
  options.zone = "UTC";
  options.from = {2026, 1, 1, 0, 0, 0};
  options.days = 30;
  return import_text(text, options);
}

std::string failure_of(const std::string& text) {
  try {
    import_raw(text);
  } catch (const std::exception& error) {
    return error.what();
  }
  return "(imported)";
}

const std::string head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//zefo tests//EN\r\n";
std::string event(const std::string& uid, const std::string& lines = "") {
  return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:" + uid + "\r\nDTSTART:20260105T090000Z\r\n" +
         lines + "END:VEVENT\r\n";
}

TEST(IcalImport, DamagedFilesAreNamedForWhatIsWrong) {
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"shopping list\n", "no VCALENDAR found (line 1 is \"shopping list\""},
      {"", "no VCALENDAR found"},
      {" BEGIN:VCALENDAR\r\n VERSION:2.0\r\n END:VCALENDAR\r\n",
       "line 1 begins with a space, which continues the line before it"},
      {std::string(65u << 20, 'x'), "calendars of more than 64 MiB are not read"},
  };
  for (const Case& c : cases) {
    const std::string message = failure_of(c.text);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

TEST(IcalImport, WhatADamagedFileStillHoldsIsReadWithAWarning) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> starts;
    std::vector<std::string> warnings;  // "line: start of the reason"
    std::vector<std::string> skipped;
  };
  const std::string huge(2u << 20, 'x');
  const Case cases[] = {
      {"a file cut short inside an event", head + event("a") + "BEGIN:VEVENT\r\nUID:b\r\nDTST",
       {"2026-01-05 09:00 a"},
       {"11: the file ends before END:VCALENDAR"},
       {"9: the file ends before its END:VEVENT"}},
      {"bytes that are not UTF-8, once per file",
       head + event("M\xfcller") + event("Gr\xfc\xdf" "e") + "END:VCALENDAR\r\n",
       {"2026-01-05 09:00 Gr\xc3\xbc\xc3\x9f" "e", "2026-01-05 09:00 M\xc3\xbcller"},
       {"5: bytes that are not UTF-8"},
       {}},
      {"a VEVENT inside a VEVENT, and a later event keeps its line",
       head + event("outer", event("inner")) + event("later") + "END:VCALENDAR\r\n",
       {"2026-01-05 09:00 later", "2026-01-05 09:00 outer"},
       {"8: a VEVENT inside a VEVENT is not read"},
       {}},
      {"a VCALENDAR inside a VCALENDAR",
       head + head + event("inner") + "END:VCALENDAR\r\n" + event("outer") + "END:VCALENDAR\r\n",
       {"2026-01-05 09:00 outer"},
       {"4: a VCALENDAR inside a VCALENDAR is not read"},
       {}},
      {"an END that closes nothing",
       head + "END:VEVENT\r\n" + event("a") + "END:VCALENDAR\r\n",
       {"2026-01-05 09:00 a"},
       {"4: END:VEVENT does not close the component begun before it"},
       {}},
      {"a BEGIN without a component's name, and the file cut short after it",
       head + event("a") + "BEGIN\r\n",
       {"2026-01-05 09:00 a"},
       {"9: \"BEGIN\" names no component", "9: the file ends before END:VCALENDAR"},
       {}},
      {"BEGIN and END with parameters or odd names",
       head + "BEGIN;X=1:VEVENT\r\nEND: VEVENT\r\n" + event("a") + "BEGIN:V EVENT\r\nEND:\r\n" +
           "END:VCALENDAR\r\n",
       {"2026-01-05 09:00 a"},
       {"4: \"BEGIN;X=1:VEVENT\" names no component", "5: END:VEVENT does not close"},
       {}},
      {"a line without a ':', named once per file",
       head + event("a", "SUMMARY=x\r\nLOCATION\r\n") + "END:VCALENDAR\r\n",
       {"2026-01-05 09:00 a"},
       {"8: \"SUMMARY=x\" has no ':' before a value; left out"},
       {}},
      {"DTSTART given twice: the first is read, and said",
       head + event("a", "DTSTART:20260106T090000Z\r\n") + "END:VCALENDAR\r\n",
       {"2026-01-05 09:00 a"},
       {"4: DTSTART is given more than once; the first is read"},
       {}},
      {"a content line longer than 1 MiB",
       head + event("long", "DESCRIPTION:" + huge + "\r\n") + "END:VCALENDAR\r\n",
       {"2026-01-05 09:00 long"},
       {"8: a content line of more than 1 MiB; left out"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The parser's own complaints stay out of standard error: what is
    // wrong is in the warnings.
    testing::internal::CaptureStderr();
    const Result result = import_raw(c.text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(starts(result), c.starts);
    auto listed = [](const std::vector<zefo::tool::ical::Problem>& problems,
                     const std::vector<std::string>& expected) {
      std::vector<std::string> out;
      for (std::size_t i = 0; i < problems.size(); ++i) {
        const std::string line = std::to_string(problems[i].line) + ": " + problems[i].reason;
        out.push_back(i < expected.size() ? line.substr(0, expected[i].size()) : line);
      }
      return out;
    };
    EXPECT_EQ(listed(result.warnings, c.warnings), c.warnings);
    EXPECT_EQ(listed(result.skipped, c.skipped), c.skipped);
  }
}

TEST(IcalImport, ProblemsAreCutToAReadableLength) {
  // An event crossing into the year after the last one an entry holds is
  // cut there; a skipped event's report does not repeat its megabyte of
  // summary.
  const auto result = import(
      "BEGIN:VEVENT\r\nUID:late@x\r\nSUMMARY:New Year\r\nDTSTART:20471231T220000Z\r\n"
      "DTEND:20480101T020000Z\r\nEND:VEVENT\r\n"
      "BEGIN:VEVENT\r\nUID:long@x\r\nSUMMARY:" +
          std::string(500000, 's') + "\r\nDTSTART:20471230T220000Z\r\nEND:VEVENT\r\n",
      "UTC", {2047, 12, 20, 0, 0, 0});
  ASSERT_EQ(result.instances.size(), 1u);
  EXPECT_EQ(moment(result.instances[0].appointment.end), "2047-12-31 23:59");
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_NE(result.warnings[0].reason.find("ends after 2047"), std::string::npos);
  ASSERT_EQ(result.skipped.size(), 1u);
  EXPECT_LE(result.skipped[0].summary.size(), 80u);
}

// Events every second since 2010, each counted out far before the window:
// minutes of expansion that give nothing.
std::string busy_calendar(int events) {
  std::string body;
  for (int i = 0; i < events; ++i)
    body += "BEGIN:VEVENT\r\nUID:busy" + std::to_string(i) +
            "\r\nDTSTART:20100301T000000Z\r\nRRULE:FREQ=SECONDLY;COUNT=100000\r\n"
            "SUMMARY:busy\r\nEND:VEVENT\r\n";
  return calendar(body);
}

TEST(IcalImport, TheCheckpointIsAskedThroughoutAndEndsTheImport) {
  struct Stop {};
  Options options;
  options.zone = "UTC";
  options.from = {2026, 3, 1, 0, 0, 0};
  // Asked many times within a single event's expansion, not just between
  // events, and what it throws ends the import at once.
  int asked = 0;
  options.checkpoint = [&] {
    if (++asked == 20) throw Stop{};
  };
  EXPECT_THROW(import_text(busy_calendar(1), options), Stop);
  EXPECT_EQ(asked, 20);
}

TEST(IcalImport, ACalendarOfFarMoreAppointmentsThanAStoreHoldsIsRefused) {
  // Three events a minute for a month: no store takes them, and keeping them
  // all would only fill the memory (a thousand such events would fill any).
  std::string body;
  for (const char* uid : {"a", "b", "c"})
    body += std::string("BEGIN:VEVENT\r\nUID:") + uid +
            "\r\nDTSTART:20260301T000000Z\r\nRRULE:FREQ=MINUTELY\r\nEND:VEVENT\r\n";
  try {
    import(body, "UTC", {2026, 3, 1, 0, 0, 0}, 30);
    ADD_FAILURE() << "imported";
  } catch (const std::exception& error) {
    EXPECT_NE(std::string(error.what()).find("more than 100000 appointments in the window (by line 14)"),
              std::string::npos)
        << error.what();
  }
}

TEST(IcalImport, ThePhonesZoneIsTZAsTheCLibraryReadsIt) {
  // Every form of TZ the C library takes gives the phone the wall clock the
  // C library shows, in winter and in summer.
  const char* saved = std::getenv("TZ");
  const std::string before = saved != nullptr ? saved : "";
  for (const char* tz :
       {"JST-9", "<+0530>-5:30", "CET-1CEST,M3.5.0,M10.5.0/3", "/usr/share/zoneinfo/Europe/Berlin",
        ":/usr/share/zoneinfo/America/New_York", ":Australia/Sydney", ":/etc/localtime",
        "Europe/Lisbon"}) {
    ::setenv("TZ", tz, 1);
    ::tzset();
    const std::string zone = zefo::tool::ical::local_zone_name();
    for (const char* start : {"20260115T120000Z", "20260715T120000Z"}) {
      const auto result = import(std::string("BEGIN:VEVENT\r\nUID:t@x\r\nSUMMARY:Noon UTC\r\n"
                                             "DTSTART:") +
                                     start + "\r\nEND:VEVENT\r\n",
                                 zone, {2026, 1, 1, 0, 0, 0}, 365);
      std::tm utc{};
      ::strptime(start, "%Y%m%dT%H%M%SZ", &utc);
      const time_t moment = ::timegm(&utc);
      std::tm local{};
      ::localtime_r(&moment, &local);
      char expected[32];
      std::strftime(expected, sizeof expected, "%Y-%m-%d %H:%M Noon UTC", &local);
      EXPECT_EQ(starts(result), std::vector<std::string>{expected}) << tz << " as " << zone;
    }
  }
  if (saved != nullptr)
    ::setenv("TZ", before.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}
