// The one file that talks to the iCalendar library.
#include "tools/ical/ical_import.h"

#include <libical/ical.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "tools/common/errors.h"
#include "tools/common/text.h"
#include "tools/ical/windows_zones.h"
#include "tools/organizer/types.h"

namespace zefo::tool::ical {

namespace {

namespace org = host::organizer;

// A recurrence that yields this many instances before leaving the window is
// cut short (an RRULE every second from 1900 would never end).
constexpr int max_instances = 100000;
constexpr int64_t day_seconds = 86400;
// The years an organizer date-time holds for every reader.
constexpr int first_year = 1792;
constexpr int last_year = 2047;

struct ComponentFree {
  void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentFree>;

// ---- Zones and moments ----

// A zone by name: UTC, a zone of the system's database, or the database zone
// a Windows zone name stands for.
icaltimezone* zone_by_name(const std::string& name) {
  if (name == "UTC" || name == "Etc/UTC" || name == "Z") return icaltimezone_get_utc_timezone();
  if (icaltimezone* zone = icaltimezone_get_builtin_timezone(name.c_str())) return zone;
  if (const auto mapped = zone_for_windows_name(name))
    return icaltimezone_get_builtin_timezone(mapped->c_str());
  return nullptr;
}

// The zone a property's TZID names: the file's own VTIMEZONE first, then the
// system's zone of that name. Sets `unknown` when neither knows it.
icaltimezone* property_zone(icalproperty* property, icalcomponent* calendar, std::string& unknown) {
  icalparameter* parameter = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
  if (parameter == nullptr) return nullptr;
  const char* tzid = icalparameter_get_tzid(parameter);
  if (tzid == nullptr) return nullptr;
  if (icaltimezone* zone = icalcomponent_get_timezone(calendar, tzid)) return zone;
  if (icaltimezone* zone = zone_by_name(tzid)) return zone;
  if (icaltimezone* zone = icaltimezone_get_builtin_timezone_from_tzid(tzid)) return zone;
  unknown = tzid;
  return nullptr;
}

icaltimetype with_zone(icaltimetype time, icalproperty* property, icalcomponent* calendar,
                       std::string& unknown) {
  if (icaltime_is_null_time(time) || time.is_date || icaltime_is_utc(time)) return time;
  if (icaltimezone* zone = property_zone(property, calendar, unknown))
    icaltime_set_timezone(&time, zone);
  return time;
}

// Days since the epoch of a time's calendar date, as written (no zone involved).
int64_t day_number(icaltimetype time) {
  return host::days_from_civil(time.year, time.month, time.day);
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
// time, or a date's midnight) in the phone's zone.
int64_t moment_of(icaltimetype time, icaltimezone* phone) {
  time.is_date = 0;
  if (icaltime_is_utc(time)) return wall_seconds(time);
  return zone_moment(time, time.zone != nullptr ? const_cast<icaltimezone*>(time.zone) : phone);
}

host::DateTime phone_time(int64_t seconds, icaltimezone* phone) {
  const icaltimetype t = icaltime_from_timet_with_zone(static_cast<time_t>(seconds), 0, phone);
  return host::DateTime{t.year, t.month, t.day, t.hour, t.minute, t.second};
}

// Instance names in an identity: "20260416" for a day, "20260416T080000Z" for a moment.
std::string day_text(int64_t day) {
  const host::DateTime d = host::civil_from_days(day);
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

// ---- Instances ----

// Instances a list of times names (EXDATEs, RECURRENCE-IDs), compared in the
// series' own value type: days of an all-day series; moments of a timed one,
// or every instance on a day when the time is a date.
struct Named {
  std::set<int64_t> keys;
  std::set<int64_t> days;
  bool has(int64_t key, int64_t day) const { return keys.count(key) != 0 || days.count(day) != 0; }
};

// Minutes before the start at which the first VALARM rings.
struct Alarm {
  std::optional<uint16_t> minutes;
  std::string problem;
};

struct Window {
  int64_t first_second, end_second;  // timed events: [first, end)
  int64_t first_day, end_day;        // all-day events
};

class Importer {
 public:
  Importer(const Options& options, Result& result) : options_(options), result_(result) {
    phone_ = zone_by_name(options.zone);
    if (phone_ == nullptr)
      throw Failure("time zone \"" + options.zone + "\" is not known to this system");
    const int64_t first_day =
        host::days_from_civil(options.from.year, options.from.month, options.from.day);
    const int64_t end_day = first_day + options.days;
    window_ = Window{midnight(first_day), midnight(end_day), first_day, end_day};
  }

  // First pass: which UIDs have an all-day series, and the instances that
  // RECURRENCE-ID events replace.
  void note(icalcomponent* event, icalcomponent* calendar) {
    const std::string uid = uid_of(event, text_value(event, ICAL_SUMMARY_PROPERTY));
    std::string unknown;
    if (icalproperty* id = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY)) {
      const icaltimetype when = with_zone(icalproperty_get_recurrenceid(id), id, calendar, unknown);
      if (!icaltime_is_null_time(when)) overrides_[uid].push_back(when);
    } else if (icalproperty* start =
                   icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY)) {
      series_all_day_.emplace(uid, icalproperty_get_dtstart(start).is_date != 0);
    }
  }

  void add(icalcomponent* event, icalcomponent* calendar, int line) {
    ++result_.events;
    const std::string summary = text_value(event, ICAL_SUMMARY_PROPERTY);
    const std::string uid = uid_of(event, summary);
    auto problem = [&](std::string reason) { return Problem{line, summary, std::move(reason)}; };
    auto skip = [&](std::string reason) {
      result_.skipped.push_back(problem(std::move(reason)));
      incomplete_.insert(uid);
    };
    const bool cancelled = icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED;

    icalproperty* start_property = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
    if (start_property == nullptr) {
      if (!cancelled) return skip("no DTSTART");
      read_.insert(uid);
      return;
    }
    std::string unknown;
    const icaltimetype start =
        with_zone(icalproperty_get_dtstart(start_property), start_property, calendar, unknown);
    if (icaltime_is_null_time(start) || !icaltime_is_valid_time(start))
      return skip("DTSTART is not a valid time");
    const bool all_day = start.is_date != 0;

    // The length: DTEND, else DURATION, else a moment (one day when all-day).
    int64_t length = all_day ? day_seconds : 0;
    if (icalproperty* end_property = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY)) {
      const icaltimetype end =
          with_zone(icalproperty_get_dtend(end_property), end_property, calendar, unknown);
      if (icaltime_is_null_time(end)) return skip("DTEND is not a valid time");
      length = all_day ? (day_number(end) - day_number(start)) * day_seconds
                       : moment_of(end, phone_) - moment_of(start, phone_);
    } else if (icalproperty* duration =
                   icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
      length = icaldurationtype_as_int(icalproperty_get_duration(duration));
    }
    if (!unknown.empty()) return skip("unknown time zone \"" + unknown + "\"");
    if (length < 0) return skip("ends before it starts");

    // An override is the one instance its RECURRENCE-ID names; a series is
    // DTSTART, every RRULE and every RDATE, less EXDATEs and overrides.
    std::vector<std::pair<icaltimetype, int64_t>> instances;  // start, length
    std::optional<std::string> override_name;
    Named excluded, replaced;
    bool cut_short = false;
    if (icalproperty* id = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY)) {
      const icaltimetype when = with_zone(icalproperty_get_recurrenceid(id), id, calendar, unknown);
      if (icaltime_is_null_time(when)) return skip("RECURRENCE-ID is not a valid time");
      const auto series = series_all_day_.find(uid);
      override_name =
          instance_name(when, series != series_all_day_.end() ? series->second : when.is_date != 0);
      instances.push_back({start, length});
    } else {
      for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY);
           p != nullptr; p = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY))
        name(with_zone(icalproperty_get_exdate(p), p, calendar, unknown), all_day, excluded);
      if (const auto found = overrides_.find(uid); found != overrides_.end())
        for (const icaltimetype& when : found->second) name(when, all_day, replaced);
      if (!expand(event, calendar, start, length, all_day, instances, cut_short, unknown))
        return skip("RRULE cannot be expanded");
    }
    if (!unknown.empty()) return skip("unknown time zone \"" + unknown + "\"");

    const Alarm alarm = cancelled ? Alarm{} : first_alarm(event, calendar, start, length);
    if (cut_short) {
      result_.warnings.push_back(problem("RRULE stopped after " + std::to_string(max_instances) +
                                         " instances before the window ended"));
      incomplete_.insert(uid);
    }

    org::Appointment base;
    base.text = summary;
    base.place = text_value(event, ICAL_LOCATION_PROPERTY);
    base.alarm_minutes = alarm.minutes;
    base.type_code = event_type(event, options_.default_type);
    std::vector<Instance> taken;
    bool in_window = false;
    for (const auto& [at, instance_length] : instances) {
      auto times = window_times(at, instance_length, all_day);
      if (!times) continue;
      in_window = true;
      const int64_t key = all_day ? day_number(at) : moment_of(at, phone_);
      if (!override_name && replaced.has(key, day_number(at))) continue;
      if (!override_name && excluded.has(key, day_number(at))) {
        ++result_.excluded;
        continue;
      }
      if (cancelled) {
        ++result_.cancelled;
        continue;
      }
      Instance instance{base,
                        {uid, override_name ? *override_name
                              : all_day     ? day_text(key)
                                            : moment_text(key)}};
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
      if (!alarm.problem.empty()) result_.warnings.push_back(problem(alarm.problem));
    }
    read_.insert(uid);
    if (!in_window) ++result_.outside_window;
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
    const host::DateTime date = host::civil_from_days(day);
    time.year = date.year;
    time.month = date.month;
    time.day = date.day;
    return zone_moment(time, phone_);
  }

  // The key and day of a time naming instances of a series (all-day or not).
  void name(icaltimetype when, bool all_day, Named& named) const {
    if (icaltime_is_null_time(when)) return;
    if (all_day)
      named.keys.insert(named_day(when));
    else if (when.is_date)
      named.days.insert(day_number(when));
    else
      named.keys.insert(moment_of(when, phone_));
  }

  // The day a time names in an all-day series: its date as written, or for a
  // UTC time (which belongs to no one's calendar) its date on the phone.
  int64_t named_day(icaltimetype when) const {
    if (!when.is_date && icaltime_is_utc(when)) {
      const host::DateTime local = phone_time(wall_seconds(when), phone_);
      return host::days_from_civil(local.year, local.month, local.day);
    }
    return day_number(when);
  }

  std::string instance_name(icaltimetype when, bool all_day) const {
    if (all_day) return day_text(named_day(when));
    if (when.is_date) return day_text(day_number(when));
    return moment_text(moment_of(when, phone_));
  }

  // DTSTART, RRULE and RDATE instances of a series up to the window's end,
  // each once. False when an RRULE cannot be expanded.
  bool expand(icalcomponent* event, icalcomponent* calendar, icaltimetype start, int64_t length,
              bool all_day, std::vector<std::pair<icaltimetype, int64_t>>& instances,
              bool& cut_short, std::string& unknown) {
    std::set<int64_t> seen;
    auto offer = [&](icaltimetype at, int64_t instance_length) {
      const int64_t key = all_day ? day_number(at) : moment_of(at, phone_);
      if (seen.insert(key).second) instances.push_back({at, instance_length});
    };
    offer(start, length);
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY);
         p != nullptr; p = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
      // The rule steps through wall times alone: given the zone, the
      // iterator would carry a clock change's adjustment on to later instances.
      icaltimetype wall = start;
      wall.zone = nullptr;
      icalrecur_iterator* iterator = icalrecur_iterator_new(icalproperty_get_rrule(p), wall);
      if (iterator == nullptr) return false;
      for (int n = 0;; ++n) {
        icaltimetype next = icalrecur_iterator_next(iterator);
        if (icaltime_is_null_time(next)) break;
        if (n == max_instances) {
          cut_short = true;
          break;
        }
        if (!all_day && start.zone != nullptr) icaltime_set_timezone(&next, start.zone);
        if (all_day ? day_number(next) >= window_.end_day
                    : moment_of(next, phone_) >= window_.end_second)
          break;
        offer(next, length);
      }
      icalrecur_iterator_free(iterator);
    }
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY);
         p != nullptr; p = icalcomponent_get_next_property(event, ICAL_RDATE_PROPERTY)) {
      const icaldatetimeperiodtype rdate = icalproperty_get_rdate(p);
      if (!icaltime_is_null_time(rdate.time)) {
        offer(with_zone(rdate.time, p, calendar, unknown), length);
      } else if (!icaltime_is_null_time(rdate.period.start)) {
        const icaltimetype period_start = with_zone(rdate.period.start, p, calendar, unknown);
        int64_t period_length = length;
        if (!icaltime_is_null_time(rdate.period.end))
          period_length = moment_of(with_zone(rdate.period.end, p, calendar, unknown), phone_) -
                          moment_of(period_start, phone_);
        else if (!icaldurationtype_is_null_duration(rdate.period.duration))
          period_length = icaldurationtype_as_int(rdate.period.duration);
        offer(period_start, std::max<int64_t>(period_length, 0));
      }
    }
    return true;
  }

  // An instance's start and end on the phone, when it meets the window.
  std::optional<std::pair<host::DateTime, host::DateTime>> window_times(icaltimetype at,
                                                                        int64_t length,
                                                                        bool all_day) const {
    host::DateTime start, end;
    if (all_day) {
      const int64_t first = day_number(at);
      const int64_t days = std::max<int64_t>(length / day_seconds, 1);
      if (first >= window_.end_day || first + days <= window_.first_day) return std::nullopt;
      start = host::civil_from_days(first);
      end = host::civil_from_days(first + days - 1);
      end.hour = 23;
      end.minute = 59;
    } else {
      const int64_t begin = moment_of(at, phone_);
      const int64_t finish = begin + length;
      if (begin >= window_.end_second ||
          (finish <= window_.first_second && begin < window_.first_second))
        return std::nullopt;
      start = phone_time(begin, phone_);
      end = phone_time(finish, phone_);
    }
    if (start.year < first_year || end.year > last_year) return std::nullopt;
    start.second = end.second = 0;
    return std::pair{start, end};
  }

  // The first VALARM's trigger as minutes before the start.
  Alarm first_alarm(icalcomponent* event, icalcomponent* calendar, icaltimetype start,
                    int64_t length) const {
    icalcomponent* valarm = icalcomponent_get_first_component(event, ICAL_VALARM_COMPONENT);
    if (valarm == nullptr) return {};
    icalproperty* trigger = icalcomponent_get_first_property(valarm, ICAL_TRIGGER_PROPERTY);
    if (trigger == nullptr) return {std::nullopt, "its VALARM has no TRIGGER; no alarm"};
    const icaltriggertype when = icalproperty_get_trigger(trigger);
    int64_t before = 0;  // seconds
    if (!icaltime_is_null_time(when.time)) {
      std::string unknown;
      before = moment_of(start, phone_) -
               moment_of(with_zone(when.time, trigger, calendar, unknown), phone_);
    } else {
      before = -static_cast<int64_t>(icaldurationtype_as_int(when.duration));
      icalparameter* related = icalproperty_get_first_parameter(trigger, ICAL_RELATED_PARAMETER);
      if (related != nullptr && icalparameter_get_related(related) == ICAL_RELATED_END)
        before -= length;
    }
    if (before < 0)
      return {std::nullopt,
              "its alarm rings after the start, which an organizer alarm cannot; no alarm"};
    const int64_t minutes = (before + 59) / 60;
    if (minutes > UINT16_MAX)
      return {std::nullopt, "its alarm rings more than 65535 minutes before the start; no alarm"};
    return {static_cast<uint16_t>(minutes), {}};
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

  const Options& options_;
  Result& result_;
  icaltimezone* phone_ = nullptr;
  Window window_{};
  std::map<std::string, bool> series_all_day_;
  std::map<std::string, std::vector<icaltimetype>> overrides_;
  std::set<std::string> read_, incomplete_;
  std::map<org::EntryIdentity, int> lines_;  // the line of the event that gave each instance
};

