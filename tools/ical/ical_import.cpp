// The one file that talks to the iCalendar library.
#include "tools/ical/ical_import.h"

#include <libical/ical.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <utility>

#include "tools/common/errors.h"
#include "tools/common/text.h"
#include "tools/organizer/types.h"

namespace zefo::tool::ical {

namespace {

// A recurrence that yields this many instances before leaving the window is
// cut short (an RRULE every second from 1900 would never end).
constexpr int max_instances = 100000;
constexpr int64_t day_seconds = 86400;

struct ComponentFree {
  void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentFree>;

icaltimezone* zone_by_name(const std::string& name) {
  if (name == "UTC" || name == "Etc/UTC" || name == "Z") return icaltimezone_get_utc_timezone();
  return icaltimezone_get_builtin_timezone(name.c_str());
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
  if (icaltimezone* zone = property_zone(property, calendar, unknown)) icaltime_set_timezone(&time, zone);
  return time;
}

// Seconds since the epoch of a wall time: in its own zone, in UTC, or (a
// floating time) in the phone's zone.
int64_t utc_seconds(icaltimetype time, icaltimezone* phone) {
  time.is_date = 0;
  if (icaltime_is_utc(time)) return icaltime_as_timet_with_zone(time, icaltimezone_get_utc_timezone());
  if (time.zone != nullptr) return icaltime_as_timet_with_zone(time, time.zone);
  return icaltime_as_timet_with_zone(time, phone);
}

host::DateTime phone_time(int64_t seconds, icaltimezone* phone) {
  const icaltimetype t = icaltime_from_timet_with_zone(static_cast<time_t>(seconds), 0, phone);
  return host::DateTime{t.year, t.month, t.day, t.hour, t.minute, t.second};
}

// Days since the epoch of a date value (no zone involved).
int64_t day_number(icaltimetype time) { return host::days_from_civil(time.year, time.month, time.day); }

std::string property_text(icalcomponent* event, icalproperty_kind kind) {
  icalproperty* property = icalcomponent_get_first_property(event, kind);
  if (property == nullptr) return {};
  const char* text = icalproperty_get_value_as_string(property);
  return text != nullptr ? text : "";
}

uint8_t event_type(icalcomponent* event, uint8_t fallback) {
  for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_CATEGORIES_PROPERTY); p != nullptr;
       p = icalcomponent_get_next_property(event, ICAL_CATEGORIES_PROPERTY)) {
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

// An instance's key for EXDATE and RECURRENCE-ID: the day for all-day
// events, the UTC second for others.
int64_t instance_key(icaltimetype time, bool all_day, icaltimezone* phone) {
  return all_day ? day_number(time) : utc_seconds(time, phone);
}

struct Window {
  int64_t first_second, end_second;  // timed events: [first, end)
  int64_t first_day, end_day;        // all-day events
};

class Importer {
 public:
  Importer(const Options& options, Result& result) : options_(options), result_(result) {
    phone_ = zone_by_name(options.zone);
    if (phone_ == nullptr) throw Failure("time zone \"" + options.zone + "\" is not known to this system");
    icaltimetype from = icaltime_null_time();
    from.year = options.from.year;
    from.month = options.from.month;
    from.day = options.from.day;
    icaltimetype to = from;
    icaltime_adjust(&to, options.days, 0, 0, 0);
    to = icaltime_normalize(to);
    window_ = Window{utc_seconds(from, phone_), utc_seconds(to, phone_), day_number(from), day_number(to)};
  }

  // First pass: instances that a RECURRENCE-ID event replaces.
  void note_override(icalcomponent* event, icalcomponent* calendar) {
    icalproperty* id = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
    const char* uid = icalcomponent_get_uid(event);
    if (id == nullptr || uid == nullptr) return;
    std::string unknown;
    const icaltimetype when = with_zone(icalproperty_get_recurrenceid(id), id, calendar, unknown);
    if (icaltime_is_null_time(when)) return;
    overrides_.insert({uid, instance_key(when, when.is_date, phone_)});
  }

  void add(icalcomponent* event, icalcomponent* calendar, const std::string& where_line) {
    ++result_.events;
    const std::string summary = property_text(event, ICAL_SUMMARY_PROPERTY);
    const std::string where = where_line + " \"" + summary + "\"";
    auto skip = [&](std::string reason) { result_.skipped.push_back({where, std::move(reason)}); };

    if (icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED) return skip("cancelled");
    icalproperty* start_property = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
    if (start_property == nullptr) return skip("no DTSTART");
    std::string unknown;
    const icaltimetype start = with_zone(icalproperty_get_dtstart(start_property), start_property, calendar, unknown);
    if (icaltime_is_null_time(start) || !icaltime_is_valid_time(start)) return skip("DTSTART is not a valid time");
    const bool all_day = start.is_date != 0;

    // The length: DTEND, else DURATION, else a moment (one day when all-day).
    int64_t length = all_day ? day_seconds : 0;
    if (icalproperty* end_property = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY)) {
      const icaltimetype end = with_zone(icalproperty_get_dtend(end_property), end_property, calendar, unknown);
      if (icaltime_is_null_time(end)) return skip("DTEND is not a valid time");
      length = all_day ? (day_number(end) - day_number(start)) * day_seconds
                       : utc_seconds(end, phone_) - utc_seconds(start, phone_);
    } else if (icalproperty* duration = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
      length = icaldurationtype_as_int(icalproperty_get_duration(duration));
    }
    if (!unknown.empty()) return skip("unknown time zone \"" + unknown + "\"");
    if (length < 0) return skip("ends before it starts");

    const char* uid = icalcomponent_get_uid(event);
    const bool is_override = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY) != nullptr;
    std::set<int64_t> excluded;
    std::set<int64_t> excluded_days;  // EXDATE days of a timed event
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY)) {
      const icaltimetype exdate = with_zone(icalproperty_get_exdate(p), p, calendar, unknown);
      if (icaltime_is_null_time(exdate)) continue;
      if (exdate.is_date && !all_day) {
        excluded_days.insert(day_number(exdate));  // every instance on that day
        continue;
      }
      excluded.insert(instance_key(exdate, all_day, phone_));
    }

