// The second engine of the import's reference test: ical.js expands each
// calendar over a window as seen from one zone.
//   node expand.mjs < requests.json > results.json
// Input: a JSON list of {file, zone, first: "YYYY-MM-DD", days}. Output: a JSON
// list, one item per request, of [start, end, allDay, summary] entries with
// start and end as the zone's wall clock ("YYYY-MM-DD HH:MM"; an all-day
// entry runs from its first day's 00:00 to its last day's 23:59), or
// {error: "..."} where ical.js cannot read the file.
//
// ical.js knows only the zones a file defines in VTIMEZONEs. A TZID that has
// none (the usual export names zones by their IANA name alone) and the zone
// the phone is in are given to it as VTIMEZONEs written from the zone data of
// node's ICU, one observance per change of offset.
import fs from 'node:fs';
import ICAL from 'ical.js';

const FIRST_YEAR = 1970;
const LAST_YEAR = 2100;
// A bound on the instances of one series, far above any fixture's: a series
// the bound stops is reported, never cut silently.
const MAX_INSTANCES = 200000;

const formats = new Map();
function offsetMinutes(zone, millis) {
  let format = formats.get(zone);
  if (!format) {
    format = new Intl.DateTimeFormat('en-US', {
      timeZone: zone, hourCycle: 'h23', year: 'numeric', month: 'numeric', day: 'numeric',
      hour: 'numeric', minute: 'numeric', second: 'numeric',
    });
    formats.set(zone, format);
  }
  const part = {};
  for (const { type, value } of format.formatToParts(new Date(millis))) part[type] = Number(value);
  const wall = Date.UTC(part.year, part.month - 1, part.day, part.hour, part.minute, part.second);
  return Math.round((wall - Math.floor(millis / 1000) * 1000) / 60000);
}

function isKnownZone(zone) {
  try {
    new Intl.DateTimeFormat('en-US', { timeZone: zone });
    return true;
  } catch {
    return false;
  }
}

const pad = (n, width = 2) => String(n).padStart(width, '0');
function icalOffset(minutes) {
  const sign = minutes < 0 ? '-' : '+';
  const m = Math.abs(minutes);
  return `${sign}${pad(Math.floor(m / 60))}${pad(m % 60)}`;
}
function icalLocal(millis) {
  const d = new Date(millis);
  return `${d.getUTCFullYear()}${pad(d.getUTCMonth() + 1)}${pad(d.getUTCDate())}T` +
         `${pad(d.getUTCHours())}${pad(d.getUTCMinutes())}${pad(d.getUTCSeconds())}`;
}

// Every change of the zone's offset from FIRST_YEAR to LAST_YEAR, found by
// stepping a week at a time and halving down to the second.
function vtimezoneOf(zone) {
  const observance = (millis, from, to) => [
    `BEGIN:${to > from ? 'DAYLIGHT' : 'STANDARD'}`, `DTSTART:${icalLocal(millis + from * 60000)}`,
    `TZOFFSETFROM:${icalOffset(from)}`, `TZOFFSETTO:${icalOffset(to)}`,
    `END:${to > from ? 'DAYLIGHT' : 'STANDARD'}`];
  const week = 7 * 86400000;
  let at = Date.UTC(FIRST_YEAR, 0, 1);
  const stop = Date.UTC(LAST_YEAR, 0, 1);
  let offset = offsetMinutes(zone, at);
  const lines = ['BEGIN:VTIMEZONE', `TZID:${zone}`, ...observance(at, offset, offset)];
  while (at < stop) {
    const next = at + week;
    const nextOffset = offsetMinutes(zone, next);
    if (nextOffset !== offset) {
      let low = at, high = next;  // offset at low, nextOffset at high
      while (high - low > 1000) {
        const middle = low + Math.floor((high - low) / 2000) * 1000;
        if (offsetMinutes(zone, middle) === offset) low = middle; else high = middle;
      }
      lines.push(...observance(high, offset, nextOffset));
      offset = nextOffset;
    }
    at = next;
  }
  lines.push('END:VTIMEZONE');
  return new ICAL.Timezone(new ICAL.Component(ICAL.parse(lines.join('\r\n'))));
}

function registerZone(zone) {
  if (!ICAL.TimezoneService.has(zone) && isKnownZone(zone)) {
    ICAL.TimezoneService.register(vtimezoneOf(zone), zone);
  }
  return ICAL.TimezoneService.get(zone);
}