// The line of each BEGIN:VEVENT, in order, to name events in the report.
std::vector<int> event_lines(std::string_view text) {
  std::vector<int> lines;
  int line = 1;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view content = trim(text.substr(at, end - at));
    if (iequals(content, "BEGIN:VEVENT")) lines.push_back(line);
    ++line;
    at = end + 1;
  }
  return lines;
}

}  // namespace

Result import_text(std::string_view text, const Options& options) {
  icalerror_set_errors_are_fatal(0);
  const std::string copy(text);
  ComponentPtr root(icalparser_parse_string(copy.c_str()));
  std::vector<icalcomponent*> calendars;
  if (root && icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT) {
    calendars.push_back(root.get());
  } else if (root && icalcomponent_isa(root.get()) == ICAL_XROOT_COMPONENT) {
    for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT);
         c != nullptr; c = icalcomponent_get_next_component(root.get(), ICAL_VCALENDAR_COMPONENT))
      calendars.push_back(c);
  }
  if (calendars.empty()) throw Failure("no VCALENDAR found (is this an iCalendar file?)");

  Result result;
  Importer importer(options, result);
  for (icalcomponent* calendar : calendars)
    for (icalcomponent* e = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT);
         e != nullptr; e = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT))
      importer.note(e, calendar);
  const std::vector<int> lines = event_lines(text);
  std::size_t index = 0;
  for (icalcomponent* calendar : calendars)
    for (icalcomponent* e = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT);
         e != nullptr;
         e = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT), ++index)
      importer.add(e, calendar, index < lines.size() ? lines[index] : 0);
  importer.finish();
  return result;
}

std::string local_zone_name() {
  if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0')
    return tz[0] == ':' ? tz + 1 : tz;
  std::ifstream timezone("/etc/timezone");
  std::string name;
  if (timezone && std::getline(timezone, name) && !trim(name).empty())
    return std::string(trim(name));
  std::error_code error;
  const auto target = std::filesystem::read_symlink("/etc/localtime", error).string();
  if (!error) {
    const auto at = target.find("zoneinfo/");
    if (at != std::string::npos) return target.substr(at + 9);
  }
  return "UTC";
}

}  // namespace zefo::tool::ical
