#!/usr/bin/python3
"""Every fixture calendar of the project, imported by `zefo organizer import`
in three zones (east of UTC, west of UTC, southern), held entry by entry
against two independent engines expanding the same file over the same
window: Debian's python3-recurring-ical-events (with python3-icalendar), and
ical.js from npm (pinned by the lockfile in tests/tools/ical-engine, run by
its expand.mjs under node).

Each stored entry's start, end, all-day flag and text must be one the engine
gives, and each of the engine's instances must be stored. The differences
that are choices of ours, or faults of an engine, are listed per engine with
their reasons; any other difference fails, and so does a listed one that no
longer occurs. A missing engine (python module, node, npm or the package) is
a failure, never a skip.

Usage: ical_reference.py ZEFO_BINARY DATA_DIR ENGINE_WORK_DIR
  ENGINE_WORK_DIR is where ical.js is installed (npm ci, once per lockfile).
"""
import datetime
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
from collections import Counter

try:
    import icalendar
    import pytz
    import recurring_ical_events
except ImportError as error:  # a missing engine is a failure, never a skip
    sys.exit(f"ical_reference: {error}; install python3-recurring-ical-events "
             "(scripts/install-deps does)")

ZONES = ["Europe/Berlin", "America/New_York", "Australia/Sydney"]

# The windows of each file: their first day and length. Files not named here
# get the year from the first of the month of their earliest DTSTART.
WINDOWS = {
    "weekly_dst.ics": ("2026-03-01", 90),
    "recur_instances.ics": ("2012-10-01", 366),
    "rfc5545/vtimezone_late.ics": ("2018-01-01", 365),
    "rfc5545/allday_utc_recurrence_id.ics": ("2024-06-01", 366),
    "rfc5545/long_running.ics": ("2026-06-02", 1),
    "exports/holidays.ics": ("2024-02-01", 731),  # a leap year and a common one
    # a floating daily series from 1996 and a zoned weekly one from 2012
    "thirdparty/america_new_york.ics": ("2014-08-01", 61),
    "thirdparty/recurrence.ics": [("1996-04-01", 120), ("2012-03-01", 150)],
}

# Files the engines are not given, and why.
SKIPPED = {
    "rfc5545/long_running.ics": "an hourly series since 2010: the engine steps through every "
                                "instance since then, which takes seconds per zone; "
                                "ical_rfc5545_test checks the window",
}

# Files an engine cannot read, and why: they are held against the other
# engine alone, and one the engine reads again fails the test.
UNREADABLE = {
    ("recurring-ical-events", "thirdparty/america_new_york.ics"):
        "its VTIMEZONE's rules end with a UTC UNTIL (RFC 5545 3.3.10 asks for one there), which "
        "python3-dateutil refuses for a start it has already placed in a zone",
    ("ical.js", "thirdparty/multiple.ics"):
        "its lines are folded across empty lines; ical.js stops at the first (the import, as "
        "recurring-ical-events, leaves out an empty line: it holds no property)",
    ("ical.js", "thirdparty/timezone_rdate.ics"):
        "its event has a line \"SUMMARY=testevent\" without a colon; ical.js stops at it (the "
        "import, as recurring-ical-events, leaves the line out and reads the rest)",
}

# Differences that are documented choices: (file, zone, "zefo" or "engine"
# for the side that has the entry, start, end, text) and why.
NOMINAL_DAY = ("RFC 5545 3.3.6: a DURATION of days is nominal, so across a clock change the "
               "end keeps the start's wall-clock time; the engine adds 24 hours")
THIS_AND_FUTURE = ("RFC 5545 3.8.4.4: RECURRENCE-ID;RANGE=THISANDFUTURE changes every later "
                   "instance too; the engine changes only the one it names")
REVISION = ("RFC 5545 3.8.7.4: of two series with one UID the one with the higher SEQUENCE is the "
            "current revision; the engine keeps both")