    // Instances: DTSTART, every RRULE, every RDATE, each once.
    std::set<int64_t> seen;
    std::vector<std::pair<icaltimetype, int64_t>> instances;  // start, length
    bool cut_short = false;
    auto offer = [&](icaltimetype at, int64_t instance_length) {
      const int64_t key = instance_key(at, all_day, phone_);
      if (seen.insert(key).second) instances.push_back({at, instance_length});
    };
    offer(start, length);
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
      icalrecur_iterator* iterator = icalrecur_iterator_new(icalproperty_get_rrule(p), start);
      if (iterator == nullptr) return skip("RRULE cannot be expanded");
      for (int n = 0;; ++n) {
        icaltimetype next = icalrecur_iterator_next(iterator);
        if (icaltime_is_null_time(next)) break;
        if (n == max_instances) {
          cut_short = true;
          break;
        }
        if (!all_day && start.zone != nullptr) icaltime_set_timezone(&next, start.zone);
        if (after_window(next, all_day)) break;
        offer(next, length);
      }
      icalrecur_iterator_free(iterator);
    }
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(event, ICAL_RDATE_PROPERTY)) {
      const icaldatetimeperiodtype rdate = icalproperty_get_rdate(p);
      if (!icaltime_is_null_time(rdate.time)) {
        offer(with_zone(rdate.time, p, calendar, unknown), length);
      } else if (!icaltime_is_null_time(rdate.period.start)) {
        const icaltimetype period_start = with_zone(rdate.period.start, p, calendar, unknown);
        int64_t period_length = length;
        if (!icaltime_is_null_time(rdate.period.end))
          period_length = utc_seconds(with_zone(rdate.period.end, p, calendar, unknown), phone_) -
                          utc_seconds(period_start, phone_);
        else if (!icaldurationtype_is_null_duration(rdate.period.duration))
          period_length = icaldurationtype_as_int(rdate.period.duration);
        offer(period_start, std::max<int64_t>(period_length, 0));
      }
    }
    if (!unknown.empty()) return skip("unknown time zone \"" + unknown + "\"");

    host::organizer::Appointment base;
    base.text = summary;
    base.type_code = event_type(event, options_.default_type);
    int taken = 0;
    for (const auto& [at, instance_length] : instances) {
      const int64_t key = instance_key(at, all_day, phone_);
      if (excluded.count(key) != 0 || (!all_day && excluded_days.count(day_number(at)) != 0) ||
          (!is_override && uid != nullptr && overrides_.count({uid, key}) != 0)) {
        ++result_.excluded;
        continue;
      }
      host::organizer::Appointment appointment = base;
      if (all_day) {
        const int64_t first = day_number(at);
        const int64_t days = std::max<int64_t>(instance_length / day_seconds, 1);
        if (first >= window_.end_day || first + days <= window_.first_day) continue;
        appointment.start = host::civil_from_days(first);
        appointment.end = host::civil_from_days(first + days - 1);
        appointment.end.hour = 23;
        appointment.end.minute = 59;
      } else {
        const int64_t begin = utc_seconds(at, phone_);
        const int64_t end = begin + instance_length;
        if (begin >= window_.end_second || (end <= window_.first_second && begin < window_.first_second))
          continue;
        appointment.start = phone_time(begin, phone_);
        appointment.end = phone_time(end, phone_);
      }
      if (appointment.start.year < 1792 || appointment.end.year > 2047) continue;
      appointment.start.second = appointment.end.second = 0;
      result_.appointments.push_back(std::move(appointment));
      ++taken;
    }
    if (cut_short) skip("RRULE stopped after " + std::to_string(max_instances) + " instances before the window ended");
    if (taken == 0 && !cut_short) ++result_.outside_window;
  }

 private:
  bool after_window(icaltimetype at, bool all_day) const {
    return all_day ? day_number(at) >= window_.end_day : utc_seconds(at, phone_) >= window_.end_second;
  }

  const Options& options_;
  Result& result_;
  icaltimezone* phone_ = nullptr;
  Window window_{};
  std::set<std::pair<std::string, int64_t>> overrides_;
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
    for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT); c != nullptr;
         c = icalcomponent_get_next_component(root.get(), ICAL_VCALENDAR_COMPONENT))
      calendars.push_back(c);
  }
  if (calendars.empty()) throw Failure("no VCALENDAR found (is this an iCalendar file?)");

  Result result;
  Importer importer(options, result);
  for (icalcomponent* calendar : calendars)
    for (icalcomponent* e = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); e != nullptr;
         e = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT))
      importer.note_override(e, calendar);
  const std::vector<int> lines = event_lines(text);
  std::size_t index = 0;
  for (icalcomponent* calendar : calendars)
    for (icalcomponent* e = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); e != nullptr;
         e = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT), ++index)
      importer.add(e, calendar,
                   index < lines.size() ? "line " + std::to_string(lines[index])
                                        : "event " + std::to_string(index + 1));
  std::stable_sort(result.appointments.begin(), result.appointments.end(),
                   [](const auto& a, const auto& b) { return a.start < b.start; });
  return result;
}

std::string local_zone_name() {
  if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') return tz[0] == ':' ? tz + 1 : tz;
  std::ifstream timezone("/etc/timezone");
  std::string name;
  if (timezone && std::getline(timezone, name) && !trim(name).empty()) return std::string(trim(name));
  std::error_code error;
  const auto target = std::filesystem::read_symlink("/etc/localtime", error).string();
  if (!error) {
    const auto at = target.find("zoneinfo/");
    if (at != std::string::npos) return target.substr(at + 9);
  }
  return "UTC";
}

}  // namespace zefo::tool::ical
