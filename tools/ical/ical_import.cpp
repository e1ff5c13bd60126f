// The one file that talks to the iCalendar library.
#include "tools/ical/ical_import.h"

#include <libical/ical.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "tools/common/errors.h"
#include "tools/common/text.h"
#include "tools/ical/content_lines.h"
#include "tools/ical/windows_zones.h"
#include "tools/organizer/types.h"

namespace zefo::tool::ical {

namespace {

namespace org = host::organizer;

// A recurrence that yields this many instances before leaving the window is
// cut short (an RRULE every second from 1900 would never end), and so is an
// event whose rules together give this many.
constexpr int max_instances = 100000;
// A calendar that gives more appointments than this in the window is not
// read on: the store holds 5000 entries, and every appointment kept costs
// memory (a thousand events every second for ten years would fill any).
constexpr std::size_t max_appointments = 100000;
constexpr int64_t day_seconds = 86400;
// The years an organizer date-time holds for every reader.
constexpr int first_year = 1792;
constexpr int last_year = 2047;

struct ComponentFree {
  void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentFree>;

struct IteratorFree {
  void operator()(icalrecur_iterator* iterator) const { icalrecur_iterator_free(iterator); }
};
using IteratorPtr = std::unique_ptr<icalrecur_iterator, IteratorFree>;

// Calls the caller's checkpoint once in so many steps of work (a content
// line, an event, an instance): often enough to stop within milliseconds,
// seldom enough to cost nothing.
class Pacer {
 public:
  explicit Pacer(const std::function<void()>& checkpoint) : checkpoint_(checkpoint) {}
  void step() {
    if (checkpoint_ && ++steps_ % 512 == 0) checkpoint_();
  }

 private:
  const std::function<void()>& checkpoint_;
  uint64_t steps_ = 0;
};

// Zone names that neither the file nor the system knows.
using UnknownZones = std::set<std::string>;

// ---- Zones and moments ----

// Zones by the names calendars give them, each name looked up once: UTC, a
// zone of the system's database, or the database zone a Windows name, a
// display name or another spelling stands for. An offset that names no zone
// ("GMT+01") is a zone of that fixed offset, made and owned here.
class Zones {
 public:
  Zones() = default;
  Zones(const Zones&) = delete;
  Zones& operator=(const Zones&) = delete;
  ~Zones() {
    for (const auto& [offset, zone] : fixed_) icaltimezone_free(zone, 1);
  }

  icaltimezone* find(const std::string& name) {
    const auto [found, fresh] = found_.emplace(name, nullptr);
    if (fresh) found->second = look_up(name);
    return found->second;
  }

 private:
  icaltimezone* look_up(const std::string& name) {
    if (name == "UTC" || name == "Etc/UTC" || name == "Z") return icaltimezone_get_utc_timezone();
    if (icaltimezone* zone = icaltimezone_get_builtin_timezone(name.c_str())) return zone;
    const NamedZone named = zone_for_calendar_name(name);
    for (const std::string& alias : named.zones)
      if (icaltimezone* zone = icaltimezone_get_builtin_timezone(alias.c_str())) return zone;
    if (!named.offset) return nullptr;
    if (*named.offset == 0) return icaltimezone_get_utc_timezone();
    return fixed(*named.offset);
  }

