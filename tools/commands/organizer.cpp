// `zefo organizer`: adds, lists and removes entries of a phone's organizer
// store, and imports iCalendar files into it.
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "host/organizer/codec.h"
#include "host/organizer/store.h"
#include "host/runtime/wide_string.h"
#include "tools/commands/commands.h"
#include "tools/common/errors.h"
#include "tools/common/phone_folder.h"
#include "tools/common/text.h"
#include "tools/common/usage.h"
#include "tools/ical/ical_import.h"
#include "tools/organizer/items_json.h"
#include "tools/organizer/types.h"

namespace zefo::tool {

namespace org = host::organizer;

namespace {

struct OrganizerOptions {
  std::string phone;
  // add
  std::string start, end, text, type = "1", items;
  // list
  bool json = false;
  // remove
  int number = -1;
  // import
  std::string file, tz, from;
  int days = 30;
  bool replace = false;
};

// Every action but `list` writes: a missing phone is made for it.
enum class Access { read, write };

org::OrganizerStore open_store(const OrganizerOptions& options, Access access = Access::write) {
  if (access == Access::write)
    ensure_phone(options.phone, std::cerr);
  else
    require_phone(options.phone);
  org::OrganizerStore store(options.phone);
  try {
    store.create();
  } catch (const org::StoreError& error) {
    throw Failure(error.what());
  }
  return store;
}

// What the entry's layout cannot hold is the command line's fault: blame the
// option before the store is touched.
void check_fits(const org::Appointment& appointment) {
  auto blame = [](const char* option, auto&& build) {
    try {
      build();
    } catch (const std::exception& error) {
      throw UsageError(std::string("organizer add: ") + option + ": " + error.what());
    }
  };
  blame("--start", [&] { org::datetime_item(0, appointment.start); });
  blame("--end", [&] { org::datetime_item(0, appointment.end); });
  blame("--text", [&] {
    const auto items = org::appointment_items(appointment);
    const auto payload = org::encode_entry(items);
    if (payload.size() > org::max_payload_size)
      throw std::length_error("the entry would take " + std::to_string(payload.size()) +
                              " bytes, a data file holds " + std::to_string(org::max_payload_size));
  });
}

std::string two(int value) {
  return (value < 10 ? "0" : "") + std::to_string(value);
}
std::string moment_text(const host::DateTime& m) {
  return std::to_string(m.year) + "-" + two(m.month) + "-" + two(m.day) + " " + two(m.hour) + ":" + two(m.minute);
}

void add(const OrganizerOptions& options) {
  if (!options.items.empty()) {
    if (!options.start.empty() || !options.end.empty() || !options.text.empty())
      throw UsageError("organizer add: --items cannot be combined with --start, --end or --text");
    const auto items = items_from_json(options.items);
    auto store = open_store(options);
    std::cout << store.add_items(items) << "\n";
    return;
  }
  if (options.start.empty() || options.end.empty())
    throw UsageError("organizer add: --start and --end are required (or --items JSON)");
  org::Appointment appointment;
  appointment.start = parse_moment(options.start, "organizer add: --start");
  appointment.end = parse_moment(options.end, "organizer add: --end");
  if (appointment.end < appointment.start)
    throw UsageError("organizer add: --end: \"" + options.end + "\" is before --start \"" +
                     options.start + "\"");
  appointment.text = options.text;
  const auto code = parse_type(options.type);
  if (!code)
    throw UsageError("organizer add: --type: \"" + options.type +
                     "\" is not 1, 2, 4, 8, 16, 32 or REMIND, VOICE, MEET, HOLI, BIRTH, CALL");
  appointment.type_code = *code;
  check_fits(appointment);
  auto store = open_store(options);
  try {
    std::cout << store.add(appointment) << "\n";
  } catch (const std::exception& error) {
    throw Failure(store.index_path().string() + ": " + error.what());
  }
}

void list(const OrganizerOptions& options) {
  auto store = open_store(options, Access::read);
  for (const int number : store.list()) {
    const auto entry = store.read(number);
    if (!entry) continue;
    const auto a = entry->appointment();
    const std::string type = a.type_code ? std::string(type_word(*a.type_code)) : "-";
    if (options.json) {
      nlohmann::ordered_json line = {
          {"number", number},
          {"start", moment_text(a.start)},
          {"end", moment_text(a.end)},
          {"type", a.type_code ? nlohmann::ordered_json(*a.type_code) : nullptr},
          {"text", a.text},
          {"problem", entry->problem}};
      std::cout << host::json_line(line) << "\n";
    } else {
      std::cout << number << "\t" << moment_text(a.start) << "\t" << moment_text(a.end) << "\t" << type << "\t"
                << a.text << (entry->problem.empty() ? "" : "\t(" + entry->problem + ")") << "\n";
    }
  }
}

void remove(const OrganizerOptions& options) {
  auto store = open_store(options);
  if (!store.remove(options.number))
    throw Failure("organizer remove: entry " + std::to_string(options.number) + " is not in use");
  std::cout << "removed " << options.number << "\n";
}

void import(const OrganizerOptions& options) {
  ical::Options import_options;
  import_options.zone = options.tz.empty() ? ical::local_zone_name() : options.tz;
  if (options.days < 1 || options.days > 3660)
    throw UsageError("organizer import: --days: " + std::to_string(options.days) +
                     " is not in 1..3660");
  import_options.days = options.days;
  if (options.from.empty()) {
    const host::DateTime now = host::local_now();
    import_options.from = host::DateTime{now.year, now.month, now.day, 0, 0, 0};
  } else {
    const auto from = parse_date(options.from);
    if (!from)
      throw UsageError("organizer import: --from: \"" + options.from +
                       "\" is not a date YYYY-MM-DD");
    import_options.from = *from;
  }
  std::ifstream in(options.file, std::ios::binary);
  if (!in) throw Failure(options.file + ": cannot be opened for reading");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ical::Result result;
  try {
    result = ical::import_text(text, import_options);
  } catch (const Failure& error) {
    throw Failure(options.file + ": " + error.what());
  }

  auto store = open_store(options);
  const std::size_t existing = options.replace ? 0 : store.list().size();
  if (existing + result.appointments.size() > static_cast<std::size_t>(org::entry_count))
    throw Failure(options.file + ": " + std::to_string(result.appointments.size()) +
                  " appointments do not fit beside the " + std::to_string(existing) +
                  " entries in the store (at most " + std::to_string(org::entry_count) + "); nothing was written");
  try {
    if (options.replace)
      for (const int number : store.list()) store.remove(number);
    store.add_all(result.appointments);
  } catch (const std::exception& error) {
    throw Failure(store.index_path().string() + ": " + error.what());
  }
  std::cout << options.file << ": " << result.events << " events read, " << result.appointments.size()
            << " appointments imported (zone " << import_options.zone << ", " << options.days << " days from "
            << moment_text(import_options.from).substr(0, 10) << ")";
  if (result.excluded != 0) std::cout << ", " << result.excluded << " instances excluded";
  if (result.outside_window != 0) std::cout << ", " << result.outside_window << " events outside the window";
  std::cout << ", " << result.skipped.size() << " skipped\n";
  for (const auto& skipped : result.skipped)
    std::cout << "  skipped " << skipped.event << ": " << skipped.reason << "\n";
}

}  // namespace

void add_organizer_command(CLI::App& app) {
  auto options = std::make_shared<OrganizerOptions>();
  CLI::App* organizer = app.add_subcommand(
      "organizer",
      "The phone's organizer store (0:\\System\\apo\\app): add, list, remove entries, import\n"
      "iCalendar files. Creates the store's folders and index when they are missing.");
  organizer
      ->add_option("--phone", options->phone,
                   "The phone folder (made with drives 0: and 4: when missing)")
      ->required()
      ->type_name("DIR");
  organizer->require_subcommand(1);
  // --phone may also follow the action: `organizer add --phone DIR`.
  organizer->fallthrough(true);

  CLI::App* add_command = organizer->add_subcommand("add", "Add an appointment and print its entry number");
  add_command->add_option("--start", options->start, "Start, \"YYYY-MM-DD HH:MM\"");
  add_command->add_option("--end", options->end, "End, \"YYYY-MM-DD HH:MM\"");
  add_command->add_option("--text", options->text, "The appointment's text");
  add_command->add_option("--type", options->type,
                          "Type code 1, 2, 4, 8, 16, 32 or its word REMIND, VOICE, MEET, HOLI, BIRTH, CALL "
                          "(any case)")
      ->capture_default_str();
  add_command->add_option("--items", options->items,
                          "Explicit items as JSON, in any order, e.g. "
                          "'[{\"tag\":17,\"text\":\"Hi\"},{\"tag\":22,\"datetime\":\"2026-03-05 09:00\"},"
                          "{\"tag\":99,\"hex\":\"00ff\",\"skip\":1}]' (keys: tag, skip, and one of text, "
                          "datetime, code, alarm, hex)")
      ->type_name("JSON");
  add_command->callback([options] { add(*options); });

  CLI::App* list_command = organizer->add_subcommand("list", "List the entries in use: number, start, end, type, text");
  list_command->add_flag("--json", options->json, "One JSON object a line instead of a table");
  list_command->callback([options] { list(*options); });

  CLI::App* remove_command = organizer->add_subcommand("remove", "Remove entry N");
  remove_command->add_option("N", options->number, "The entry number (0..4999)")
      ->required()
      ->check(in_range(0, 4999));
  remove_command->callback([options] { remove(*options); });

  CLI::App* import_command = organizer->add_subcommand(
      "import",
      "Import an iCalendar file: events with DTSTART and DTEND or DURATION, all-day events,\n"
      "time zones converted to the phone's, RRULE/RDATE/EXDATE expanded over a window,\n"
      "SUMMARY as the text, CATEGORIES (meeting, holiday, birthday, call, voice) as the type.\n"
      "A store that would overflow its 5000 entries is refused before anything is written.");
  import_command->add_option("FILE", options->file, "The .ics file")->required();
  import_command->add_option("--tz", options->tz, "The phone's time zone (default: this computer's)")
      ->type_name("ZONE");
  import_command->add_option("--from", options->from, "First day of the window, YYYY-MM-DD (default: today)")
      ->type_name("DATE");
  import_command
      ->add_option("--days", options->days, "Length of the window in days (1..3660, default 30)")
      ->type_name("N")
      ->check(in_range(1, 3660));
  import_command->add_flag("--replace", options->replace, "Empty the store first");
  import_command->callback([options] { import(*options); });
}

}  // namespace zefo::tool
