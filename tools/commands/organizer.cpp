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
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "host/organizer/codec.h"
#include "host/organizer/store.h"
#include "tools/commands/commands.h"
#include "tools/common/errors.h"
#include "tools/common/files.h"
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
#include "tools/usecases/organizer_cases.h"

namespace zefo::tool {

namespace org = host::organizer;

namespace {

namespace fs = std::filesystem;

// One instance is shared by all four actions; each reads only its own fields.
struct OrganizerOptions {
  std::optional<std::string> phone;
  // add
  std::string start, end, text, type = "1", items, place;
  // -1 means no --alarm. The option's check takes 0..65535, and add passes "" for no alarm.
  int alarm = -1;
  // list
  bool json = false;
  // remove
  int number = -1;
  // import
  std::string file, from;
  std::optional<std::string> tz;
  // The import window is 30 days long by default, matching the help text.
  int days = 30;
  bool replace = false, dry_run = false, strict = false;
};

// Every action but `list` writes: a missing phone is made for it, and the
// store's folders and index. `list` only reads: a phone without a store yet
// has no entries.
PhoneFolder phone_of(const OrganizerOptions& options, const char* action) {
  // Only resolves the folder. Each action then decides between ensure_phone and require_phone, and
  // the action name goes into its messages.
  return resolve_phone(options.phone, std::string("organizer ") + action);
}

// A request the phone cannot hold is the command line's fault, named with
// the action.
template <typename Work>
auto blaming(const char* action, Work&& work) {
  // Only a UsageError gains the "organizer <action>: " prefix. Any other exception passes through
  // unchanged.
  try {
    return work();
  } catch (const UsageError& error) {
    throw UsageError(std::string("organizer ") + action + ": " + error.what());
  }
}

// Zero-pads to two digits: 5 gives "05" and 12 gives "12".
std::string two(int value) {
  return (value < 10 ? "0" : "") + std::to_string(value);
}
// Gives "YYYY-MM-DD HH:MM" with the seconds dropped, the same shape --start and --end take.
std::string moment_text(const base::DateTime& m) {
  return std::to_string(m.year) + "-" + two(m.month) + "-" + two(m.day) + " " + two(m.hour) + ":" +
         two(m.minute);
}

// Two forms: raw items from --items JSON, or one appointment from the field options. --type is
// left out of the conflict check because it always has a value.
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
      // Cuts from "[json.exception." through the following "] ". For example, "[json.exception.x]
      // bad": the tag is at 0 and "] " at 17, so 17 + 2 - 0 = 19 characters go and "bad" remains.
      const auto tag = message.find("[json.exception.");
      if (tag != std::string::npos) message.erase(tag, message.find("] ", tag) + 2 - tag);
      throw UsageError("organizer add: " + message);
    }
    // The phone is made only after the JSON has parsed, so a bad --items leaves no phone behind.
    const PhoneFolder phone = phone_of(options, "add");
    ensure_phone(phone, notes());
    std::cout << usecases::add_items(phone.path, items) << "\n";
    return;
  }
  if (options.start.empty() || options.end.empty())
    throw UsageError("organizer add: --start and --end are required (or --items JSON)");
  // An unset alarm (-1) is passed as an empty string.
  const usecases::AppointmentFields fields{
      options.start, options.end,  options.text,
      options.place, options.type, options.alarm >= 0 ? std::to_string(options.alarm) : ""};
  // The fields are checked before the phone is made, for the same reason as above.
  const auto appointment =
      blaming("add", [&] { return usecases::read_appointment(fields, usecases::option_names); });
  const PhoneFolder phone = phone_of(options, "add");
  ensure_phone(phone, notes());
  std::cout << usecases::add_appointment(phone.path, appointment) << "\n";
}