SKIPPED_TIME = ("RFC 5545 3.3.10: a wall time the clocks skip is ignored and not counted, so COUNT=5 "
                "gives 00:00, 01:00, 03:00, 04:00 and 05:00; the engine reads 02:00 as 03:00 and "
                "keeps 03:00 twice")
KNOWN = [
    ("rfc5545/hourly_count_spring.ics", "Europe/Berlin", "zefo", "2025-03-30 05:00", "2025-03-30 05:30", "Reading", SKIPPED_TIME),
    ("rfc5545/hourly_count_spring.ics", "Europe/Berlin", "engine", "2025-03-30 03:00", "2025-03-30 03:30", "Reading", SKIPPED_TIME),
    ("rfc5545/hourly_count_spring.ics", "America/New_York", "zefo", "2025-03-29 23:00", "2025-03-29 23:30", "Reading", SKIPPED_TIME),
    ("rfc5545/hourly_count_spring.ics", "America/New_York", "engine", "2025-03-29 21:00", "2025-03-29 21:30", "Reading", SKIPPED_TIME),
    ("rfc5545/hourly_count_spring.ics", "Australia/Sydney", "zefo", "2025-03-30 14:00", "2025-03-30 14:30", "Reading", SKIPPED_TIME),
    ("rfc5545/hourly_count_spring.ics", "Australia/Sydney", "engine", "2025-03-30 12:00", "2025-03-30 12:30", "Reading", SKIPPED_TIME),
    ("rfc5545/sequence_master.ics", "Europe/Berlin", "engine", "2025-06-02 18:00", "2025-06-02 19:00", "Yoga", REVISION),
    ("rfc5545/sequence_master.ics", "Europe/Berlin", "engine", "2025-06-03 18:00", "2025-06-03 19:00", "Yoga", REVISION),
    ("rfc5545/sequence_master.ics", "America/New_York", "engine", "2025-06-02 12:00", "2025-06-02 13:00", "Yoga", REVISION),
    ("rfc5545/sequence_master.ics", "America/New_York", "engine", "2025-06-03 12:00", "2025-06-03 13:00", "Yoga", REVISION),
    ("rfc5545/sequence_master.ics", "Australia/Sydney", "engine", "2025-06-03 02:00", "2025-06-03 03:00", "Yoga", REVISION),
    ("rfc5545/sequence_master.ics", "Australia/Sydney", "engine", "2025-06-04 02:00", "2025-06-04 03:00", "Yoga", REVISION),
    ("rfc5545/duration_days.ics", "Europe/Berlin", "zefo", "2025-03-29 10:00", "2025-03-30 10:00", "Trip", NOMINAL_DAY),
    ("rfc5545/duration_days.ics", "Europe/Berlin", "engine", "2025-03-29 10:00", "2025-03-30 11:00", "Trip", NOMINAL_DAY),
    ("rfc5545/duration_days.ics", "America/New_York", "zefo", "2025-03-29 05:00", "2025-03-30 04:00", "Trip", NOMINAL_DAY),
    ("rfc5545/duration_days.ics", "America/New_York", "engine", "2025-03-29 05:00", "2025-03-30 05:00", "Trip", NOMINAL_DAY),
    ("rfc5545/duration_days.ics", "Australia/Sydney", "zefo", "2025-03-29 20:00", "2025-03-30 19:00", "Trip", NOMINAL_DAY),
    ("rfc5545/duration_days.ics", "Australia/Sydney", "engine", "2025-03-29 20:00", "2025-03-30 20:00", "Trip", NOMINAL_DAY),
    ("caldav_thisandfuture.ics", "Europe/Berlin", "zefo", "2006-01-06 02:00", "2006-01-06 03:00", "event 7 changed", THIS_AND_FUTURE),
    ("caldav_thisandfuture.ics", "Europe/Berlin", "zefo", "2006-01-07 02:00", "2006-01-07 03:00", "event 7 changed", THIS_AND_FUTURE),
    ("caldav_thisandfuture.ics", "Europe/Berlin", "engine", "2006-01-06 00:00", "2006-01-06 01:00", "event 7", THIS_AND_FUTURE),
    ("caldav_thisandfuture.ics", "Europe/Berlin", "engine", "2006-01-07 00:00", "2006-01-07 01:00", "event 7", THIS_AND_FUTURE),
    ("caldav_thisandfuture.ics", "America/New_York", "zefo", "2006-01-05 20:00", "2006-01-05 21:00", "event 7 changed", THIS_AND_FUTURE),
    ("caldav_thisandfuture.ics", "America/New_York", "zefo", "2006-01-06 20:00", "2006-01-06 21:00", "event 7 changed", THIS_AND_FUTURE),
    ("caldav_thisandfuture.ics", "America/New_York", "engine", "2006-01-05 18:00", "2006-01-05 19:00", "event 7", THIS_AND_FUTURE),
    ("caldav_thisandfuture.ics", "America/New_York", "engine", "2006-01-06 18:00", "2006-01-06 19:00", "event 7", THIS_AND_FUTURE),
    ("caldav_thisandfuture.ics", "Australia/Sydney", "zefo", "2006-01-06 12:00", "2006-01-06 13:00", "event 7 changed", THIS_AND_FUTURE),
    ("caldav_thisandfuture.ics", "Australia/Sydney", "zefo", "2006-01-07 12:00", "2006-01-07 13:00", "event 7 changed", THIS_AND_FUTURE),
    ("caldav_thisandfuture.ics", "Australia/Sydney", "engine", "2006-01-06 10:00", "2006-01-06 11:00", "event 7", THIS_AND_FUTURE),
    ("caldav_thisandfuture.ics", "Australia/Sydney", "engine", "2006-01-07 10:00", "2006-01-07 11:00", "event 7", THIS_AND_FUTURE),
    ("rfc5545/thisandfuture.ics", "Europe/Berlin", "zefo", "2025-06-05 14:00", "2025-06-05 14:30", "Standup (afternoon)", THIS_AND_FUTURE),
    ("rfc5545/thisandfuture.ics", "Europe/Berlin", "zefo", "2025-06-06 14:00", "2025-06-06 14:30", "Standup (afternoon)", THIS_AND_FUTURE),
    ("rfc5545/thisandfuture.ics", "Europe/Berlin", "engine", "2025-06-05 10:00", "2025-06-05 10:15", "Standup", THIS_AND_FUTURE),
    ("rfc5545/thisandfuture.ics", "Europe/Berlin", "engine", "2025-06-06 10:00", "2025-06-06 10:15", "Standup", THIS_AND_FUTURE),
    ("rfc5545/thisandfuture.ics", "America/New_York", "zefo", "2025-06-05 08:00", "2025-06-05 08:30", "Standup (afternoon)", THIS_AND_FUTURE),
    ("rfc5545/thisandfuture.ics", "America/New_York", "zefo", "2025-06-06 08:00", "2025-06-06 08:30", "Standup (afternoon)", THIS_AND_FUTURE),
    ("rfc5545/thisandfuture.ics", "America/New_York", "engine", "2025-06-05 04:00", "2025-06-05 04:15", "Standup", THIS_AND_FUTURE),
    ("rfc5545/thisandfuture.ics", "America/New_York", "engine", "2025-06-06 04:00", "2025-06-06 04:15", "Standup", THIS_AND_FUTURE),
    ("rfc5545/thisandfuture.ics", "Australia/Sydney", "zefo", "2025-06-05 22:00", "2025-06-05 22:30", "Standup (afternoon)", THIS_AND_FUTURE),
    ("rfc5545/thisandfuture.ics", "Australia/Sydney", "zefo", "2025-06-06 22:00", "2025-06-06 22:30", "Standup (afternoon)", THIS_AND_FUTURE),
    ("rfc5545/thisandfuture.ics", "Australia/Sydney", "engine", "2025-06-05 18:00", "2025-06-05 18:15", "Standup", THIS_AND_FUTURE),
    ("rfc5545/thisandfuture.ics", "Australia/Sydney", "engine", "2025-06-06 18:00", "2025-06-06 18:15", "Standup", THIS_AND_FUTURE),
]