  icaltimezone* fixed(int offset) {
    auto& zone = fixed_[offset];
    if (zone != nullptr) return zone;
    const int minutes = offset < 0 ? -offset / 60 : offset / 60;
    char text[300];
    std::snprintf(text, sizeof text,
                  "BEGIN:VTIMEZONE\r\nTZID:UTC%c%02d:%02d\r\nBEGIN:STANDARD\r\n"
                  "DTSTART:16010101T000000\r\nTZOFFSETFROM:%c%02d%02d\r\n"
                  "TZOFFSETTO:%c%02d%02d\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n",
                  offset < 0 ? '-' : '+', minutes / 60, minutes % 60, offset < 0 ? '-' : '+',
                  minutes / 60, minutes % 60, offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    icalcomponent* definition = icalparser_parse_string(text);
    if (definition == nullptr) return nullptr;
    zone = icaltimezone_new();
    icaltimezone_set_component(zone, definition);
    return zone;
  }

  std::map<std::string, icaltimezone*> found_;
  std::map<int, icaltimezone*> fixed_;
};

// Days since the epoch of a time's calendar date, as written (no zone involved).
int64_t day_number(icaltimetype time) {
  return base::day_of({time.year, time.month, time.day}).time_since_epoch().count();
}

// The date of a day number, at 00:00.
base::DateTime date_of(int64_t day) {
  return base::from_day(std::chrono::sys_days{std::chrono::days{day}});
}

// A wall time's seconds as if it were UTC.
int64_t wall_seconds(icaltimetype time) {
  return day_number(time) * day_seconds + time.hour * 3600 + time.minute * 60 + time.second;
}

// How far the zone's clocks are ahead of UTC at this moment.
int64_t offset_at(icaltimezone* zone, int64_t moment) {
  return wall_seconds(icaltime_from_timet_with_zone(static_cast<time_t>(moment), 0, zone)) - moment;
}

// The moment a wall time of a zone names. A time the clocks pass twice is
// the first of the two; a time they skip is read with the offset before the
// jump, so 02:30 on a day that goes from 02:00 to 03:00 is 03:30.
int64_t zone_moment(icaltimetype wall, icaltimezone* zone) {
  const int64_t seconds = wall_seconds(wall);
  const int64_t guess = seconds - offset_at(zone, seconds);
  // Clocks change at most once in two days: the offsets a day either side of
  // the guess are the only candidates.
  const int64_t before = offset_at(zone, guess - day_seconds);
  const int64_t after = offset_at(zone, guess + day_seconds);
  std::optional<int64_t> first;
  for (const int64_t offset : {before, after}) {
    const int64_t moment = seconds - offset;
    if (offset_at(zone, moment) == offset && (!first || moment < *first)) first = moment;
  }
  return first ? *first : seconds - before;
}

// Seconds since the epoch of a time: in UTC, in its own zone, or (a floating
// time, or a date's midnight) in the zone given for floating times.
int64_t moment_of(icaltimetype time, icaltimezone* floating) {
  time.is_date = 0;
  if (icaltime_is_utc(time)) return wall_seconds(time);
  return zone_moment(time, time.zone != nullptr ? const_cast<icaltimezone*>(time.zone) : floating);
}

// The wall time of a moment in a zone, without the zone.
icaltimetype wall_time(int64_t seconds, icaltimezone* zone) {
  icaltimetype t = icaltime_from_timet_with_zone(static_cast<time_t>(seconds), 0, zone);
  t.zone = nullptr;
  return t;
}

base::DateTime phone_time(int64_t seconds, icaltimezone* phone) {
  const icaltimetype t = wall_time(seconds, phone);
  return base::DateTime{t.year, t.month, t.day, t.hour, t.minute, t.second};
}

// Instance names in an identity: "20260416" for a day, "20260416T080000Z" for a moment.
std::string day_text(int64_t day) {
  const base::DateTime d = date_of(day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", d.year, d.month, d.day);
  return text;
}

std::string moment_text(int64_t seconds) {
  const int64_t day =
      seconds >= 0 ? seconds / day_seconds : -((-seconds + day_seconds - 1) / day_seconds);
  const int64_t in_day = seconds - day * day_seconds;
  char text[24];
  std::snprintf(text, sizeof text, "%sT%02d%02d%02dZ", day_text(day).c_str(),
                static_cast<int>(in_day / 3600), static_cast<int>(in_day / 60 % 60),
                static_cast<int>(in_day % 60));
  return text;
}

// How long an event lasts: nominal days, which keep the wall-clock time of
// the start across a clock change, and exact seconds (RFC 5545 3.3.6).
struct Span {
  int64_t days = 0;
  int64_t seconds = 0;
  bool negative() const { return days < 0 || seconds < 0; }
};

Span span_of(icaldurationtype duration) {
  const int sign = duration.is_neg ? -1 : 1;
  return Span{sign * (static_cast<int64_t>(duration.weeks) * 7 + duration.days),
              sign * (static_cast<int64_t>(duration.hours) * 3600 + duration.minutes * 60 +
                      duration.seconds)};
}

// The moment a span after `at` ends: its days on the wall clock of `at`'s
// zone, then its seconds.
int64_t end_moment(icaltimetype at, const Span& span, icaltimezone* floating) {
  if (span.days != 0) icaltime_adjust(&at, static_cast<int>(span.days), 0, 0, 0);
  return moment_of(at, floating) + span.seconds;
}

// ---- Event properties ----

// A text property's value, unescaped, on one line.
std::string text_value(icalcomponent* event, icalproperty_kind kind) {
  icalproperty* property = icalcomponent_get_first_property(event, kind);
  if (property == nullptr) return {};
  const char* text = nullptr;
  switch (kind) {
    case ICAL_SUMMARY_PROPERTY:
      text = icalproperty_get_summary(property);
      break;
    case ICAL_LOCATION_PROPERTY:
      text = icalproperty_get_location(property);
      break;
    default:
      throw std::logic_error("text_value: not a text property");
  }
  if (text == nullptr) return {};
  std::string line;
  bool blank = false;
  for (const char* c = text; *c != '\0'; ++c) {
    const bool space = *c == '\n' || *c == '\r' || *c == '\t';
    if (space && !blank && !line.empty()) line.push_back(' ');
    if (!space) line.push_back(*c);
    blank = space;
  }
  return std::string(trim(line));
}

uint8_t event_type(icalcomponent* event, uint8_t fallback) {
  for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_CATEGORIES_PROPERTY);
       p != nullptr; p = icalcomponent_get_next_property(event, ICAL_CATEGORIES_PROPERTY)) {
    const char* value = icalproperty_get_categories(p);
    if (value == nullptr) continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      if (const auto code = category_type(rest.substr(0, comma))) return *code;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return fallback;
}

// The event's UID; an event without one is known by its start and summary,
// so that importing the same file again finds it.
std::string uid_of(icalcomponent* event, const std::string& summary) {
  if (const char* uid = icalcomponent_get_uid(event); uid != nullptr && *uid != '\0') return uid;
  std::string start;
  if (icalproperty* p = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY))
    if (const char* value = icalproperty_get_value_as_string(p)) start = value;
  return "no UID: " + start + " " + summary;
}

bool whole_range(icalproperty* recurrence_id) {
  icalparameter* range = icalproperty_get_first_parameter(recurrence_id, ICAL_RANGE_PARAMETER);
  return range != nullptr && icalparameter_get_range(range) == ICAL_RANGE_THISANDFUTURE;
}

// ---- Instances ----

// Instances a list of times names (EXDATEs, RECURRENCE-IDs), compared in the
// series' own value type: days of an all-day series; moments of a timed one,
// or every instance on a day when the time is a date.
struct Named {
  std::set<int64_t> keys;
  std::set<int64_t> days;
  bool has(int64_t key, int64_t day) const { return keys.count(key) != 0 || days.count(day) != 0; }
};

// When the first VALARM rings: a time before each start, or one moment.
struct Alarm {
  std::optional<int64_t> before;  // seconds before the start
  std::optional<int64_t> at;      // an absolute trigger
  std::string problem;
};

// What an event gives each of its instances besides its start.
struct Details {
  std::string summary, place;
  uint8_t type = 1;
  Span span;
  Alarm alarm;
};

// A RECURRENCE-ID;RANGE=THISANDFUTURE event: it changes the instance it names
// and every later one (RFC 5545 3.8.4.4).
struct Range {
  int64_t key = 0;    // the first instance it changes
  int64_t shift = 0;  // wall-clock seconds the starts move by
  Details details;
  bool cancelled = false;
};

struct Window {
  int64_t first_second, end_second;  // timed events: [first, end)
  int64_t first_day, end_day;        // all-day events
};

class Importer {
 public:
  Importer(const Options& options, Result& result, Pacer& pacer)
      : options_(options), result_(result), pacer_(pacer) {
    phone_ = zones_.find(options.zone);
    if (phone_ == nullptr)
      throw Failure("time zone \"" + options.zone + "\" is not known to this system");
    const int64_t first_day =
        base::day_of(options.from).time_since_epoch().count();
    const int64_t end_day = first_day + options.days;
    window_ = Window{midnight(first_day), midnight(end_day), first_day, end_day};
  }

