#include "tools/live/actions.h"

#include <limits>
#include <optional>

#include "host/organizer/store.h"
#include "tools/common/errors.h"
#include "tools/common/phone_folder.h"
#include "tools/common/text.h"
#include "tools/ical/ical_import.h"
#include "tools/organizer/entry_view.h"
#include "tools/organizer/import_report.h"
#include "tools/organizer/sync.h"
#include "tools/organizer/types.h"
#include "tools/settings/settings_block.h"
#include "tools/settings/settings_file.h"
#include "tools/usecases/clock_cases.h"
#include "tools/usecases/organizer_cases.h"
#include "tools/usecases/settings_cases.h"

namespace zefo::tool::live {

namespace org = host::organizer;

namespace {

Json moment_json(const std::optional<base::DateTime>& moment) {
  if (!moment) return nullptr;
  std::string text = base::to_string(*moment);
  return text.substr(0, 16);  // minutes, as the organizer list shows them
}

// What the phone does when its organizer changed an entry: it has no
// message for that (the applet rereads the store on its reload timer, or
// after a settings change); leaving the organizer, the idle screen comes
// back on top and repaints. The settings-changed message would also pop up
// "Zefo config updated!", which no organizer edit on a phone does.
void organizer_changed(Session& session) {
  if (session.running()) session.phone().idle_redraw();
}

}  // namespace

Json settings_json(Session& session) {
  const usecases::SettingsNow now = usecases::read_settings(session.phone_dir());
  Json out;
  out["file"] = now.file.phone_path;
  out["written"] = now.file.exists;
  Json problems = Json::array();
  for (const auto& problem : now.block.problems) problems.push_back(settings::describe(problem));
  out["problems"] = problems;
  Json items = Json::array();
  for (Json& line : usecases::settings_lines(now)) {
    // The page keys its controls by name: an item without one by its text.
    if (line["name"].is_null()) line["name"] = line["item"];
    items.push_back(std::move(line));
  }
  out["items"] = std::move(items);
  return out;
}

std::string change_setting(Session& session, const std::string& name, const std::string& value) {
  return session.change_setting(name, value);
}

void reset_settings(Session& session) {
  const auto file = usecases::reset_settings(session.phone_dir());
  session.phone().send_settings_changed(file.phone_path);
}

std::vector<uint8_t> settings_file_bytes(Session& session) {
  return settings::read_bytes(settings::locate(session.phone_dir()));
}

Json organizer_json(Session& session) {
  Json entries = Json::array();
  for (const org::StoredEntry& entry : usecases::read_entries(session.phone_dir())) {
    const EntryView v = view_entry(entry);
    Json line;
    line["number"] = entry.number;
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
    if (!it->is_string()) throw UsageError(std::string(key) + ": not text");
    return it->get<std::string>();
  };
  return usecases::read_appointment({text_of("start"), text_of("end"), text_of("text"),
                                     text_of("place"), text_of("type"), text_of("alarm")},
                                    usecases::field_names);
}

void reload(Session& session) {
  const auto file = settings::locate(session.phone_dir());
  // The applet writes its settings file at its start; without one, or with
  // the applet stopped, there is nobody to tell.
  if (file.exists && session.running()) session.phone().send_settings_changed(file.phone_path);
}

int add_entry(Session& session, const org::Appointment& appointment) {
  const int number = usecases::add_appointment(session.phone_dir(), appointment);
  organizer_changed(session);
  return number;
}

void edit_entry(Session& session, int number, const org::Appointment& appointment) {
  usecases::edit_entry(session.phone_dir(), number, appointment);
  organizer_changed(session);
}

void remove_entry(Session& session, int number) {
  usecases::remove_entry(session.phone_dir(), number);
  organizer_changed(session);
}

Json import_calendar(Session& session, const ImportRequest& request,
                     const ImportControl& control) {
  const usecases::ImportAsked asked{
      request.zone.empty() ? std::nullopt : std::optional<std::string>(request.zone), request.from,
      request.days, false};
  ical::Options options =
      usecases::import_options(asked, session.phone().clock.now(), usecases::field_names);
  options.checkpoint = control.checkpoint;
  usecases::PlannedImport planned(session.phone_dir(), "upload", request.text, options, false,
                                  request.write);
  planned.check_room();
  const ImportReport report = planned.report();
  Json out;
  out["summary"] = Json::parse(summary_json(report));
  out["text"] = summary_text(report);
  out["changes"] = change_lines(planned.plan());
  out["problems"] = problem_lines(report);
  out["written"] = request.write;
  if (request.write) {
    // The store's writer asks the checkpoint whether to go on.
    planned.write(control.checkpoint);
    organizer_changed(session);
  }
  return out;
}

uint64_t ticks_to_appointment(Session& session, bool to_end) {
  host::Phone& phone = session.phone();
  const int64_t seconds =
      usecases::seconds_to_next_appointment(session.phone_dir(), phone.clock.now(), to_end);
  // Whole seconds: a clock that ran at speed stands between two.
  const uint64_t into_second = phone.now_ticks() % host::ticks_per_second;
  return static_cast<uint64_t>(seconds) * host::ticks_per_second - into_second;
}

void set_clock(Session& session, const base::DateTime& moment) {
  session.set_clock(moment);
  session.phone().idle_redraw();
  reload(session);
}

}  // namespace zefo::tool::live