FLOATING = ("RFC 5545 3.3.5: a floating time is the phone's wall clock in every zone; the engine "
            "reads a floating series that has a UTC EXDATE in UTC (it excludes the same day)")
KNOWN += [("rfc5545/exdate_utc_floating.ics", zone, "zefo", f"2025-06-0{day} 10:00", f"2025-06-0{day} 10:30",
           "Walk", FLOATING) for zone in ZONES for day in (2, 4)]
KNOWN += [("rfc5545/exdate_utc_floating.ics", zone, "engine", f"2025-06-0{day} {hour}:00",
           f"2025-06-0{day} {hour}:30", "Walk", FLOATING)
          for zone, hour in (("Europe/Berlin", "12"), ("America/New_York", "06"),
                             ("Australia/Sydney", "20")) for day in (2, 4)]



def floating_daily_read_as_utc():
    """recurrence.ics's floating daily series (01:00-02:00 from 1 April 1996,
    COUNT=100, three UTC EXDATEs), which the engine reads in UTC: each
    instance on both sides."""
    days = [datetime.date(1996, 4, 1) + datetime.timedelta(days=n) for n in range(100)]
    days = [day for day in days if day.day not in (2, 3, 4) or day.month != 4]
    listed = []
    for zone_name in ZONES:
        zone = pytz.timezone(zone_name)
        for day in days:
            # the phone's 02:00 of New York's spring change is 03:00 (see ICALJS_SKIPPED_END)
            end = "03:00" if (zone_name, day) == ("America/New_York", datetime.date(1996, 4, 7)) else "02:00"
            listed.append(("thirdparty/recurrence.ics", zone_name, "zefo", f"{day} 01:00", f"{day} {end}",
                           "A recurring event with exdates", FLOATING))
            begin = pytz.utc.localize(datetime.datetime.combine(day, datetime.time(1)))
            local = [zone.normalize(t.astimezone(zone)) for t in (begin, begin + datetime.timedelta(hours=1))]
            if local[1].date() >= datetime.date(1996, 4, 1):  # within the window
                listed.append(("thirdparty/recurrence.ics", zone_name, "engine", local[0].strftime("%Y-%m-%d %H:%M"),
                               local[1].strftime("%Y-%m-%d %H:%M"), "A recurring event with exdates", FLOATING))
    return listed