  // First pass: the current revision of each event (the highest SEQUENCE
  // of those with its UID and RECURRENCE-ID; the first of equals).
  void note(icalcomponent* event, icalcomponent* calendar, int line) {
    const std::string key = revision_key(event);
    const int sequence = icalcomponent_get_sequence(event);
    noted_.push_back({event, calendar});
    const auto [found, fresh] = current_.emplace(key, Revision{event, sequence, line});
    if (!fresh && sequence > found->second.sequence) found->second = Revision{event, sequence, line};
  }

  // Then which UIDs have an all-day series, and the instances that the
  // current RECURRENCE-ID events replace. One that cannot be read replaces
  // nothing: the series keeps its instance.
  void settle() {
    for (const auto& [event, calendar] : noted_) {
      if (current_.at(revision_key(event)).event != event) continue;
      const std::string uid = uid_of(event, text_value(event, ICAL_SUMMARY_PROPERTY));
      UnknownZones unknown;
      if (icalproperty* id = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY)) {
        const icaltimetype when =
            with_zone(icalproperty_get_recurrenceid(id), id, calendar, unknown);
        if (icaltime_is_null_time(when) || !readable(event, calendar)) continue;
        overrides_[uid].push_back(when);
        if (whole_range(id)) ranges_[uid].push_back({event, calendar});
      } else if (icalproperty* start =
                     icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY)) {
        series_all_day_.emplace(uid, icalproperty_get_dtstart(start).is_date != 0);
      }
    }
  }

