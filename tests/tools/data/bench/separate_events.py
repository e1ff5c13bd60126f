#!/usr/bin/python3
"""A calendar of N separate events (default 5000) spread over 2026, in the
shape calendar programs export: UID, DTSTAMP, SUMMARY, LOCATION, zoned
DTSTART and DTEND, one VTIMEZONE, an alarm on every third event.

Usage: separate_events.py [N] > calendar.ics
"""
import sys

count = int(sys.argv[1]) if len(sys.argv) > 1 else 5000
out = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//zefo bench//EN",
       "BEGIN:VTIMEZONE", "TZID:Europe/Berlin",
       "BEGIN:DAYLIGHT", "DTSTART:19810329T020000", "TZOFFSETFROM:+0100", "TZOFFSETTO:+0200",
       "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU", "END:DAYLIGHT",
       "BEGIN:STANDARD", "DTSTART:19961027T030000", "TZOFFSETFROM:+0200", "TZOFFSETTO:+0100",
       "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU", "END:STANDARD", "END:VTIMEZONE"]
for n in range(count):
    day = n * 365 // count
    month_days = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]
    month = 0
    while day >= month_days[month]:
        day -= month_days[month]
        month += 1
    hour = 7 + n % 12
    stamp = f"2026{month + 1:02d}{day + 1:02d}"
    out += ["BEGIN:VEVENT", f"UID:event-{n}@bench.example.org", "DTSTAMP:20251201T000000Z",
            f"SUMMARY:Meeting {n}", f"LOCATION:Room {n % 40}",
            f"DTSTART;TZID=Europe/Berlin:{stamp}T{hour:02d}{n % 4 * 15:02d}00",
            f"DTEND;TZID=Europe/Berlin:{stamp}T{hour:02d}{n % 4 * 15 + 10:02d}00"]
    if n % 3 == 0:
        out += ["BEGIN:VALARM", "ACTION:DISPLAY", "DESCRIPTION:Reminder", "TRIGGER:-PT15M",
                "END:VALARM"]
    out.append("END:VEVENT")
out.append("END:VCALENDAR")
sys.stdout.write("\r\n".join(out) + "\r\n")