ORPHAN_RANGE = ("RFC 5545 3.8.4.4, 3.8.5.2: a RECURRENCE-ID;RANGE=THISANDFUTURE event whose series "
                "the file lacks still has its own RDATEs; the engine gives only its DTSTART")
KNOWN += [("rfc5545/orphan_thisandfuture_rdates.ics", zone, "zefo", f"2025-06-0{day} {hour:02d}:00",
           f"2025-06-0{day} {hour + 1:02d}:00", "Workshop", ORPHAN_RANGE)
          for zone, hour in (("Europe/Berlin", 11), ("America/New_York", 5),
                             ("Australia/Sydney", 19)) for day in (3, 4, 5)]


UNTIL_OFFSET = ("RFC 5545 3.3.10: UNTIL is inclusive; the last stand-up, 09:30 PDT, is 16:30 UTC, "
                "the UNTIL itself; the engine compares UNTIL at the series' winter offset "
                "(-08:00, its DTSTART's) and drops it")
KNOWN += [("exports/team_calendar.ics", zone, "zefo", start, end, "Team stand-up", UNTIL_OFFSET)
          for zone, start, end in (("Europe/Berlin", "2026-03-31 18:30", "2026-03-31 19:00"),
                                   ("America/New_York", "2026-03-31 12:30", "2026-03-31 13:00"),
                                   ("Australia/Sydney", "2026-04-01 03:30", "2026-04-01 04:00"))]

