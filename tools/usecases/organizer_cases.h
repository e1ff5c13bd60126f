// What a person can do with a phone's organizer, from the command line or
// the live page: each request checked once, with one set of messages, and
// carried out under the phone's lock. The fronts only read their own input
// (options, JSON fields) and print or answer what comes back.
//
// A request the phone cannot hold is a UsageError (status 2 on the command
// line, 400 on the page); a failure of the work (a damaged store, a full
// disk) is a Failure naming the file (status 1, 422).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/date_time.h"
#include "host/organizer/codec.h"
#include "host/organizer/store.h"
#include "tools/common/phone_folder.h"
#include "tools/ical/ical_import.h"
#include "tools/organizer/import_report.h"
#include "tools/organizer/sync.h"

namespace zefo::tool::usecases {

// How a front names the fields in its messages: the command line's options
// ("--start") or the page's fields ("start").
struct FieldNames {
  const char* start;
  const char* end;
  const char* text;
  const char* place;
  const char* type;
  const char* alarm;
  const char* days;
  const char* from;
  const char* zone;
};
inline constexpr FieldNames option_names{"--start", "--end",  "--text", "--place", "--type",
                                         "--alarm", "--days", "--from", "--tz"};
inline constexpr FieldNames field_names{"start", "end",  "text", "place", "type",
                                        "alarm", "days", "from", "tz"};

// An appointment as a person gives it: every field as text, empty when not
// given (type: 1; alarm: none).
struct AppointmentFields {
  std::string start, end, text, place, type, alarm;
};

// The appointment, or a UsageError "FIELD: "VALUE" PROBLEM" for the first
// field the phone cannot hold (a moment outside the phone's years, an end
// before the start, text that is not UTF-8, an unknown type, an entry too
// large for a data file).
host::organizer::Appointment read_appointment(const AppointmentFields& fields,
                                              const FieldNames& names);

// Each takes the phone's lock, makes the store when missing and returns the
// entry's number. Failure "INDEX: REASON" when the store cannot take it.
int add_appointment(const std::filesystem::path& phone,
                    const host::organizer::Appointment& appointment);
int add_items(const std::filesystem::path& phone, const std::vector<host::organizer::Item>& items);
// Rewrites entry `number` in place; Failure "entry N is not in use".
void edit_entry(const std::filesystem::path& phone, int number,
                const host::organizer::Appointment& appointment);
// Failure "entry N is not in use".
void remove_entry(const std::filesystem::path& phone, int number);

// Every entry in use with the applet's verdict. Failure naming the index
// when it is not an index (the refusal `add` gives).
std::vector<host::organizer::StoredEntry> read_entries(const std::filesystem::path& phone);

// An import as a person asks for it.
struct ImportAsked {
  std::optional<std::string> zone;  // nothing: this computer's
  std::string from;                 // empty: `today`
  int days = 30;
  bool replace = false;
};
// The engine's options, or a UsageError naming the field.
ical::Options import_options(const ImportAsked& asked, const base::DateTime& today,
                             const FieldNames& names);

// A calendar read and planned against a store: what the report and the
// write need. Holds the phone's lock from the reading of the store on, when
// it is to be written.
class PlannedImport {
 public:
  // Reads the store (an empty one when it does not exist and `write` is
  // false), imports `text` and plans the change. Failure naming `source`
  // when the calendar cannot be read, naming the index when it is damaged.
  PlannedImport(const std::filesystem::path& phone, const std::string& source,
                const std::string& text, ical::Options options, bool replace, bool write);
  PlannedImport(const PlannedImport&) = delete;
  PlannedImport& operator=(const PlannedImport&) = delete;

  const ical::Result& result() const { return result_; }
  const SyncPlan& plan() const { return plan_; }
  ImportReport report() const;
  // Failure "SOURCE: the store would hold N entries, more than its 5000;
  // nothing was written" when the plan does not fit.
  void check_room() const;
  host::organizer::OrganizerStore& store() { return store_; }
  // Writes the plan, all or nothing: Failure "INDEX: REASON (the store was
  // left as it was)". A cancel (Ctrl-C) comes through as WriteCancelled.
  // A checkpoint, when given, is asked between files; the Failure it throws
  // ends the write as "WHY (the store was left as it was)".
  void write(const std::function<void()>& checkpoint = {});

 private:
  std::optional<PhoneLock> lock_;
  std::string source_;
  ical::Options options_;
  ical::Result result_;
  host::organizer::OrganizerStore store_;
  SyncPlan plan_;
  std::size_t entries_after_ = 0;
  bool write_;
};

}  // namespace zefo::tool::usecases
