#include "tools/live/actions.h"

#include <limits>
#include <optional>

#include "host/organizer/store.h"
#include "tools/common/errors.h"
#include "tools/common/text.h"
#include "tools/ical/ical_import.h"
#include "tools/organizer/entry_view.h"
#include "tools/organizer/import_report.h"
#include "tools/organizer/sync.h"
#include "tools/organizer/types.h"
#include "tools/settings/settings_block.h"
#include "tools/settings/settings_file.h"

namespace zefo::tool::live {

namespace org = host::organizer;

namespace {

// A jump further than this would run weeks of virtual time in one request.
constexpr int64_t longest_jump_seconds = 62LL * 24 * 3600;

const char* setting_type_word(uint32_t type) {
  switch (type) {
    case settings::item_uint: return "number";
    case settings::item_checkbox: return "checkbox";
    case settings::item_cbox: return "choice";
    case settings::item_coord: return "position";
    case settings::item_color: return "colour";
    default: return "unknown";
  }
}

Json moment_json(const std::optional<host::DateTime>& moment) {
  if (!moment) return nullptr;
  std::string text = host::to_string(*moment);
  return text.substr(0, 16);  // minutes, as the organizer list shows them
}

org::OrganizerStore open_store(Session& session) {
  try {
    return session.store();
  } catch (const std::exception& error) {
    throw Failure(error.what());
  }
}

}  // namespace

Json settings_json(Session& session) {
  const auto file = settings::locate(session.phone_dir());
  const auto bytes = settings::read_bytes(file);
  const auto block = settings::parse(bytes);
  Json out;
  out["file"] = file.phone_path;
  out["written"] = file.exists;
  Json problems = Json::array();
  for (const auto& problem : block.problems) problems.push_back(settings::describe(problem));
  out["problems"] = problems;
  Json items = Json::array();
  settings::for_each_setting(block, [&](const settings::Item& item, const std::vector<std::string>& menu) {
    const std::string name = settings::setting_name(item.text);
    Json line = {{"item", item.text},
                 {"name", name.empty() ? item.text : name},
                 {"menu", menu},
                 {"type", setting_type_word(item.type)},
                 {"value", settings::format_value(bytes, item)}};
    if (item.type == settings::item_uint) {
      line["min"] = item.min;
      line["max"] = item.max;
    }
    if (item.type == settings::item_cbox) line["choices"] = item.choices;
    items.push_back(std::move(line));
  });
  out["items"] = std::move(items);
  return out;
}

std::string change_setting(Session& session, const std::string& name, const std::string& value) {
  return session.change_setting(name, value);
}

void reset_settings(Session& session) {
  const auto file = settings::locate(session.phone_dir());
  settings::write_bytes(file, settings::default_block());
  session.phone().send_settings_changed(file.phone_path);
}

std::vector<uint8_t> settings_file_bytes(Session& session) {
  return settings::read_bytes(settings::locate(session.phone_dir()));
}

Json organizer_json(Session& session) {
  auto store = open_store(session);
  Json entries = Json::array();
  for (const int number : store.list()) {
    const auto entry = store.read(number);
    if (!entry) continue;
    const EntryView v = view_entry(*entry);
    Json line;
    line["number"] = number;
    line["start"] = moment_json(v.start);
    line["end"] = moment_json(v.end);
    line["type"] = v.type_code ? Json(std::string(type_word(*v.type_code))) : Json();
    line["text"] = v.text;
    line["place"] = v.place;
    line["alarm"] = v.alarm_minutes ? Json(*v.alarm_minutes) : Json();
    line["problem"] = v.problem;
    entries.push_back(std::move(line));
  }
  return entries;
}

org::Appointment appointment_from_json(const Json& fields) {
  auto text_of = [&](const char* key) {
    const auto it = fields.find(key);
    if (it == fields.end() || it->is_null()) return std::string();
    if (!it->is_string()) throw Failure(std::string(key) + ": not text");
    return it->get<std::string>();
  };
  org::Appointment a;
  a.start = parse_moment(text_of("start"), "start");
  a.end = parse_moment(text_of("end"), "end");
  if (a.end < a.start) throw Failure("end: \"" + text_of("end") + "\" is before the start");
  a.text = text_of("text");
  a.place = text_of("place");
  const std::string type = text_of("type");
  const auto code = parse_type(type.empty() ? "1" : type);
  if (!code)
    throw Failure("type: \"" + type + "\" is not 1, 2, 4, 8, 16, 32 or REMIND, VOICE, MEET, HOLI, BIRTH, CALL");
  a.type_code = *code;
  const std::string alarm = text_of("alarm");
  if (!alarm.empty()) {
    std::size_t used = 0;
    int minutes = -1;
    try {
      minutes = std::stoi(alarm, &used);
    } catch (const std::exception&) {
    }
    if (used != alarm.size() || minutes < 0 || minutes > 65535)
      throw Failure("alarm: \"" + alarm + "\" is not minutes in 0..65535");
    a.alarm_minutes = static_cast<uint16_t>(minutes);
  }
  // What the entry's layout cannot hold is refused before the store is touched.
  const auto payload = org::encode_entry(org::appointment_items(a));
  if (payload.size() > org::max_payload_size)
    throw Failure("the entry would take " + std::to_string(payload.size()) + " bytes, a data file holds " +
                  std::to_string(org::max_payload_size));
  return a;
}

void reload(Session& session) {
  const auto file = settings::locate(session.phone_dir());
  // The applet writes its settings file at its start; without one, or with
  // the applet stopped, there is nobody to tell.
  if (file.exists && session.running()) session.phone().send_settings_changed(file.phone_path);
}

int add_entry(Session& session, const org::Appointment& appointment) {
  auto store = open_store(session);
  int number = 0;
  try {
    number = store.add(appointment);
  } catch (const std::exception& error) {
    throw Failure(store.index_path().string() + ": " + error.what());
  }
  reload(session);
  return number;
}

void edit_entry(Session& session, int number, const org::Appointment& appointment) {
  auto store = open_store(session);
  if (number < 0 || number >= org::entry_count || !store.in_use(number))
    throw Failure("entry " + std::to_string(number) + " is not in use");
  try {
    store.put_items(number, org::appointment_items(appointment));
  } catch (const std::exception& error) {
    throw Failure(store.index_path().string() + ": " + error.what());
  }
  reload(session);
}

void remove_entry(Session& session, int number) {
  auto store = open_store(session);
  if (number < 0 || number >= org::entry_count || !store.remove(number))
    throw Failure("entry " + std::to_string(number) + " is not in use");
  reload(session);
}

Json import_calendar(Session& session, const ImportRequest& request) {
  ical::Options options;
  options.zone = request.zone.empty() ? ical::local_zone_name() : request.zone;
  if (request.days < 1 || request.days > 3660)
    throw Failure("days: " + std::to_string(request.days) + " is not in 1..3660");
  options.days = request.days;
  const host::DateTime now = session.phone().clock.now();
  if (request.from.empty()) {
    options.from = host::DateTime{now.year, now.month, now.day, 0, 0, 0};
  } else {
    const auto from = parse_date(request.from);
    if (!from || from->year < 1792 || from->year > 2047)
      throw Failure("from: \"" + request.from + "\" is not a date YYYY-MM-DD from 1792 to 2047");
    options.from = *from;
  }
  const ical::Result result = ical::import_text(request.text, options);
  auto store = open_store(session);
  std::vector<org::StoredEntry> stored;
  for (const int number : store.list())
    if (auto entry = store.read(number)) stored.push_back(std::move(*entry));
  const auto first_day = host::days_from_civil(options.from.year, options.from.month, options.from.day);
  const SyncWindow window{options.from, host::civil_from_days(first_day + options.days)};
  const SyncPlan plan = plan_sync(stored, result, window, false);
  const std::size_t after = stored.size() - static_cast<std::size_t>(plan.count(Change::Action::remove)) +
                            static_cast<std::size_t>(plan.count(Change::Action::add));
  if (after > static_cast<std::size_t>(org::entry_count))
    throw Failure("the store would hold " + std::to_string(after) + " entries, more than its " +
                  std::to_string(org::entry_count) + "; nothing was written");
  const ImportReport report{"upload", &options, &result, &plan, !request.write};
  Json out;
  out["summary"] = Json::parse(summary_json(report));
  out["text"] = summary_text(report);
  out["changes"] = change_lines(plan);
  out["problems"] = problem_lines(report);
  out["written"] = request.write;
  if (request.write) {
    try {
      apply_sync(store, plan);
    } catch (const std::exception& error) {
      throw Failure(store.index_path().string() + ": " + error.what() +
                    " (the store holds part of the import; importing again completes it)");
    }
    reload(session);
  }
  return out;
}

int64_t jump_to_appointment(Session& session, bool to_end) {
  host::Phone& phone = session.phone();
  const int64_t now = host::to_seconds(phone.clock.now());
  auto store = open_store(session);
  std::optional<int64_t> next;
  for (const int number : store.list()) {
    const auto entry = store.read(number);
    if (!entry) continue;
    const EntryView v = view_entry(*entry);
    const auto& moment = to_end ? v.end : v.start;
    if (!moment) continue;
    const int64_t at = host::to_seconds(*moment);
    if (at > now && (!next || at < *next)) next = at;
  }
  if (!next)
    throw Failure(std::string("no appointment ") + (to_end ? "ends" : "starts") + " after " +
                  host::to_string(phone.clock.now()));
  const int64_t seconds = *next - now;
  if (seconds > longest_jump_seconds)
    throw Failure("the next appointment " + std::string(to_end ? "ends" : "starts") + " at " +
                  host::to_string(host::from_seconds(*next)) +
                  ", more than 62 days ahead: set the date instead");
  // Whole seconds: a clock that ran at speed stands between two.
  const uint64_t into_second = phone.now_ticks() % host::ticks_per_second;
  session.advance(static_cast<uint64_t>(seconds) * host::ticks_per_second - into_second);
  return seconds;
}

void set_clock(Session& session, const host::DateTime& moment) {
  session.set_clock(moment);
  session.phone().idle_redraw();
  reload(session);
}

}  // namespace zefo::tool::live