# Differences from ical.js, in the same form ("engine" now being ical.js).
# The phone's offset at each instant comes from the zone data in both engines'
# runs (expand.mjs says why), so these are differences of reading the file.
ICALJS_LATE_ZONE = ("RFC 5545 3.6.5: a VTIMEZONE whose observances begin later does not define "
                    "earlier times, so the system's zone of that name does (+01:00 in January); "
                    "ical.js reads a time before the first observance at offset 0, as UTC")
ICALJS_DATE_ID = ("RFC 5545 3.8.4.4: a RECURRENCE-ID written as a UTC date-time in an all-day "
                  "series names that day; ical.js matches it only in the series' value type, so "
                  "keeps the original day and drops the override")
ICALJS_FLOATING_EXDATE = ("RFC 5545 3.8.5.1: a floating EXDATE of a zoned series is the wall time "
                          "in the series' zone (as recurring-ical-events reads it); ical.js "
                          "compares it with the zoned instances as a different time and excludes "
                          "nothing")
ICALJS_SKIPPED_TIME = ("RFC 5545 3.3.10: a wall time the clocks skip is ignored and not counted, so "
                       "COUNT=5 gives 00:00, 01:00, 03:00, 04:00 and 05:00; ical.js counts the "
                       "skipped 02:00 without giving it an instance, and stops after 04:00")
ICALJS_INVALID_DATE = ("RFC 5545 3.3.10: an instance on a date that does not exist (29 February "
                       "of a common year) is ignored; ical.js moves it to 1 March")
ICALJS_RDATE_ONLY = ("RFC 5545 3.8.2.4, 3.8.5.2: DTSTART is the first instance of a recurrence set even "
                     "when only RDATEs follow; ical.js gives the RDATEs alone")
KNOWN_ICALJS = [
    ("rfc5545/sequence_master.ics", zone, "engine", f"2025-06-0{day} {hour:02d}:00",
     f"2025-06-0{day} {hour + 1:02d}:00", "Yoga", REVISION)
    for zone, hour, days in (("Europe/Berlin", 18, (2, 3)), ("America/New_York", 12, (2, 3)),
                             ("Australia/Sydney", 2, (3, 4))) for day in days]
KNOWN_ICALJS += [
    ("rfc5545/vtimezone_late.ics", zone, side, f"2018-01-15 {hour + shift:02d}:00",
     f"2018-01-15 {hour + shift + 1:02d}:00", "Kick-off", ICALJS_LATE_ZONE)
    for zone, hour in (("Europe/Berlin", 10), ("America/New_York", 4), ("Australia/Sydney", 20))
    for side, shift in (("zefo", 0), ("engine", 1))]
KNOWN_ICALJS += [
    ("rfc5545/allday_utc_recurrence_id.ics", zone, side, f"2025-01-0{day} 00:00",
     f"2025-01-0{day} 23:59", text, ICALJS_DATE_ID)
    for zone in ZONES for side, day, text in (("zefo", 2, "New Year (observed)"),
                                               ("engine", 1, "New Year"))]
KNOWN_ICALJS += [
    ("rfc5545/exdate_floating.ics", zone, "engine", f"2025-06-04 {hour:02d}:00",
     f"2025-06-04 {hour:02d}:15", "Stand-up", ICALJS_FLOATING_EXDATE)
    for zone, hour in (("Europe/Berlin", 15), ("America/New_York", 9), ("Australia/Sydney", 23))]
KNOWN_ICALJS += [
    ("rfc5545/hourly_count_spring.ics", zone, "zefo", f"{day} {hour:02d}:00", f"{day} {hour:02d}:30",
     "Reading", ICALJS_SKIPPED_TIME)
    for zone, day, hour in (("Europe/Berlin", "2025-03-30", 5), ("America/New_York", "2025-03-29", 23),
                            ("Australia/Sydney", "2025-03-30", 14))]
