/*
 * Turns typed appointment fields into organizer appointments and carries out store changes. Every
 * write holds a PhoneLock for the phone, makes the store if missing, and runs its change through
 * `changing`. That helper turns store and library exceptions into Failure, adding the index path
 * where the message would not name a file. read_entries takes no lock. PlannedImport parses
 * calendar text, reads the store (under the lock when it will write) and plans a sync over a day
 * window. report, check_room and write then all work from that one plan.
 */
#include "tools/usecases/organizer_cases.h"

#include <unicode/timezone.h>

#include <iostream>
#include <memory>

#include "tools/common/errors.h"
#include "tools/common/text.h"
#include "tools/organizer/types.h"

namespace zefo::tool::usecases {

namespace org = host::organizer;
namespace fs = std::filesystem;

namespace {

[[noreturn]] void refuse(const char* field, const std::string& value, const std::string& problem) {
  // The message has the form FIELD: "value" problem, with the value passed through printable.
  throw UsageError(std::string(field) + ": \"" + printable(value) + "\" " + problem);
}

// A zone name the system's time zone data knows (ICU's copy of it).
bool known_zone(const std::string& name) {
  // ICU gives back its unknown zone rather than null for a name it does not recognise, so both
  // checks are needed.
  const std::unique_ptr<icu::TimeZone> zone(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(name)));
  return zone != nullptr && *zone != icu::TimeZone::getUnknown();
}

// The store of a phone that is being written, made when missing.
org::OrganizerStore writable_store(const fs::path& phone) {
  org::OrganizerStore store(phone);
  try {
    // Any failure to make the store is passed on as a Failure with the same text.
    store.create();
  } catch (const std::exception& error) {
    throw Failure(error.what());
  }
  return store;
}

// Runs a change of the store, naming the index in its failure (the store's
// own refusals name their file already).
template <typename Work>
auto changing(org::OrganizerStore& store, Work&& work) {
  try {
    return work();
  } catch (const Failure&) {
    throw;
  } catch (const org::StoreFull& error) {
    throw Failure(store.index_path().string() + ": " + error.what());
  } catch (const org::StoreError& error) {
    throw Failure(error.what());
  } catch (const std::exception& error) {
    throw Failure(store.index_path().string() + ": " + error.what());
  }
}

}  // namespace

org::Appointment read_appointment(const AppointmentFields& fields, const FieldNames& names) {
  org::Appointment a;
  // Reads one moment and refuses it under that field's name with the reader's own problem text.
  const auto moment = [](const char* field, const std::string& text) {
    const ParsedMoment parsed = read_moment(text);
    if (!parsed.moment) refuse(field, text, parsed.problem);
    return *parsed.moment;
  };
  a.start = moment(names.start, fields.start);
  a.end = moment(names.end, fields.end);
  // An end equal to the start is accepted.
  if (a.end < a.start) refuse(names.end, fields.end, "is before the start \"" + fields.start + "\"");
  require_utf8(fields.text, names.text);
  require_utf8(fields.place, names.place);
  a.text = fields.text;
  a.place = fields.place;
  // An empty type means code 1.
  const auto code = parse_type(fields.type.empty() ? "1" : fields.type);
  if (!code)
    refuse(names.type, fields.type, "is not 1, 2, 4, 8, 16, 32 or REMIND, VOICE, MEET, HOLI, BIRTH, CALL");
  a.type_code = *code;
  if (!fields.alarm.empty()) {
    std::size_t used = 0;
    long minutes = -1;
    try {
      // A stol failure leaves minutes at -1, so it falls into the same refusal as a range error.
      // The whole text must be consumed: "90m" stops after 2 of 3 characters and is refused.
      minutes = std::stol(fields.alarm, &used);
    } catch (const std::exception&) {
    }
    if (used != fields.alarm.size() || minutes < 0 || minutes > 65535)
      refuse(names.alarm, fields.alarm, "is not minutes in 0..65535");
    a.alarm_minutes = static_cast<uint16_t>(minutes);
  }
  // What the entry's layout cannot hold is refused before the store is touched.
  std::size_t size = 0;
  try {
    // The entry is encoded once just to measure it. Encoding errors become a UsageError under the
    // text field's name.
    size = org::encode_entry(org::appointment_items(a)).size();
  } catch (const std::exception& error) {
    throw UsageError(std::string(names.text) + ": " + error.what());
  }
  if (size > org::max_payload_size)
    throw UsageError(std::string(names.text) + ": the entry would take " + std::to_string(size) +
                     " bytes, a data file holds " + std::to_string(org::max_payload_size));
  return a;
}

int add_appointment(const fs::path& phone, const org::Appointment& appointment) {
  const PhoneLock lock(phone);
  auto store = writable_store(phone);
  return changing(store, [&] { return store.add(appointment); });
}

int add_items(const fs::path& phone, const std::vector<org::Item>& items) {
  const PhoneLock lock(phone);
  auto store = writable_store(phone);
  return changing(store, [&] { return store.add_items(items); });
}

void edit_entry(const fs::path& phone, int number, const org::Appointment& appointment) {
  const PhoneLock lock(phone);
  auto store = writable_store(phone);
  // The range check comes first, so in_use only sees numbers in 0..entry_count-1.
  if (number < 0 || number >= org::entry_count || !store.in_use(number))
    throw Failure("entry " + std::to_string(number) + " is not in use");
  changing(store, [&] { store.put_items(number, org::appointment_items(appointment)); });
}

