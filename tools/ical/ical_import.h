// iCalendar files as organizer appointments: a pure function of the text,
// so the command and a fuzz target call the same thing. The only file that
// talks to the iCalendar library is ical_import.cpp.
//
// VEVENTs with DTSTART and DTEND or DURATION (or neither: a moment, or one
// day for an all-day event); TZID with the file's VTIMEZONE (or, for times
// before its first observance, the system's zone of that name), a zone name
// the system knows, a Windows zone or display name, another spelling of a
// database name or a fixed offset (windows_zones.h), converted to the phone's
// zone; a TZID nothing knows is read as the phone's time, with a warning; UTC
// and floating times (floating ones are read in the series' zone, or the
// phone's); a local time that a clock change skips is read with the offset
// before the change; days of a DURATION are nominal (RFC 5545 3.3.6); RRULE
// (a UTC UNTIL bounds it as a moment), RDATE and EXDATE expanded over a
// window; RECURRENCE-ID instances replacing the instance they name (an
// all-day series' by the date written), with RANGE=THISANDFUTURE also every
// later one; SUMMARY as the text, LOCATION as the place, the first VALARM as
// the alarm (an absolute one on the instances it precedes); CATEGORIES
// mapped to type codes. Of events with one UID and RECURRENCE-ID the one
// with the highest SEQUENCE is read. A damaged file is read as far as it
// goes, with a warning per kind of damage (content_lines.h).
//
// Every instance carries its identity (the event's UID and the instance's
// original start), so that an import can find what an earlier one wrote.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/date_time.h"
#include "host/organizer/codec.h"
#include "host/organizer/store.h"

namespace zefo::tool::ical {

struct Options {
  std::string zone;          // the phone's zone, an Olson name ("Europe/Berlin", "UTC")
  base::DateTime from;       // the window starts at this day's 00:00 in the phone's zone
  int days = 30;             // and lasts this many days
  uint8_t default_type = 1;  // for an event whose categories map to no type
  // Called every so often while the calendar is read and its recurrences
  // expanded (a hostile file can keep the expansion busy for minutes): an
  // exception it throws ends the import there and leaves import_text, so a
  // caller can cancel it or give it a deadline. Nothing: runs to the end.
  std::function<void()> checkpoint;
};

// One appointment of the window and the event instance it comes from.
struct Instance {
  host::organizer::Appointment appointment;
  host::organizer::EntryIdentity identity;
};

// An event left out (skipped) or imported with something dropped (a warning).
struct Problem {
  int line = 0;         // of its BEGIN:VEVENT
  std::string summary;  // its SUMMARY, as text
  std::string reason;
  // About the file (damage, an event cut off before its SUMMARY was read)
  // rather than an event read: there is no summary to show.
  bool about_file = false;
};

struct Result {
  std::vector<Instance> instances;  // the window's appointments, in start order
  // UIDs of the events read whole: every one of their instances in the
  // window is in `instances`, so an entry an earlier import made for one of
  // them and that lies in the window but is not among them is gone.
  std::set<std::string> complete_uids;
  std::vector<Problem> skipped;
  std::vector<Problem> warnings;
  int events = 0;          // VEVENTs read
  int outside_window = 0;  // of them, read but with no instance in the window
  int cancelled = 0;       // instances in the window of cancelled events
  int excluded = 0;        // instances in the window an EXDATE removes
};

// Throws Failure when the text holds no calendar or the zone is unknown;
// problems with single events are reported in `skipped` and `warnings`.
Result import_text(std::string_view text, const Options& options);

// The host's own zone, as a name import_text takes: TZ in any form the C
// library reads (a name, ":name", a zone file's path, a POSIX rule such as
// "JST-9", which becomes the database zone with the same offsets or a fixed
// offset), else the system's setting, else UTC.
std::string local_zone_name();

}  // namespace zefo::tool::ical