KNOWN_ICALJS += [
    ("rfc5545/orphan_thisandfuture_rdates.ics", zone, "zefo", f"2025-06-02 {hour:02d}:00",
     f"2025-06-02 {hour + 1:02d}:00", "Workshop", ICALJS_RDATE_ONLY)
    for zone, hour in (("Europe/Berlin", 11), ("America/New_York", 5), ("Australia/Sydney", 19))]
KNOWN_ICALJS += [
    ("exports/personal.ics", zone, "zefo", f"{day} {start}", f"{day} {end}", "Dentist, check-up",
     ICALJS_RDATE_ONLY)
    for zone, day, start, end in (("Europe/Berlin", "2025-03-12", "08:30", "09:15"),
                                  ("America/New_York", "2025-03-12", "03:30", "04:15"),
                                  ("Australia/Sydney", "2025-03-12", "18:30", "19:15"))]
KNOWN_ICALJS += [("exports/holidays.ics", zone, "engine", "2025-03-01 00:00", "2025-03-01 23:59",
                  "Leap day (only on leap years)", ICALJS_INVALID_DATE) for zone in ZONES]


KNOWN += floating_daily_read_as_utc()

ICALJS_SKIPPED_END = ("RFC 5545 3.3.5: a local time the clocks skip is read with the offset before "
                      "the gap, so a floating end at 02:00 on the day New York's clocks go from "
                      "02:00 to 03:00 is 03:00 on the phone's clock; ical.js keeps 02:00, a time "
                      "the phone's clock never shows")
KNOWN_ICALJS += [("thirdparty/recurrence.ics", "America/New_York", side, "1996-04-07 01:00", end,
                  "A recurring event with exdates", ICALJS_SKIPPED_END)
                 for side, end in (("zefo", "1996-04-07 03:00"), ("engine", "1996-04-07 02:00"))]


def fail(message):
    print(message)
    return 1


def windows_of(name, calendar):
    if name in WINDOWS:
        listed = WINDOWS[name]
        return [(datetime.date.fromisoformat(first), days)
                for first, days in (listed if isinstance(listed, list) else [listed])]
    starts = []
    for event in calendar.walk("VEVENT"):
        if "DTSTART" in event:
            value = event["DTSTART"]
            value = (value[0] if isinstance(value, list) else value).dt  # DTSTART given twice
            starts.append(value.date() if isinstance(value, datetime.datetime) else value)
    first = min(starts) if starts else datetime.date(2026, 1, 1)
    return [(first.replace(day=1), 366)]


def calendar_of(path):
    """The file's calendars as one: the engine reads a single VCALENDAR, the
    import every one a file holds."""
    calendars = icalendar.Calendar.from_ical(path.read_bytes(), multiple=True)
    for other in calendars[1:]:
        calendars[0].subcomponents.extend(other.subcomponents)
    return calendars[0]


def one_line(text):
    """The text as the import stores it: line breaks and tabs as one space, trimmed."""
    out, blank = [], False
    for c in str(text):
        space = c in "\r\n\t"
        if space and not blank and out:
            out.append(" ")
        if not space:
            out.append(c)
        blank = space
    return "".join(out).strip()


def minute(moment):
    return moment.strftime("%Y-%m-%d %H:%M")