void remove_entry(const fs::path& phone, int number) {
  const PhoneLock lock(phone);
  auto store = writable_store(phone);
  const bool removed = changing(store, [&] {
    // A number out of range, or remove returning false, both end in the same "not in use" Failure.
    return number >= 0 && number < org::entry_count && store.remove(number);
  });
  if (!removed) throw Failure("entry " + std::to_string(number) + " is not in use");
}

std::vector<org::StoredEntry> read_entries(const fs::path& phone) {
  org::OrganizerStore store(phone);
  try {
    store.check_index();
    return store.read_all();
  } catch (const std::exception& error) {
    throw Failure(error.what());
  }
}

ical::Options import_options(const ImportAsked& asked, const base::DateTime& today,
                             const FieldNames& names) {
  ical::Options options;
  if (asked.zone && asked.zone->empty())
    throw UsageError(std::string(names.zone) +
                     ": the zone is empty; give one such as Europe/Berlin, or leave it out for "
                     "this computer's zone");
  if (asked.zone && !known_zone(*asked.zone))
    refuse(names.zone, *asked.zone,
           "is not a time zone this system knows (names such as Europe/Berlin, "
           "America/New_York, UTC)");
  options.zone = asked.zone ? *asked.zone : ical::local_zone_name();
  // Accepts 1 through 3660 days.
  if (asked.days < 1 || asked.days > 3660)
    throw UsageError(std::string(names.days) + ": " + std::to_string(asked.days) +
                     " is not in 1..3660");
  options.days = asked.days;
  if (asked.from.empty()) {
    // With no start date given, the window starts at midnight of `today`.
    options.from = base::DateTime{today.year, today.month, today.day, 0, 0, 0};
  } else {
    const ParsedMoment from = read_date(asked.from);
    if (!from.moment) refuse(names.from, asked.from, from.problem);
    options.from = *from.moment;
  }
  return options;
}

PlannedImport::PlannedImport(const fs::path& phone, const std::string& source,
                             const std::string& text, ical::Options options, bool replace,
                             bool write)
    : source_(source), options_(std::move(options)), store_(phone), write_(write) {
  try {
    // Parse failures are prefixed with the source name.
    result_ = ical::import_text(text, options_);
  } catch (const Failure& error) {
    throw Failure(source_ + ": " + error.what());
  }
  // A write plans from the store as it is under the lock: no other writer
  // changes it between the reading and the writing.
  if (write_) {
    lock_.emplace(phone);
    // The planned store is replaced by one made under the lock.
    store_ = writable_store(phone);
  }
  std::vector<org::StoredEntry> stored;
  try {
    store_.check_index();
    stored = store_.read_all();
  } catch (const std::exception& error) {
    throw Failure(error.what());
  }
  // The window runs from `from` for `days` whole days, counted in minutes in 64 bits: 30 days add
  // 43200 minutes.
  const SyncWindow window{options_.from,
                          add_minutes(options_.from, int64_t{options_.days} * 24 * 60)};
  plan_ = plan_sync(stored, result_, window, replace);
  // The count expected after the plan runs: 10 stored, 3 removed and 5 added gives 12.
  entries_after_ = stored.size() - static_cast<std::size_t>(plan_.count(Change::Action::remove)) +
                   static_cast<std::size_t>(plan_.count(Change::Action::add));
}

void PlannedImport::check_room() const {
  // Checked before anything is written, so an overfull plan leaves the store untouched.
  if (entries_after_ > static_cast<std::size_t>(org::entry_count))
    throw Failure(printable(source_) + ": the store would hold " + std::to_string(entries_after_) +
                  " entries, more than its " + std::to_string(org::entry_count) +
                  "; nothing was written");
}

ImportReport PlannedImport::report() const {
  // The report points into this object, so it must not outlive the PlannedImport. The last field
  // is true for a preview.
  return ImportReport{source_, &options_, &result_, &plan_, !write_};
}

void PlannedImport::write(const std::function<void()>& checkpoint) {
  // A preview was planned without the lock, so its plan cannot be written.
  if (!write_) throw Failure("the import was planned as a preview");
  check_room();
  std::string why;
  if (checkpoint)
    store_.set_cancel_test([&] {
      try {
        checkpoint();
        return false;
      } catch (const Failure& stop) {
        why = stop.what();
        return true;
      }
    });
  // The test refers to this frame: it must not outlive the write.
  struct Forget {
    org::OrganizerStore& store;
    bool set;
    ~Forget() {
      if (set) store.set_cancel_test(nullptr);
    }
  } forget{store_, static_cast<bool>(checkpoint)};
  try {
    apply_sync(store_, plan_);
  } catch (const org::WriteCancelled&) {
    // A cancel with no saved reason did not come from the checkpoint, so it is rethrown as it was.
    if (why.empty()) throw;
    throw Failure(why + " (the store was left as it was)");
  } catch (const std::exception& error) {
    throw Failure(store_.index_path().string() + ": " + error.what() +
                  " (the store was left as it was)");
  }
}

}  // namespace zefo::tool::usecases