// A time as the phone's wall clock ("YYYY-MM-DD HH:MM"); floating times stay
// as they are. ical.js gives the instant; the phone's offset at it comes from
// the zone data, as the other engine's does (ical.js's own conversion from UTC
// picks the offset by the UTC wall clock, so it is an hour off for the hours
// after a change).
function localMinute(time, zoneName) {
  if (time.zone === ICAL.Timezone.localTimezone) {
    return `${time.year}-${pad(time.month)}-${pad(time.day)} ${pad(time.hour)}:${pad(time.minute)}`;
  }
  const millis = time.toUnixTime() * 1000;
  const wall = new Date(millis + offsetMinutes(zoneName, millis) * 60000);
  return `${wall.getUTCFullYear()}-${pad(wall.getUTCMonth() + 1)}-${pad(wall.getUTCDate())} ` +
         `${pad(wall.getUTCHours())}:${pad(wall.getUTCMinutes())}`;
}
const day = (t) => `${t.year}-${pad(t.month)}-${pad(t.day)}`;

function expand(text, zoneName, first, days) {
  // A file of several VCALENDARs is read as one: their components in the first.
  const parsed = ICAL.parse(text);
  const [calendar, ...others] = (typeof parsed[0] === 'string' ? [parsed] : parsed)
    .map((jcal) => new ICAL.Component(jcal));
  for (const other of others) {
    for (const component of other.getAllSubcomponents()) calendar.addSubcomponent(component);
  }
  for (const component of calendar.getAllSubcomponents()) {
    for (const property of component.getAllProperties()) {
      const tzid = property.getParameter('tzid');
      if (tzid && !calendar.getTimeZoneByID(tzid)) registerZone(tzid);
    }
  }
  // ical.js reads a value when it is first asked for, so the zones just
  // registered are the ones the values below find.
  const zone = registerZone(zoneName);
  const [y, m, d] = first.split('-').map(Number);
  const windowStart = ICAL.Time.fromData({ year: y, month: m, day: d, hour: 0, minute: 0 }, zone);
  const windowStop = windowStart.clone();
  windowStop.addDuration(new ICAL.Duration({ days }));
  // A date or floating time is the phone's wall clock: compared as a time
  // in its zone.
  const instant = (time) => {
    const t = time.clone();
    if (t.isDate) { t.isDate = false; t.hour = 0; t.minute = 0; t.second = 0; }
    if (t.zone === ICAL.Timezone.localTimezone) t.zone = zone;
    return t.toUnixTime();
  };
  const from = windowStart.toUnixTime(), to = windowStop.toUnixTime();
  const overlaps = (start, end) => {
    const s = instant(start), e = instant(end);
    return s < to && (e > from || (e === s && s >= from));
  };

  const entries = [];
  const add = (start, end, item) => {
    if (!overlaps(start, end)) return;
    const summary = item.summary ?? '';
    if (start.isDate) {
      const last = end.clone();
      last.adjust(-1, 0, 0, 0);
      entries.push([`${day(start)} 00:00`, `${day(last.compare(start) < 0 ? start : last)} 23:59`,
                    true, summary]);
    } else {
      entries.push([localMinute(start, zoneName), localMinute(end, zoneName), false, summary]);
    }
  };

  const events = calendar.getAllSubcomponents('vevent').filter((e) => e.hasProperty('dtstart'));
  const masterUids = new Set(events.filter((e) => !e.hasProperty('recurrence-id'))
    .map((e) => e.getFirstPropertyValue('uid')));
  for (const component of events) {
    const uid = component.getFirstPropertyValue('uid');
    // An override whose series the file lacks stands on its own, with its
    // own RDATEs and RRULE if it has any.
    if (component.hasProperty('recurrence-id') && masterUids.has(uid)) continue;
    const overrides = component.hasProperty('recurrence-id') ? [] : events.filter(
      (e) => e.hasProperty('recurrence-id') && e.getFirstPropertyValue('uid') === uid);
    const event = new ICAL.Event(component, { strictExceptions: true, exceptions: overrides });
    if (!event.isRecurring()) {
      add(event.startDate, event.endDate, event);
      continue;
    }
    // Instances are followed past the window's end up to the last override's
    // RECURRENCE-ID, so an override that moves an instance into the window
    // is seen.
    let last = to;
    for (const o of overrides) last = Math.max(last, instant(o.getFirstPropertyValue('recurrence-id')));
    const iterator = event.iterator();
    let count = 0;
    for (let next = iterator.next(); next; next = iterator.next()) {
      // An RDATE period gives its start; the instance lasts as long as the
      // event (the fixtures' periods do).
      if (next instanceof ICAL.Period) next = next.start;
      if (instant(next) > last) break;
      if (++count > MAX_INSTANCES) throw new Error(`more than ${MAX_INSTANCES} instances`);
      const details = event.getOccurrenceDetails(next);
      add(details.startDate, details.endDate, details.item);
    }
  }
  return entries;
}

const requests = JSON.parse(fs.readFileSync(0, 'utf8'));
const results = requests.map(({ file, zone, first, days }) => {
  try {
    return expand(fs.readFileSync(file, 'utf8'), zone, first, days);
  } catch (error) {
    return { error: String(error && error.message || error) };
  }
});
process.stdout.write(JSON.stringify(results));