def engine_entries(calendar, zone_name, first, days):
    zone = pytz.timezone(zone_name)
    # An event without DTSTART stops the engine; the import skips it with a
    # warning, so the engine is given the file without it.
    for event in list(calendar.subcomponents):
        if event.name == "VEVENT" and "DTSTART" not in event:
            calendar.subcomponents.remove(event)
    # A DTSTART given twice (RFC 5545 allows one) stops the engine: it is
    # given the first, which the import and ical.js read.
    for event in calendar.walk("VEVENT"):
        if isinstance(event["DTSTART"], list):
            event["DTSTART"] = event["DTSTART"][0]
    # The engine fails on RDATE;VALUE=PERIOD (it compares the period with a
    # time): it is given the period's start. The fixtures' periods in their
    # windows last as long as their events, so no entry depends on this.
    for event in calendar.walk("VEVENT"):
        rdates = event.get("RDATE", [])
        for rdate in rdates if isinstance(rdates, list) else [rdates]:
            for value in rdate.dts:
                if isinstance(value.dt, tuple):
                    value.dt = value.dt[0]
    start = zone.localize(datetime.datetime.combine(first, datetime.time()))
    stop = zone.localize(datetime.datetime.combine(first + datetime.timedelta(days=days),
                                                   datetime.time()))
    entries = []
    for event in recurring_ical_events.of(calendar).between(start, stop):
        begin, end = event["DTSTART"].dt, event["DTEND"].dt
        if not isinstance(begin, datetime.datetime):
            last = max(begin, end - datetime.timedelta(days=1))
            entries.append((begin.strftime("%Y-%m-%d 00:00"), last.strftime("%Y-%m-%d 23:59"), True,
                            one_line(event.get("SUMMARY", ""))))
            continue
        def local(moment):
            if moment.tzinfo is None:  # floating: the phone's clock
                return moment
            return zone.normalize(moment.astimezone(zone))
        entries.append((minute(local(begin)), minute(local(end)), False,
                        one_line(event.get("SUMMARY", ""))))
    return entries


def zefo_entries(zefo, path, zone_name, first, days):
    # The phones go to a memory file system where there is one: deleting
    # thousands of files from a busy disk takes longer than the whole test.
    scratch = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
    with tempfile.TemporaryDirectory(prefix="zefo-reference-", dir=scratch) as phone:
        imported = subprocess.run(
            [zefo, "organizer", "--phone", phone, "import", str(path), "--tz", zone_name,
             "--from", first.isoformat(), "--days", str(days)],
            capture_output=True, text=True)
        if imported.returncode != 0:
            raise RuntimeError(f"zefo import failed ({imported.returncode}): {imported.stderr}")
        listed = subprocess.run([zefo, "organizer", "--phone", phone, "list", "--json"],
                                capture_output=True, text=True, check=True)
    entries = []
    for line in listed.stdout.splitlines():
        entry = json.loads(line)
        all_day = entry["start"].endswith(" 00:00") and entry["end"].endswith(" 23:59")
        entries.append((entry["start"], entry["end"], all_day, entry["text"]))
    return entries


ENGINE_PACKAGE = pathlib.Path(__file__).resolve().parent / "ical-engine"


def icaljs_installed(work):
    """ical.js installed from the lockfile into WORK (npm ci, again only when
    the lockfile changes), with the expansion script beside it: node resolves
    the package from the script's folder."""
    work.mkdir(parents=True, exist_ok=True)
    for name in ("package.json", "package-lock.json", "expand.mjs"):
        (work / name).write_bytes((ENGINE_PACKAGE / name).read_bytes())
    stamp = work / "node_modules" / ".zefo-package-lock.json"
    lock = (ENGINE_PACKAGE / "package-lock.json").read_bytes()
    if not stamp.exists() or stamp.read_bytes() != lock:
        installed = subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--loglevel=error"],
                                   cwd=work, capture_output=True, text=True)
        if installed.returncode != 0:
            raise RuntimeError(f"npm ci in {work} failed: {installed.stderr.strip()}")
        stamp.write_bytes(lock)
    return work / "expand.mjs"