  void add(icalcomponent* event, icalcomponent* calendar, int line) {
    ++result_.events;
    const std::string summary = text_value(event, ICAL_SUMMARY_PROPERTY);
    const std::string uid = uid_of(event, summary);
    auto problem = [&](std::string reason) {
      return Problem{line, shortened(summary), shortened(reason, 200), false};
    };
    auto skip = [&](std::string reason) {
      result_.skipped.push_back(problem(std::move(reason)));
      incomplete_.insert(uid);
    };
    const bool cancelled = icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED;
    // An earlier revision of an event that the file also holds in a later one.
    if (const Revision& current = current_.at(revision_key(event)); current.event != event) {
      result_.warnings.push_back(problem(
          icalcomponent_get_sequence(event) < current.sequence
              ? "replaced by the event of line " + std::to_string(current.line) +
                    " (same UID and RECURRENCE-ID, higher SEQUENCE); left out"
              : "repeats the event of line " + std::to_string(current.line) +
                    " (same UID, RECURRENCE-ID and SEQUENCE); left out"));
      return;
    }

    // Values the parser could not read, which it leaves out and names.
    const std::map<std::string, std::string> unread = unreadable_values(event);
    for (const auto& [name, value] : unread) {
      if (name == "DTSTART") continue;
      result_.warnings.push_back(problem(
          name + " \"" + shortened(value, 60) + "\" cannot be read; " +
          (name == "RRULE" ? "only the instances DTSTART and RDATE give are imported"
                           : "left out")));
    }

    // Properties an event has once: a second is not read (the first is).
    for (const icalproperty_kind kind :
         {ICAL_DTSTART_PROPERTY, ICAL_DTEND_PROPERTY, ICAL_DURATION_PROPERTY}) {
      if (icalcomponent_count_properties(event, kind) > 1)
        result_.warnings.push_back(problem(std::string(icalproperty_kind_to_string(kind)) +
                                           " is given more than once; the first is read"));
    }

    icalproperty* start_property = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
    if (start_property == nullptr) {
      if (const auto bad = unread.find("DTSTART"); bad != unread.end())
        return skip("DTSTART \"" + shortened(bad->second, 60) + "\" is not a valid time");
      if (!cancelled) return skip("no DTSTART");
      read_.insert(uid);
      return;
    }
    UnknownZones unknown;
    const icaltimetype start =
        with_zone(icalproperty_get_dtstart(start_property), start_property, calendar, unknown);
    if (icaltime_is_null_time(start) || !icaltime_is_valid_time(start))
      return skip("DTSTART is not a valid time");
    const bool all_day = start.is_date != 0;
    // Floating times of a zoned series (EXDATE, RDATE, RECURRENCE-ID without
    // TZID) are read in the series' zone, not the phone's.
    icaltimezone* series_zone = floating_zone(start);

    Details details;
    if (const std::string why = read_details(event, calendar, start, details, unknown);
        !why.empty())
      return skip(why);

    // An override is the one instance its RECURRENCE-ID names; a series is
    // DTSTART, every RRULE and every RDATE, less EXDATEs and overrides.
    std::vector<std::pair<icaltimetype, Span>> instances;  // start, length
    std::optional<std::string> override_name;
    Named excluded, replaced;
    std::vector<Range> ranges;
    bool cut_short = false;
    icalproperty* id = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
    // A RECURRENCE-ID event whose series the file does not hold (a server
    // sends only the changed part) and that has dates of its own (RDATE,
    // RRULE) is the series of those dates.
    const bool own_series =
        id != nullptr && series_all_day_.count(uid) == 0 &&
        (icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY) != nullptr ||
         icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY) != nullptr);
    if (id != nullptr && !own_series) {
      const icaltimetype when = with_zone(icalproperty_get_recurrenceid(id), id, calendar, unknown);
      if (icaltime_is_null_time(when)) return skip("RECURRENCE-ID is not a valid time");
      const auto series = series_all_day_.find(uid);
      override_name = instance_name(
          when, series != series_all_day_.end() ? series->second : when.is_date != 0, series_zone);
      instances.push_back({start, details.span});
    } else {
      for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY);
           p != nullptr; p = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY))
        name(as_series_time(with_zone(icalproperty_get_exdate(p), p, calendar, unknown), start),
             all_day, series_zone, excluded);
      if (const auto found = overrides_.find(uid); found != overrides_.end() && !own_series)
        for (const icaltimetype& when : found->second) name(when, all_day, series_zone, replaced);
      expand(event, calendar, start, details.span, all_day, instances, cut_short, unknown);
      if (const auto found = ranges_.find(uid); found != ranges_.end() && !own_series)
        for (const auto& [range_event, range_calendar] : found->second)
          if (auto range = read_range(range_event, range_calendar, all_day, series_zone, unknown))
            ranges.push_back(std::move(*range));
      std::sort(ranges.begin(), ranges.end(),
                [](const Range& a, const Range& b) { return a.key < b.key; });
    }
    for (const std::string& zone : unknown)
      if (unknown_zones_.insert(zone).second)
        result_.warnings.push_back(
            problem("unknown time zone \"" + zone +
                    "\": its times are read as the phone's local time, here and in every "
                    "later event that names it"));

    if (cut_short) {
      result_.warnings.push_back(problem("RRULE stopped after " + std::to_string(max_instances) +
                                         " instances before the window ended"));
      incomplete_.insert(uid);
    }

    std::vector<Instance> taken;
    bool in_window = false, clip_warned = false;
    for (auto [at, instance_span] : instances) {
      pacer_.step();
      const int64_t key = all_day ? day_number(at) : moment_of(at, series_zone);
      const int64_t original_day = day_number(at);
      const Details* own = &details;
      bool instance_cancelled = cancelled;
      // The latest THISANDFUTURE change at or before this instance applies.
      if (!override_name)
        for (auto range = ranges.rbegin(); range != ranges.rend(); ++range) {
          if (range->key > key) continue;
          if (all_day)
            icaltime_adjust(&at, static_cast<int>(range->shift / day_seconds), 0, 0, 0);
          else
            icaltime_adjust(&at, 0, 0, 0, static_cast<int>(range->shift));
          own = &range->details;
          instance_span = range->details.span;
          instance_cancelled = range->cancelled;
          break;
        }
      bool clipped = false;
      auto times = window_times(at, instance_span, all_day, clipped);
      if (!times) continue;
      if (clipped && !clip_warned) {
        result_.warnings.push_back(problem(
            "ends after " + std::to_string(last_year) +
            ", the last year an organizer entry holds; its end is cut to 31 December " +
            std::to_string(last_year) + " 23:59"));
        clip_warned = true;
      }
      in_window = true;
      if (!override_name && replaced.has(key, original_day)) continue;
      if (!override_name && excluded.has(key, original_day)) {
        ++result_.excluded;
        continue;
      }
      if (instance_cancelled) {
        ++result_.cancelled;
        continue;
      }
      Instance instance;
      instance.appointment.text = own->summary;
      instance.appointment.place = own->place;
      instance.appointment.type_code = own->type;
      instance.appointment.alarm_minutes = alarm_minutes(own->alarm, moment_of(at, phone_));
      instance.identity = {uid, override_name ? *override_name
                                : all_day     ? day_text(key)
                                              : moment_text(key)};
      instance.appointment.start = times->first;
      instance.appointment.end = times->second;
      if (const auto [where, fresh] = lines_.emplace(instance.identity, line); !fresh) {
        result_.warnings.push_back(problem("instance " + instance.identity.instance +
                                           " repeats one of line " + std::to_string(where->second) +
                                           "; left out"));
        continue;
      }
      taken.push_back(std::move(instance));
    }
    if (!taken.empty()) {
      if (const std::string why = unfit(taken.front()); !why.empty()) return skip(why);
      if (!details.alarm.problem.empty())
        result_.warnings.push_back(problem(details.alarm.problem));
    }
    read_.insert(uid);
    if (!in_window) ++result_.outside_window;
    if (result_.instances.size() + taken.size() > max_appointments)
      throw Failure("the calendar gives more than " + std::to_string(max_appointments) +
                    " appointments in the window (by line " + std::to_string(line) +
                    "), far more than the store's " + std::to_string(org::entry_count) +
                    " entries; give a shorter window");
    for (Instance& instance : taken) result_.instances.push_back(std::move(instance));
  }

  void finish() {
    for (const std::string& uid : read_)
      if (incomplete_.count(uid) == 0) result_.complete_uids.insert(uid);
    std::stable_sort(result_.instances.begin(), result_.instances.end(),
                     [](const auto& a, const auto& b) {
                       return std::tie(a.appointment.start, a.identity) <
                              std::tie(b.appointment.start, b.identity);
                     });
  }

 private:
  int64_t midnight(int64_t day) const {
    icaltimetype time = icaltime_null_time();
    const base::DateTime date = date_of(day);
    time.year = date.year;
    time.month = date.month;
    time.day = date.day;
    return zone_moment(time, phone_);
  }

  // The properties of an event that change its instances and whose values
  // the parser could not read, by name: it leaves each out and puts
  // "... in RRULE property. Removing entire property: FREQ=X" in its place.
  static std::map<std::string, std::string> unreadable_values(icalcomponent* event) {
    static const std::set<std::string, std::less<>> instance_properties = {
        "DTSTART", "DTEND", "DURATION", "RRULE", "RDATE", "EXDATE", "RECURRENCE-ID"};
    std::map<std::string, std::string> out;
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_XLICERROR_PROPERTY);
         p != nullptr; p = icalcomponent_get_next_property(event, ICAL_XLICERROR_PROPERTY)) {
      const char* text = icalproperty_get_xlicerror(p);
      if (text == nullptr) continue;
      const std::string_view message = text;
      const std::size_t in = message.find(" in ");
      const std::size_t property = message.find(" property.", in);
      const std::size_t value = message.find(": ", property);
      if (in == std::string_view::npos || property == std::string_view::npos ||
          value == std::string_view::npos)
        continue;
      const std::string name(message.substr(in + 4, property - in - 4));
      if (instance_properties.count(name) != 0)
        out.emplace(name, std::string(message.substr(value + 2)));
    }
    return out;
  }

  // An event's UID and RECURRENCE-ID as written: the events that are
  // revisions of one another share it.
  static std::string revision_key(icalcomponent* event) {
    std::string key = uid_of(event, text_value(event, ICAL_SUMMARY_PROPERTY));
    if (icalproperty* id = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY)) {
      key += '\n';
      if (icalparameter* tzid = icalproperty_get_first_parameter(id, ICAL_TZID_PARAMETER))
        if (const char* name = icalparameter_get_tzid(tzid)) key += name;
      key += '\n';
      if (const char* value = icalproperty_get_value_as_string(id)) key += value;
    }
    return key;
  }

  // Whether an event has what every instance needs: a start (which a
  // cancelled one may lack) and an end not before it.
  bool readable(icalcomponent* event, icalcomponent* calendar) {
    icalproperty* start_property = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
    if (start_property == nullptr)
      return icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED;
    UnknownZones unknown;
    const icaltimetype start =
        with_zone(icalproperty_get_dtstart(start_property), start_property, calendar, unknown);
    if (icaltime_is_null_time(start) || !icaltime_is_valid_time(start)) return false;
    Details details;
    return read_details(event, calendar, start, details, unknown).empty();
  }

  // The zone floating times of a series that starts at `start` are read in.
  icaltimezone* floating_zone(icaltimetype start) const {
    if (start.is_date) return phone_;
    if (icaltime_is_utc(start)) return icaltimezone_get_utc_timezone();
    return start.zone != nullptr ? const_cast<icaltimezone*>(start.zone) : phone_;
  }

  // The zone a property's TZID names at the time it gives: the file's own
  // VTIMEZONE, unless its observances begin after that time and the system
  // knows a zone of that name; then the system's. Sets `unknown` when
  // neither knows the name.
  icaltimezone* property_zone(icalproperty* property, icalcomponent* calendar, icaltimetype time,
                              UnknownZones& unknown) {
    icalparameter* parameter = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    if (parameter == nullptr) return nullptr;
    const char* tzid = icalparameter_get_tzid(parameter);
    if (tzid == nullptr) return nullptr;
    icaltimezone* system = zones_.find(tzid);
    if (system == nullptr) system = icaltimezone_get_builtin_timezone_from_tzid(tzid);
    if (icaltimezone* own = icalcomponent_get_timezone(calendar, tzid)) {
      if (system == nullptr || wall_seconds(time) >= first_observance(own)) return own;
      return system;
    }
    if (system != nullptr) return system;
    unknown.insert(tzid);
    return nullptr;
  }

  // The earliest wall time a file's zone definition states an offset for.
  int64_t first_observance(icaltimezone* zone) {
    const auto [found, fresh] = first_observances_.emplace(zone, INT64_MAX);
    if (!fresh) return found->second;
    icalcomponent* definition = icaltimezone_get_component(zone);
    if (definition == nullptr) return found->second = INT64_MIN;
    for (icalcomponent* c = icalcomponent_get_first_component(definition, ICAL_ANY_COMPONENT);
         c != nullptr; c = icalcomponent_get_next_component(definition, ICAL_ANY_COMPONENT)) {
      const icalcomponent_kind kind = icalcomponent_isa(c);
      if (kind != ICAL_XSTANDARD_COMPONENT && kind != ICAL_XDAYLIGHT_COMPONENT) continue;
      if (icalproperty* start = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY))
        found->second = std::min(found->second, wall_seconds(icalproperty_get_dtstart(start)));
    }
    return found->second;
  }

  icaltimetype with_zone(icaltimetype time, icalproperty* property, icalcomponent* calendar,
                         UnknownZones& unknown) {
    if (icaltime_is_null_time(time) || time.is_date || icaltime_is_utc(time)) return time;
    if (icaltimezone* zone = property_zone(property, calendar, time, unknown))
      icaltime_set_timezone(&time, zone);
    return time;
  }

  // Summary, place, type, length and alarm of an event that starts at
  // `start`; a reason when the event cannot be read.
  std::string read_details(icalcomponent* event, icalcomponent* calendar, icaltimetype start,
                           Details& details, UnknownZones& unknown) {
    details.summary = text_value(event, ICAL_SUMMARY_PROPERTY);
    details.place = text_value(event, ICAL_LOCATION_PROPERTY);
    details.type = event_type(event, options_.default_type);
    // The length: DTEND, else DURATION, else a moment (one day when all-day).
    const bool all_day = start.is_date != 0;
    details.span = all_day ? Span{1, 0} : Span{};
    if (icalproperty* end_property = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY)) {
      const icaltimetype end =
          with_zone(icalproperty_get_dtend(end_property), end_property, calendar, unknown);
      if (icaltime_is_null_time(end)) return "DTEND is not a valid time";
      // DTEND gives every instance the same exact length (RFC 5545 3.8.5.3).
      details.span = all_day ? Span{day_number(end) - day_number(start), 0}
                             : Span{0, moment_of(end, phone_) - moment_of(start, phone_)};
    } else if (icalproperty* duration =
                   icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
      details.span = span_of(icalproperty_get_duration(duration));
    }
    if (details.span.negative()) return "ends before it starts";
    if (icalcomponent_get_status(event) != ICAL_STATUS_CANCELLED)
      details.alarm = first_alarm(event, calendar, details.span);
    return {};
  }

  // A THISANDFUTURE event as the change it makes to a series' later instances.
  std::optional<Range> read_range(icalcomponent* event, icalcomponent* calendar, bool all_day,
                                  icaltimezone* series_zone, UnknownZones& unknown) {
    icalproperty* id = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
    icalproperty* start_property = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
    if (id == nullptr || start_property == nullptr) return std::nullopt;
    const icaltimetype when = with_zone(icalproperty_get_recurrenceid(id), id, calendar, unknown);
    const icaltimetype start =
        with_zone(icalproperty_get_dtstart(start_property), start_property, calendar, unknown);
    if (icaltime_is_null_time(when) || icaltime_is_null_time(start)) return std::nullopt;
    Range range;
    if (!read_details(event, calendar, start, range.details, unknown).empty()) return std::nullopt;
    range.cancelled = icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED;
    if (all_day) {
      range.key = named_day(when);
      range.shift = (day_number(start) - range.key) * day_seconds;
    } else {
      range.key = moment_of(when, series_zone);
      // The move as the series' clock shows it.
      range.shift = wall_seconds(wall_time(moment_of(start, series_zone), series_zone)) -
                    wall_seconds(wall_time(range.key, series_zone));
    }
    return range;
  }

  // An EXDATE of a floating series names the instance of its wall time as
  // written, whatever zone it is given in: the series has no zone to hold
  // it against, and it is the same wall time on every phone.
  static icaltimetype as_series_time(icaltimetype when, icaltimetype start) {
    const bool floating = !start.is_date && start.zone == nullptr;
    if (floating && !when.is_date) when.zone = nullptr;
    return when;
  }

  // The key and day of a time naming instances of a series (all-day or not).
  void name(icaltimetype when, bool all_day, icaltimezone* series_zone, Named& named) const {
    if (icaltime_is_null_time(when)) return;
    if (all_day)
      named.keys.insert(named_day(when));
    else if (when.is_date)
      named.days.insert(day_number(when));
    else
      named.keys.insert(moment_of(when, series_zone));
  }

  // The day a time names in an all-day series: its date as written, in
  // whatever zone it is given (RECURRENCE-ID:20250101T000000Z names 1 January
  // on every phone).
  static int64_t named_day(icaltimetype when) { return day_number(when); }

  std::string instance_name(icaltimetype when, bool all_day, icaltimezone* series_zone) const {
    if (all_day || when.is_date) return day_text(named_day(when));
    return moment_text(moment_of(when, series_zone));
  }

  // DTSTART, RRULE and RDATE instances of a series up to the window's end,
  // each once.
  void expand(icalcomponent* event, icalcomponent* calendar, icaltimetype start, const Span& span,
              bool all_day, std::vector<std::pair<icaltimetype, Span>>& instances, bool& cut_short,
              UnknownZones& unknown) {
    icaltimezone* series_zone = floating_zone(start);
    std::set<int64_t> seen;
    auto offer = [&](icaltimetype at, Span instance_span) {
      const int64_t key = all_day ? day_number(at) : moment_of(at, series_zone);
      if (seen.insert(key).second) instances.push_back({at, instance_span});
    };
    offer(start, span);
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY);
         p != nullptr; p = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
      // The rule steps through wall times alone: given the zone, the
      // iterator would carry a clock change's adjustment on to later
      // instances. So a UTC UNTIL, which bounds the series inclusively
      // (RFC 5545 3.3.10), becomes the series' wall time.
      icalrecurrencetype rule = icalproperty_get_rrule(p);
      if (!icaltime_is_null_time(rule.until) && !rule.until.is_date &&
          icaltime_is_utc(rule.until) && !all_day && start.zone != nullptr &&
          !icaltime_is_utc(start))
        rule.until = wall_time(wall_seconds(rule.until), const_cast<icaltimezone*>(start.zone));
      icaltimetype wall = start;
      wall.zone = nullptr;
      if (!icaltime_is_null_time(rule.until)) rule.until.zone = nullptr;
      // COUNT counts distinct instances: a wall time the clocks skip names
      // the moment of the hour after it, and is not counted again (RFC 5545
      // 3.3.10), so the rule is stepped without COUNT and counted here.
      const int count = rule.count;
      rule.count = 0;
      // A rule no instance fits (30 February) gives none; DTSTART stays.
      const IteratorPtr iterator(icalrecur_iterator_new(rule, wall));
      if (!iterator) continue;
      // Without COUNT nothing before the window matters: the rule starts
      // near it, so a series of many years is not cut short before it.
      if (count == 0) {
        const int64_t margin = span.days * day_seconds + span.seconds + 2 * day_seconds;
        const int64_t near =
            all_day ? window_.first_day * day_seconds - margin
                    : wall_seconds(wall_time(window_.first_second, series_zone)) - margin;
        if (near > wall_seconds(wall)) {
          icaltimetype from = wall_time(near, icaltimezone_get_utc_timezone());
          from.is_date = wall.is_date;
          icalrecur_iterator_set_start(iterator.get(), from);
        }
      }
      std::set<int64_t> counted;
      for (int n = 0;; ++n) {
        pacer_.step();
        icaltimetype next = icalrecur_iterator_next(iterator.get());
        if (icaltime_is_null_time(next)) break;
        if (n == max_instances || instances.size() >= static_cast<std::size_t>(max_instances)) {
          cut_short = true;
          break;
        }
        if (!all_day && start.zone != nullptr) icaltime_set_timezone(&next, start.zone);
        const int64_t key = all_day ? day_number(next) : moment_of(next, series_zone);
        if (all_day ? key >= window_.end_day : key >= window_.end_second) break;
        if (count != 0 && !counted.insert(key).second) continue;
        offer(next, span);
        if (count != 0 && static_cast<int>(counted.size()) == count) break;
      }
    }
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY);
         p != nullptr; p = icalcomponent_get_next_property(event, ICAL_RDATE_PROPERTY)) {
      const icaldatetimeperiodtype rdate = icalproperty_get_rdate(p);
      if (!icaltime_is_null_time(rdate.time)) {
        offer(with_zone(rdate.time, p, calendar, unknown), span);
      } else if (!icaltime_is_null_time(rdate.period.start)) {
        const icaltimetype period_start = with_zone(rdate.period.start, p, calendar, unknown);
        Span period_span = span;
        if (!icaltime_is_null_time(rdate.period.end))
          period_span = Span{
              0, std::max<int64_t>(
                     moment_of(with_zone(rdate.period.end, p, calendar, unknown), series_zone) -
                         moment_of(period_start, series_zone),
                     0)};
        else if (!icaldurationtype_is_null_duration(rdate.period.duration))
          period_span = span_of(rdate.period.duration);
        if (period_span.negative()) period_span = Span{};
        offer(period_start, period_span);
      }
    }
  }

  // An instance's start and end on the phone, when it meets the window.
  // An end past the last year an entry holds is cut to that year's last
  // minute (`clipped`).
  std::optional<std::pair<base::DateTime, base::DateTime>> window_times(icaltimetype at,
                                                                        const Span& span,
                                                                        bool all_day,
                                                                        bool& clipped) const {
    base::DateTime start, end;
    if (all_day) {
      const int64_t first = day_number(at);
      const int64_t days = std::max<int64_t>(span.days + span.seconds / day_seconds, 1);
      if (first >= window_.end_day || first + days <= window_.first_day) return std::nullopt;
      start = date_of(first);
      end = date_of(first + days - 1);
      end.hour = 23;
      end.minute = 59;
    } else {
      icaltimezone* zone = floating_zone(at);
      const int64_t begin = moment_of(at, zone);
      const int64_t finish = std::max(end_moment(at, span, zone), begin);
      if (begin >= window_.end_second ||
          (finish <= window_.first_second && begin < window_.first_second))
        return std::nullopt;
      start = phone_time(begin, phone_);
      end = phone_time(finish, phone_);
    }
    if (start.year < first_year || start.year > last_year) return std::nullopt;
    if (end.year > last_year) {
      end = base::DateTime{last_year, 12, 31, 23, 59, 0};
      clipped = true;
    }
    start.second = end.second = 0;
    return std::pair{start, end};
  }

  // The first VALARM's trigger: a time before the start, or a moment.
  Alarm first_alarm(icalcomponent* event, icalcomponent* calendar, const Span& span) {
    icalcomponent* valarm = icalcomponent_get_first_component(event, ICAL_VALARM_COMPONENT);
    if (valarm == nullptr) return {};
    icalproperty* trigger = icalcomponent_get_first_property(valarm, ICAL_TRIGGER_PROPERTY);
    if (trigger == nullptr)
      return {std::nullopt, std::nullopt, "its VALARM has no TRIGGER; no alarm"};
    const icaltriggertype when = icalproperty_get_trigger(trigger);
    if (!icaltime_is_null_time(when.time)) {
      UnknownZones ignored;
      return {
          std::nullopt, moment_of(with_zone(when.time, trigger, calendar, ignored), phone_), {}};
    }
    int64_t before = -static_cast<int64_t>(icaldurationtype_as_int(when.duration));
    icalparameter* related = icalproperty_get_first_parameter(trigger, ICAL_RELATED_PARAMETER);
    if (related != nullptr && icalparameter_get_related(related) == ICAL_RELATED_END)
      before -= span.days * day_seconds + span.seconds;
    if (before < 0)
      return {std::nullopt, std::nullopt,
              "its alarm rings after the start, which an organizer alarm cannot; no alarm"};
    if ((before + 59) / 60 > UINT16_MAX)
      return {std::nullopt, std::nullopt,
              "its alarm rings more than 65535 minutes before the start; no alarm"};
    return {before, std::nullopt, {}};
  }

  // The alarm of an instance that starts at `start`: minutes before it,
  // rounded so that it rings no later. An absolute trigger belongs to the
  // instances it precedes, as long as the minutes fit an organizer alarm.
  static std::optional<uint16_t> alarm_minutes(const Alarm& alarm, int64_t start) {
    std::optional<int64_t> before = alarm.before;
    if (alarm.at) before = start - *alarm.at;
    if (!before || *before < 0) return std::nullopt;
    const int64_t minutes = (*before + 59) / 60;
    if (minutes > UINT16_MAX) return std::nullopt;
    return static_cast<uint16_t>(minutes);
  }

  // Why an instance cannot be an organizer entry, or "".
  static std::string unfit(const Instance& instance) {
    try {
      auto items = org::appointment_items(instance.appointment);
      items.push_back(org::identity_item(instance.identity));
      if (org::encode_entry(items).size() > org::max_payload_size)
        return "too long for an organizer entry";
    } catch (const std::exception& error) {
      return std::string("does not fit an organizer entry: ") + error.what();
    }
    return {};
  }

  Zones zones_;
  const Options& options_;
  Result& result_;
  Pacer& pacer_;
  icaltimezone* phone_ = nullptr;
  Window window_{};
  struct Revision {
    icalcomponent* event;
    int sequence;
    int line;
  };
  std::vector<std::pair<icalcomponent*, icalcomponent*>> noted_;  // event, calendar
  std::map<std::string, Revision> current_;                       // by revision_key
  std::map<std::string, bool> series_all_day_;
  std::map<std::string, std::vector<icaltimetype>> overrides_;
  std::map<std::string, std::vector<std::pair<icalcomponent*, icalcomponent*>>> ranges_;
  std::map<icaltimezone*, int64_t> first_observances_;
  std::set<std::string> read_, incomplete_, unknown_zones_;
  std::map<org::EntryIdentity, int> lines_;  // the line of the event that gave each instance
};

}  // namespace

