// `zefo organizer`: adds, lists and removes entries of a phone's organizer
// store, and imports iCalendar files into it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <unicode/timezone.h>
#include <sstream>
#include <string>

#include "host/organizer/codec.h"
#include "host/organizer/store.h"
#include "host/runtime/wide_string.h"
#include "tools/commands/commands.h"
#include "tools/common/errors.h"
#include "tools/common/phone_folder.h"
#include "tools/common/progress.h"
#include "tools/common/text.h"
#include "tools/common/usage.h"
#include "tools/ical/ical_import.h"
#include "tools/organizer/entry_view.h"
#include "tools/organizer/import_report.h"
#include "tools/organizer/items_json.h"
#include "tools/organizer/sync.h"
#include "tools/organizer/types.h"

namespace zefo::tool {

namespace org = host::organizer;

namespace {

namespace fs = std::filesystem;

struct OrganizerOptions {
  std::optional<std::string> phone;
  // add
  std::string start, end, text, type = "1", items, place;
  int alarm = -1;
  // list
  bool json = false;
  // remove
  int number = -1;
  // import
  std::string file, from;
  std::optional<std::string> tz;
  int days = 30;
  bool replace = false, dry_run = false, strict = false;
};

// Every action but `list` writes: a missing phone is made for it, and the
// store's folders and index. `list` only reads: a phone without a store yet
// has no entries.
enum class Access { read, write };

PhoneFolder phone_of(const OrganizerOptions& options, const char* action) {
  return resolve_phone(options.phone, std::string("organizer ") + action);
}

org::OrganizerStore open_store(const OrganizerOptions& options, const char* action,
                               Access access = Access::write) {
  const PhoneFolder phone = phone_of(options, action);
  if (access == Access::read) {
    require_phone(phone);
    return org::OrganizerStore(phone.path);
  }
  ensure_phone(phone, notes());
  org::OrganizerStore store(phone.path);
  try {
    store.create();
  } catch (const org::StoreError& error) {
    throw Failure(error.what());
  }
  return store;
}

// A zone name the system's time zone data knows (ICU's copy of it).
bool known_zone(const std::string& name) {
  const std::unique_ptr<icu::TimeZone> zone(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(name)));
  return zone != nullptr && *zone != icu::TimeZone::getUnknown();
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
  return std::to_string(m.year) + "-" + two(m.month) + "-" + two(m.day) + " " + two(m.hour) + ":" +
         two(m.minute);
}

void add(const OrganizerOptions& options) {
  if (!options.items.empty()) {
    if (!options.start.empty() || !options.end.empty() || !options.text.empty() ||
        !options.place.empty() || options.alarm >= 0)
      throw UsageError(
          "organizer add: --items cannot be combined with --start, --end, --text, --place or "
          "--alarm");
    std::vector<org::Item> items;
    try {
      items = items_from_json(options.items);
    } catch (const Failure& error) {
      // The JSON came from the command line. The parser's own tag
      // ("[json.exception.parse_error.101] ") says nothing to a person.
      std::string message = error.what();
      const auto tag = message.find("[json.exception.");
      if (tag != std::string::npos) message.erase(tag, message.find("] ", tag) + 2 - tag);
      throw UsageError("organizer add: " + message);
    }
    auto store = open_store(options, "add");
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
  require_utf8(options.text, "organizer add: --text");
  require_utf8(options.place, "organizer add: --place");
  appointment.text = options.text;
  appointment.place = options.place;
  if (options.alarm >= 0) appointment.alarm_minutes = static_cast<uint16_t>(options.alarm);
  const auto code = parse_type(options.type);
  if (!code)
    throw UsageError("organizer add: --type: \"" + options.type +
                     "\" is not 1, 2, 4, 8, 16, 32 or REMIND, VOICE, MEET, HOLI, BIRTH, CALL");
  appointment.type_code = *code;
  check_fits(appointment);
  auto store = open_store(options, "add");
  try {
    std::cout << store.add(appointment) << "\n";
  } catch (const std::exception& error) {
    throw Failure(store.index_path().string() + ": " + error.what());
  }
}

void list(const OrganizerOptions& options) {
  auto store = open_store(options, "list", Access::read);
  for (const int number : store.list()) {
    const auto entry = store.read(number);
    if (!entry) continue;
    const EntryView v = view_entry(*entry);
    if (options.json) {
      const auto moment = [](const std::optional<host::DateTime>& m) {
        return m ? nlohmann::ordered_json(moment_text(*m)) : nlohmann::ordered_json();
      };
      nlohmann::ordered_json line;
      line["number"] = number;
      line["start"] = moment(v.start);
      line["end"] = moment(v.end);
      line["type"] = v.type_code ? nlohmann::ordered_json(*v.type_code) : nlohmann::ordered_json();
      line["text"] = v.text;
      line["place"] = v.place.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(v.place);
      line["alarm"] =
          v.alarm_minutes ? nlohmann::ordered_json(*v.alarm_minutes) : nlohmann::ordered_json();
      line["problem"] = v.problem;
      std::cout << host::json_line(line) << "\n";
    } else {
      const auto moment = [](const std::optional<host::DateTime>& m) {
        return m ? moment_text(*m) : "-";
      };
      std::cout << number << "\t" << moment(v.start) << "\t" << moment(v.end) << "\t"
                << (v.type_code ? std::string(type_word(*v.type_code)) : "-") << "\t" << v.text
                << "\t" << (v.place.empty() ? "-" : v.place) << "\t"
                << (v.alarm_minutes ? std::to_string(*v.alarm_minutes) + "m" : "-")
                << (v.problem.empty() ? "" : "\t(" + v.problem + ")") << "\n";
    }
  }
}

void remove(const OrganizerOptions& options) {
  auto store = open_store(options, "remove");
  if (!store.remove(options.number))
    throw Failure("organizer remove: entry " + std::to_string(options.number) + " is not in use");
  std::cout << "removed " << options.number << "\n";
}

// The calendar text of a file, or of standard input for "-".
std::string read_calendar(const std::string& file) {
  std::string text;
  if (file == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (std::cin.bad()) throw Failure("standard input: cannot be read");
    return text;
  }
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Failure(file + ": cannot be read: " + std::strerror(errno));
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    throw Failure(file + ": is a folder; give an iCalendar file (.ics)");
  }
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int saved = errno;
      ::close(fd);
      throw Failure(file + ": cannot be read: " + std::strerror(saved));
    }
    if (got == 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

// Set by Ctrl-C while an import writes; the writer stops between files.
std::atomic<bool> interrupted{false};
extern "C" void note_interrupt(int) {
  interrupted = true;
}

// Writes the plan as one all-or-nothing change, with a progress line on a
// terminal when it takes a while. Ctrl-C stops it before the index is
// replaced, deletes what it wrote and ends the command with status 130.
void write_import(org::OrganizerStore& store, const SyncPlan& plan) {
  Progress progress("writing " + store.index_path().parent_path().string());
  store.set_progress([&](std::size_t done, std::size_t total) {
    progress.update(done, total, std::to_string(done) + " of " + std::to_string(total));
  });
  store.set_cancel_test([] { return interrupted.load(); });
  struct sigaction quiet = {};
  struct sigaction previous = {};
  quiet.sa_handler = note_interrupt;
  sigemptyset(&quiet.sa_mask);
  ::sigaction(SIGINT, &quiet, &previous);
  try {
    apply_sync(store, plan);
  } catch (const org::WriteCancelled& error) {
    progress.finish();
    std::cerr << "zefo: " << store.index_path().string() << ": " << error.what() << "\n";
    std::exit(130);
  } catch (const std::exception& error) {
    ::sigaction(SIGINT, &previous, nullptr);
    throw Failure(store.index_path().string() + ": " + error.what() +
                  " (the store was left as it was)");
  }
  // A Ctrl-C after the index was replaced came too late to stop anything:
  // the import is done and is reported as such.
  ::sigaction(SIGINT, &previous, nullptr);
}

void import(const OrganizerOptions& options) {
  ical::Options import_options;
  if (options.tz && options.tz->empty())
    throw UsageError(
        "organizer import: --tz: the zone is empty; give one such as Europe/Berlin, or leave "
        "--tz out for this computer's zone");
  if (options.tz && !known_zone(*options.tz))
    throw UsageError("organizer import: --tz: \"" + printable(*options.tz) +
                     "\" is not a time zone this system knows (names such as Europe/Berlin, "
                     "America/New_York, UTC)");
  import_options.zone = options.tz ? *options.tz : ical::local_zone_name();
  if (options.days < 1 || options.days > 3660)
    throw UsageError("organizer import: --days: " + std::to_string(options.days) +
                     " is not in 1..3660");
  import_options.days = options.days;
  if (options.from.empty()) {
    const host::DateTime now = host::local_now();
    import_options.from = host::DateTime{now.year, now.month, now.day, 0, 0, 0};
  } else {
    const auto from = read_date(options.from);
    if (!from.moment)
      throw UsageError("organizer import: --from: \"" + printable(options.from) + "\" " +
                       from.problem);
    if (from.moment->year < 1792 || from.moment->year > 2047)
      throw UsageError("organizer import: --from: \"" + options.from +
                       "\" is not a date from 1792 to 2047");
    import_options.from = *from.moment;
  }
  const std::string source = options.file == "-" ? "standard input" : options.file;
  // An import makes a missing phone once the calendar has been read; a dry
  // run reads it as an empty store and previews the additions.
  const PhoneFolder phone = phone_of(options, "import");
  const std::string text = read_calendar(options.file);
  ical::Result result;
  try {
    result = ical::import_text(text, import_options);
  } catch (const Failure& error) {
    throw Failure(source + ": " + error.what());
  }

  // A dry run reads the store without creating it.
  org::OrganizerStore store =
      options.dry_run ? org::OrganizerStore(phone.path) : open_store(options, "import");
  std::vector<org::StoredEntry> stored;
  try {
    stored = store.read_all();
  } catch (const std::exception& error) {
    throw Failure(store.index_path().string() + ": " + error.what());
  }
  const auto first_day = host::days_from_civil(import_options.from.year, import_options.from.month,
                                               import_options.from.day);
  const SyncWindow window{import_options.from,
                          host::civil_from_days(first_day + import_options.days)};
  const SyncPlan plan = plan_sync(stored, result, window, options.replace);
  const ImportReport report{source, &import_options, &result, &plan, options.dry_run};

  std::cerr << problem_lines(report);
  if (options.strict && !result.skipped.empty())
    throw Failure(source + ": " + counted(static_cast<int>(result.skipped.size()), "event") +
                  " skipped; with --strict nothing was written");
  const std::size_t after = stored.size() -
                            static_cast<std::size_t>(plan.count(Change::Action::remove)) +
                            static_cast<std::size_t>(plan.count(Change::Action::add));
  if (after > static_cast<std::size_t>(org::entry_count))
    throw Failure(source + ": the store would hold " + std::to_string(after) +
                  " entries, more than its " + std::to_string(org::entry_count) +
                  "; nothing was written");
  if (!options.dry_run) write_import(store, plan);
  if (options.json) {
    std::cout << summary_json(report);
  } else {
    if (options.dry_run) std::cout << change_lines(plan);
    std::cout << summary_text(report);
  }
}

}  // namespace

void add_organizer_command(CLI::App& app) {
  auto options = std::make_shared<OrganizerOptions>();
  CLI::App* organizer = app.add_subcommand(
      "organizer",
      "The phone's organizer store (0:\\System\\apo\\app): add, list, remove entries, import\n"
      "iCalendar files. add, remove and import create the store's folders and index when they\n"
      "are missing; list only reads.");
  add_phone_option(*organizer, options->phone,
                   "The phone folder (default: ZEFO_PHONE, else ~/.local/share/zefo/phone; made\n"
                   "when missing, except by list)");
  organizer->require_subcommand(1);
  // --phone may also follow the action: `organizer add --phone DIR`.
  organizer->fallthrough(true);

  CLI::App* add_command =
      organizer->add_subcommand("add", "Add an appointment and print its entry number");
  add_command->add_option("--start", options->start, "Start, \"YYYY-MM-DD HH:MM\"");
  add_command->add_option("--end", options->end, "End, \"YYYY-MM-DD HH:MM\"");
  add_command->add_option("--text", options->text, "The appointment's text");
  add_command
      ->add_option(
          "--type", options->type,
          "Type code 1, 2, 4, 8, 16, 32 or its word REMIND, VOICE, MEET, HOLI, BIRTH, CALL "
          "(any case)")
      ->capture_default_str();
  add_command
      ->add_option("--items", options->items,
                   "Explicit items as JSON, in any order, e.g. "
                   "'[{\"tag\":17,\"text\":\"Hi\"},{\"tag\":22,\"datetime\":\"2026-03-05 09:00\"},"
                   "{\"tag\":99,\"hex\":\"00ff\",\"skip\":1}]' (keys: tag, skip, and one of text, "
                   "datetime, code, alarm, hex)")
      ->type_name("JSON");
  add_command->add_option("--place", options->place, "Where it takes place");
  add_command->add_option("--alarm", options->alarm, "An alarm this many minutes before the start")
      ->check(in_range(0, 65535))
      ->type_name("MINUTES");
  add_command->callback([options] { add(*options); });

  CLI::App* list_command = organizer->add_subcommand(
      "list",
      "List the entries in use: number, start, end, type, text, place, alarm and, for an entry "
      "the\n"
      "applet will not show as it is, the problem (\"-\" marks a missing value)");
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
      "time zones (the file's, the system's, Windows names) converted to the phone's,\n"
      "RRULE/RDATE/EXDATE and moved instances expanded over a window, SUMMARY as the text,\n"
      "LOCATION as the place, the first VALARM as the alarm, CATEGORIES (meeting, holiday,\n"
      "birthday, call, voice) as the type.\n"
      "Importing again brings the store up to date: each entry an import writes remembers its\n"
      "event (UID) and instance; changed instances are rewritten, instances gone from the file\n"
      "within the window are removed, and entries made by hand are never touched.\n"
      "Skipped events are reported on standard error with their line and reason.\n"
      "A store that would overflow its 5000 entries is refused before anything is written.\n"
      "The store gets the whole import or nothing of it: Ctrl-C while it writes leaves the\n"
      "store as it was and exits with status 130.");
  import_command->add_option("FILE", options->file, "The .ics file, or - for standard input")
      ->required();
  import_command
      ->add_option_function<std::string>(
          "--tz", [options](const std::string& zone) { options->tz = zone; },
          "The phone's time zone (default: this computer's)")
      ->type_name("ZONE");
  import_command
      ->add_option("--from", options->from, "First day of the window, YYYY-MM-DD (default: today)")
      ->type_name("DATE");
  import_command
      ->add_option("--days", options->days, "Length of the window in days (1..3660, default 30)")
      ->type_name("N")
      ->check(in_range(1, 3660));
  import_command->add_flag("--dry-run", options->dry_run,
                           "Print what would change and write nothing");
  import_command->add_flag("--json", options->json,
                           "The summary as one JSON object, with every change and problem");
  import_command->add_flag("--strict", options->strict,
                           "Write nothing and exit with status 1 when any event is skipped");
  import_command->add_flag(
      "--replace", options->replace,
      "Also remove every entry an earlier import made that this one does not write, "
      "inside the window or not (entries made by hand stay)");
  import_command->callback([options] { import(*options); });
}

}  // namespace zefo::tool
