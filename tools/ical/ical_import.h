// iCalendar files as organizer appointments: a pure function of the text,
// so the command and a fuzz target call the same thing. The only file that
// talks to the iCalendar library is ical_import.cpp.
//
// VEVENTs with DTSTART and DTEND or DURATION (or neither: a moment, or one
// day for an all-day event); TZID with the file's VTIMEZONE or a zone name
// the system knows, converted to the phone's zone; UTC and floating times
// (floating ones are read in the phone's zone); RRULE, RDATE and EXDATE
// expanded over a window; RECURRENCE-ID instances replacing the instance they
// name; SUMMARY as the text; CATEGORIES mapped to type codes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/organizer/store.h"
#include "host/runtime/clock.h"

namespace zefo::tool::ical {

struct Options {
  std::string zone;          // the phone's zone, an Olson name ("Europe/Berlin", "UTC")
  host::DateTime from;       // the window starts at this day's 00:00 in the phone's zone
  int days = 30;             // and lasts this many days
  uint8_t default_type = 1;  // for an event whose categories map to no type
};

struct Skipped {
  std::string event;   // "line 12 \"Standup\""
  std::string reason;
};

struct Result {
  std::vector<host::organizer::Appointment> appointments;  // in start order
  std::vector<Skipped> skipped;
  int events = 0;               // VEVENTs read
  int outside_window = 0;       // events with no occurrence in the window
  int excluded = 0;             // occurrences removed by EXDATE or replaced by RECURRENCE-ID
};

// Throws Failure when the text holds no calendar or the zone is unknown;
// problems with single events are reported in `skipped`.
Result import_text(std::string_view text, const Options& options);

// The host's own zone name: $TZ, /etc/timezone, /etc/localtime's link, or UTC.
std::string local_zone_name();

}  // namespace zefo::tool::ical