Result import_text(std::string_view text, const Options& options) {
  icalerror_set_errors_are_fatal(0);
  const ContentLines content = content_lines(text);
  // Fed one content line at a time, the parser's work grows with the file.
  std::unique_ptr<icalparser, decltype(&icalparser_free)> parser(icalparser_new(),
                                                                 &icalparser_free);
  std::vector<ComponentPtr> roots;
  Pacer pacer(options.checkpoint);
  std::string line;
  for (const ContentLine& content_line : content.lines) {
    pacer.step();
    line = content_line.text;
    if (icalcomponent* root = icalparser_add_line(parser.get(), line.data()))
      roots.emplace_back(root);
  }
  std::vector<icalcomponent*> calendars;
  for (const ComponentPtr& root : roots)
    if (icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT) calendars.push_back(root.get());
  if (calendars.empty()) throw Failure("no VCALENDAR found (is this an iCalendar file?)");

  Result result;
  Importer importer(options, result, pacer);
  for (const auto& [at, note] : content.notes) result.warnings.push_back({at, "", note, true});
  for (const int at : content.cut_events)
    result.skipped.push_back({at, "", "the file ends before its END:VEVENT", true});
  const std::vector<int>& lines = content.event_lines;
  auto each_event = [&](auto&& visit) {
    std::size_t index = 0;
    for (icalcomponent* calendar : calendars)
      for (icalcomponent* e = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT);
           e != nullptr;
           e = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT), ++index) {
        pacer.step();
        visit(e, calendar, index < lines.size() ? lines[index] : 0);
      }
  };
  each_event([&](icalcomponent* e, icalcomponent* c, int line) { importer.note(e, c, line); });
  importer.settle();
  each_event([&](icalcomponent* e, icalcomponent* c, int line) { importer.add(e, c, line); });
  importer.finish();
  return result;
}