// Requires the phone but does not make it. Each entry becomes either a JSON line or a
// tab-separated row, with its problem added when the applet would not show it as it is.
void list(const OrganizerOptions& options) {
  const PhoneFolder phone = phone_of(options, "list");
  require_phone(phone);
  for (const org::StoredEntry& entry : usecases::read_entries(phone.path)) {
    const int number = entry.number;
    const EntryView v = view_entry(entry);
    if (options.json) {
      const auto moment = [](const std::optional<base::DateTime>& m) {
        // A missing moment, type, place or alarm becomes JSON null.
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
      // "problem" is always present, as an empty string when there is none.
      line["problem"] = v.problem;
      std::cout << base::json_line(line) << "\n";
    } else {
      const auto moment = [](const std::optional<base::DateTime>& m) {
        // In the table, "-" stands for any missing value.
        return m ? moment_text(*m) : "-";
      };
      std::cout << number << "\t" << moment(v.start) << "\t" << moment(v.end) << "\t"
                << (v.type_code ? std::string(type_word(*v.type_code)) : "-") << "\t"
                << printable(v.text) << "\t" << (v.place.empty() ? "-" : printable(v.place)) << "\t"
                << (v.alarm_minutes ? std::to_string(*v.alarm_minutes) + "m" : "-")
                << (v.problem.empty() ? "" : "\t(" + v.problem + ")") << "\n";
    }
  }
}

void remove(const OrganizerOptions& options) {
  const PhoneFolder phone = phone_of(options, "remove");
  ensure_phone(phone, notes());
  // A failure from remove_entry, such as an entry number not in use, gains the "organizer remove:
  // " prefix.
  try {
    usecases::remove_entry(phone.path, options.number);
  } catch (const Failure& error) {
    throw Failure(std::string("organizer remove: ") + error.what());
  }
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
  return read_whole_file(file, "an iCalendar file (.ics)");
}

// Set by Ctrl-C while an import writes; the writer stops between files.
std::atomic<bool> interrupted{false};
// The handler only sets the flag; the store stops at its next cancel test, between files.
extern "C" void note_interrupt(int) {
  interrupted = true;
}

// Writes the plan as one all-or-nothing change, with a progress line on a
// terminal when it takes a while. Ctrl-C stops it before the index is
// replaced, deletes what it wrote and ends the command with status 130.
void write_import(usecases::PlannedImport& planned) {
  org::OrganizerStore& store = planned.store();
  // The progress line names the folder that holds the index.
  Progress progress("writing " + store.index_path().parent_path().string());
  store.set_progress([&](std::size_t done, std::size_t total) {
    progress.update(done, total, std::to_string(done) + " of " + std::to_string(total));
  });
  store.set_cancel_test([] { return interrupted.load(); });
  // SIGINT goes to note_interrupt only while the write runs; the previous action is kept so it can
  // be put back.
  struct sigaction quiet = {};
  struct sigaction previous = {};
  quiet.sa_handler = note_interrupt;
  sigemptyset(&quiet.sa_mask);
  ::sigaction(SIGINT, &quiet, &previous);
  try {
    planned.write();
  } catch (const org::WriteCancelled& error) {
    progress.finish();
    std::cerr << "zefo: " << store.index_path().string() << ": " << error.what() << "\n";
    std::exit(130);
  } catch (...) {
    ::sigaction(SIGINT, &previous, nullptr);
    throw;
  }
  // A Ctrl-C after the index was replaced came too late to stop anything:
  // the import is done and is reported as such.
  ::sigaction(SIGINT, &previous, nullptr);
}

void import(const OrganizerOptions& options) {
  const usecases::ImportAsked asked{options.tz, options.from, options.days, options.replace};
  // The time zone, window and date options are checked against the local clock before anything is
  // read or made.
  const ical::Options import_options = blaming("import", [&] {
    return usecases::import_options(asked, base::local_now(), usecases::option_names);
  });
  const std::string source = options.file == "-" ? "standard input" : options.file;
  // An import makes a missing phone once the calendar has been read; a dry
  // run reads it as an empty store and previews the additions.
  const PhoneFolder phone = phone_of(options, "import");
  // The calendar is read before the phone is made, so a file that cannot be read leaves no phone
  // behind.
  const std::string text = read_calendar(options.file);
  if (!options.dry_run) ensure_phone(phone, notes());
  // The last argument is false for a dry run, so nothing is written; a missing store is then read
  // as empty.
  usecases::PlannedImport planned(phone.path, source, text, import_options, options.replace,
                                  !options.dry_run);
  const ImportReport report = planned.report();
  const SyncPlan& plan = planned.plan();

  // Problems go to standard error before any check or write, so --strict still lists each skipped
  // event.
  std::cerr << problem_lines(report);
  // With --strict, any skipped event fails the command before check_room and before the write.
  if (options.strict && !planned.result().skipped.empty())
    throw Failure(printable(source) + ": " +
                  counted(static_cast<int>(planned.result().skipped.size()), "event") +
                  " skipped; with --strict nothing was written");
  // Runs before the write, so a store that would pass 5000 entries is refused while still
  // unchanged.
  planned.check_room();
  if (!options.dry_run) write_import(planned);
  if (options.json) {
    std::cout << summary_json(report);
  } else {
    // Only a dry run lists each planned change before the summary.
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
  // Exactly one action must follow "organizer".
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
  add_command->callback(printing(options, add));

  CLI::App* list_command = organizer->add_subcommand(
      "list",
      "List the entries in use: number, start, end, type, text, place, alarm and, for an entry "
      "the\n"
      "applet will not show as it is, the problem (\"-\" marks a missing value)");
  list_command->add_flag("--json", options->json, "One JSON object a line instead of a table");
  list_command->callback(printing(options, list));

  CLI::App* remove_command = organizer->add_subcommand("remove", "Remove entry N");
  remove_command->add_option("N", options->number, "The entry number (0..4999)")
      ->required()
      ->check(in_range(0, 4999));
  remove_command->callback(printing(options, remove));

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
  // A callback rather than a plain option keeps tz unset when --tz is absent, so the default zone
  // is left to import_options.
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
  import_command->callback(printing(options, import));
}

}  // namespace zefo::tool