def icaljs_entries(script, requests):
    """ical.js's entries for each (name, path, zone, first, days), in one node
    run; None for a file listed in UNREADABLE."""
    expanded = subprocess.run(
        ["node", str(script)], capture_output=True, text=True,
        input=json.dumps([{"file": str(path), "zone": zone, "first": first.isoformat(), "days": days}
                          for _, path, zone, first, days in requests]))
    if expanded.returncode != 0:
        raise RuntimeError(f"ical.js expansion failed ({expanded.returncode}): {expanded.stderr}")
    answers = json.loads(expanded.stdout)
    if len(answers) != len(requests):
        raise RuntimeError(f"ical.js answered {len(answers)} of {len(requests)} expansions")
    results = []
    for request, result in zip(requests, answers):
        if isinstance(result, dict):
            if ("ical.js", request[0]) in UNREADABLE:
                results.append(None)
                continue
            raise RuntimeError(f"ical.js cannot expand {request[0]}: {result['error']}")
        if ("ical.js", request[0]) in UNREADABLE:
            raise RuntimeError(f"listed as unreadable, but ical.js reads {request[0]}")
        results.append([(start, end, all_day, one_line(text)) for start, end, all_day, text in result])
    return results


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: ical_reference.py ZEFO_BINARY DATA_DIR ENGINE_WORK_DIR")
    zefo, data, work = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
    os.environ["TZ"] = "UTC"  # the engine reads some floating values in the process's zone
    files = sorted(data.rglob("*.ics"))
    if not files:
        return fail(f"ical_reference: no .ics files under {data}")
    for tool in ("node", "npm"):
        if not shutil.which(tool):
            return fail(f"ical_reference: {tool} is missing; scripts/install-deps test installs it")
    try:
        script = icaljs_installed(work)
    except (OSError, RuntimeError) as error:
        return fail(f"ical_reference: cannot install ical.js: {error}")

    failures = 0
    cases = []  # (name, path, zone, first, days, recurring-ical-events' entries)
    for path in files:
        name = path.relative_to(data).as_posix()
        if name in SKIPPED:
            continue
        try:
            windows = windows_of(name, calendar_of(path))
        except ValueError as error:
            if ("recurring-ical-events", name) not in UNREADABLE:
                return fail(f"ical_reference: recurring-ical-events cannot read {name}: {error}")
            windows = windows_of(name, icalendar.Calendar())
        else:
            if ("recurring-ical-events", name) in UNREADABLE:
                failures += 1
                print(f"listed as unreadable, but recurring-ical-events reads {name}")
        for zone_name in ZONES:
            for first, days in windows:
                cases.append((name, path, zone_name, first, days,
                              None if ("recurring-ical-events", name) in UNREADABLE else
                              engine_entries(calendar_of(path), zone_name, first, days)))
    try:
        second = icaljs_entries(script, [(name, path, zone, first, days)
                                         for name, path, zone, first, days, _ in cases])
    except RuntimeError as error:
        return fail(f"ical_reference: {error}")

    engines = (("recurring-ical-events", KNOWN), ("ical.js", KNOWN_ICALJS))
    known = {engine: {k[:6]: k[6] for k in listed} for engine, listed in engines}
    used = set()
    compared = 0
    for (name, path, zone_name, first, days, first_engine), second_engine in zip(cases, second):
        ours = Counter(zefo_entries(zefo, path, zone_name, first, days))
        compared += sum(ours.values())
        for (engine, _), entries in zip(engines, (first_engine, second_engine)):
            if entries is None:  # a file the engine cannot read (UNREADABLE)
                continue
            theirs = Counter(entries)
            for side, only in (("zefo", ours - theirs), ("engine", theirs - ours)):
                for (start, end, all_day, text), count in only.items():
                    key = (name, zone_name, side, start, end, text)
                    if key in known[engine]:
                        used.add((engine, key))
                    else:
                        failures += 1
                        print(f"{name} [{zone_name}, {first} +{days}d]: only "
                              f"{'zefo' if side == 'zefo' else engine} has "
                              f"{start} - {end}{' (all day)' if all_day else ''} {text!r}"
                              f"{f' x{count}' if count > 1 else ''}"
                              f"{f' (against {engine})' if side == 'zefo' else ''}")
    for engine, table in known.items():
        for key, reason in table.items():
            if (engine, key) not in used:
                failures += 1
                print(f"listed difference no longer occurs ({engine}): {key} ({reason})")
    print(f"ical_reference: {len(files)} files x {len(ZONES)} zones, {compared} stored entries, "
          f"2 engines, {len(used)} documented differences, {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
