// What the page can ask of the phone, as functions of the session that run
// on the engine thread. They use the engine the other commands use: the
// settings editor (the code behind `zefo config set`), the organizer writer
// and list view, the iCalendar import and its synchronisation plan.
// Errors are Failure with a message for the user.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/date_time.h"
#include "tools/session/session.h"

namespace zefo::tool::live {

using Json = nlohmann::ordered_json;

// Every setting with its menu path, type, value, range and choices.
Json settings_json(Session& session);
// Through the settings editor, then the settings-changed message; "Text = value".
std::string change_setting(Session& session, const std::string& name, const std::string& value);
void reset_settings(Session& session);
std::vector<uint8_t> settings_file_bytes(Session& session);

// The entries as `zefo organizer list` shows them, with the problem of each.
Json organizer_json(Session& session);
// An appointment from the page's fields: start, end, text, type, place, alarm.
host::organizer::Appointment appointment_from_json(const Json& fields);
int add_entry(Session& session, const host::organizer::Appointment& appointment);
void edit_entry(Session& session, int number, const host::organizer::Appointment& appointment);
void remove_entry(Session& session, int number);

struct ImportRequest {
  std::string text;
  std::string zone;  // empty: this computer's
  std::string from;  // empty: the phone's date
  int days = 30;
  bool write = false;  // false: only the preview
};
// What may end an import early: `checkpoint` is called every so often while
// the calendar is read and planned and between the files the write makes;
// the Failure it throws (a deadline, a cancel) ends the import there, with
// the store left as it was.
struct ImportControl {
  std::function<void()> checkpoint;
};
// The import's summary and its changes; writes them when asked.
Json import_calendar(Session& session, const ImportRequest& request,
                     const ImportControl& control = {});

// The applet rereads its settings and the store, as after a settings change.
void reload(Session& session);
// How far the clock is from the next appointment's start (or end) after
// now, in ticks, to the whole second; Failure when there is none within 62
// days.
uint64_t ticks_to_appointment(Session& session, bool to_end);
void set_clock(Session& session, const base::DateTime& moment);

}  // namespace zefo::tool::live