namespace {

// A zone of the system's database by its exact name.
bool database_zone(const std::string& name) {
  return name == "UTC" || icaltimezone_get_builtin_timezone(name.c_str()) != nullptr;
}

// The zone name a zone file's path stands for: ".../zoneinfo/Europe/Berlin"
// (or a link to it, as /etc/localtime is) is Europe/Berlin.
std::optional<std::string> zone_of_path(const std::string& path) {
  std::error_code error;
  const std::string target = std::filesystem::canonical(path, error).string();
  if (error) return std::nullopt;
  const auto at = target.rfind("zoneinfo/");
  if (at == std::string::npos) return std::nullopt;
  std::string name = target.substr(at + 9);
  for (const char* prefix : {"posix/", "right/"})
    if (name.rfind(prefix, 0) == 0) name.erase(0, std::string_view(prefix).size());
  if (!database_zone(name)) return std::nullopt;
  return name;
}

// The zone the C library makes of TZ (a POSIX rule such as "JST-9" or
// "CET-1CEST,M3.5.0,M10.5.0/3", or a zone file that is no link into the
// database), told by the offsets it gives from a year ago to two years on:
// one fixed offset, or the database zone that gives the same ones.
std::string zone_of_c_library() {
  ::tzset();
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  std::vector<OffsetAt> samples;
  for (int64_t moment = now - 365 * day_seconds; moment < now + 2 * 365 * day_seconds;
       moment += 5 * day_seconds) {
    const time_t at = static_cast<time_t>(moment);
    struct tm local {};
    if (::localtime_r(&at, &local) == nullptr) continue;
    samples.push_back({moment, static_cast<int>(local.tm_gmtoff)});
  }
  if (samples.empty()) return "UTC";
  const bool fixed = std::all_of(samples.begin(), samples.end(), [&](const OffsetAt& sample) {
    return sample.offset == samples.front().offset;
  });
  if (!fixed) {
    if (auto zone = zone_with_offsets(samples)) return *zone;
  }
  // A fixed offset, or the offset now when no zone has the same changes.
  const int offset = samples[samples.size() / 3].offset;
  if (offset == 0) return "UTC";
  const int minutes = std::abs(offset) / 60;
  char name[16];
  std::snprintf(name, sizeof name, "UTC%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return name;
}

}  // namespace

std::string local_zone_name() {
  const char* tz = std::getenv("TZ");
  if (tz == nullptr || *tz == '\0') {
    if (auto zone = detected_host_zone(); zone && database_zone(*zone)) return *zone;
    if (auto zone = zone_of_path("/etc/localtime")) return *zone;
    return zone_of_c_library();
  }
  // TZ as the C library reads it: ":" before a name or path, a name of the
  // database, a zone file's path, else a POSIX rule.
  std::string name = tz[0] == ':' ? tz + 1 : tz;
  if (database_zone(name)) return name;
  if (name.find('/') != std::string::npos)
    if (auto zone = zone_of_path(name)) return *zone;
  return zone_of_c_library();
}

}  // namespace zefo::tool::ical
