// `zefo organizer import` and `list` end to end: importing again brings the
// store up to date without touching entries made by hand, a dry run writes
// nothing, input problems are named, and `list` says what the applet makes of
// an entry.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_phone.h"
#include "tests/tools/run_zefo.h"

namespace {

using zefo::test::make_drive;
using zefo::test::run_zefo;
using zefo::test::TempDir;
namespace fs = std::filesystem;

std::string calendar(const std::string& body) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//zefo tests//EN\r\n" + body +
         "END:VCALENDAR\r\n";
}

// Weekly from 2 March 2026, 09:00 UTC, eight times (to 20 April).
std::string weekly(const std::string& more = "") {
  // The eight weekly instances fall on 2, 9, 16, 23 and 30 March and on 6, 13 and 20 April, each
  // from 09:00 to 10:00 by its DURATION. Text in more, such as an EXDATE, goes just before
  // END:VEVENT.
  return "BEGIN:VEVENT\r\nUID:weekly@x\r\nSUMMARY:Weekly\r\nDTSTART:20260302T090000Z\r\nDURATION:"
         "PT1H\r\n"
         "RRULE:FREQ=WEEKLY;COUNT=8\r\n" +
         more + "END:VEVENT\r\n";
}

std::string lunch(const std::string& summary) {
  return "BEGIN:VEVENT\r\nUID:lunch@x\r\nSUMMARY:" + summary +
         "\r\nLOCATION:Canteen\r\nDTSTART:20260305T120000Z\r\nDTEND:20260305T130000Z\r\n"
         "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Lunch\r\nTRIGGER:-PT10M\r\nEND:"
         "VALARM\r\nEND:VEVENT\r\n";
}

// Has only a start on 10 March, with no DTEND or DURATION.
const std::string farewell =
    "BEGIN:VEVENT\r\nUID:farewell@x\r\nSUMMARY:Farewell\r\nDTSTART:20260310T150000Z\r\nEND:"
    "VEVENT\r\n";

// dir is declared before path, so it already exists when path is built from it; the drive lives in
// a "phone" folder inside the temporary directory.
struct Phone {
  TempDir dir;
  std::string path = (dir.path() / "phone").string();
  Phone() { make_drive(path, 0); }

  // Reads the calendar from standard input ("-"), in UTC, from 1 March 2026. Any flags in more are
  // appended after these, so a test can add --days, --dry-run, --json and the like.
  zefo::test::ZefoResult import(const std::string& text, std::vector<std::string> more = {}) const {
    std::vector<std::string> args = {"organizer", "--phone", path,     "import",    "-",
                                     "--tz",      "UTC",     "--from", "2026-03-01"};
    args.insert(args.end(), more.begin(), more.end());
    return run_zefo(args, text);
  }
  std::string list() const { return run_zefo({"organizer", "--phone", path, "list"}).out; }
};

// Counts newline characters, which equals the number of entries when each listed entry ends its
// own line.
std::size_t lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

bool has(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

TEST(ZefoImport, ImportingAgainBringsTheStoreUpToDateAndLeavesHandMadeEntriesAlone) {
  Phone phone;
  // Made by hand, the same as an imported instance.
  ASSERT_EQ(run_zefo({"organizer", "--phone", phone.path, "add", "--start", "2026-03-02 09:00",
                      "--end", "2026-03-02 10:00", "--text", "Weekly"})
                .status,
            0);
  // With --days 60 the window reaches into April, so all eight weekly instances, lunch and the
  // farewell are added. That is 10 entries, and with the hand-made one, 11 listed lines.
  const std::string first = calendar(weekly() + lunch("Lunch") + farewell);
  auto result = phone.import(first, {"--days", "60"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(has(result.out, "standard input: 3 events read\n")) << result.out;
  EXPECT_TRUE(has(result.out, "store: 10 added, 0 updated, 0 unchanged, 0 removed")) << result.out;
  EXPECT_EQ(lines(phone.list()), 11u);

  // Importing the same file again changes nothing: all 10 are matched and counted as unchanged.
  result = phone.import(first, {"--days", "60"});
  EXPECT_TRUE(has(result.out, "store: 0 added, 0 updated, 10 unchanged, 0 removed")) << result.out;
  EXPECT_EQ(lines(phone.list()), 11u);

  // The 16 March meeting is cancelled, lunch is renamed, the farewell is no
  // longer in the file; the window now ends on 31 March.
  const std::string second =
      calendar(weekly("EXDATE:20260316T090000Z\r\n") + lunch("Lunch with Ana"));
  const std::string before = phone.list();
  // Without --days the window is 30 days, ending 31 March. Weekly on 2, 9, 23 and 30 March stays
  // unchanged. The 16 March instance is excluded, so its entry (number 5 in the listing) is to be
  // removed. The renamed lunch is the one update.
  result = phone.import(second, {"--dry-run"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(
      has(result.out, "update 2: 2026-03-05 12:00 to 2026-03-05 13:00 \"Lunch with Ana\"\n"))
      << result.out;
  EXPECT_TRUE(has(result.out, "remove 5: 2026-03-16 09:00 to 2026-03-16 10:00 \"Weekly\"\n"))
      << result.out;
  EXPECT_TRUE(
      has(result.out, "dry run, nothing written: 0 to add, 1 to update, 4 unchanged, 1 to remove"))
      << result.out;
  // The dry run must leave the listing exactly as it was.
  EXPECT_EQ(phone.list(), before);

  // The 5 appointments are the four weekly ones and lunch. Eleven lines minus the removed 16 March
  // entry leaves 10.
  result = phone.import(second);
  EXPECT_TRUE(
      has(result.out, "30 days from 2026-03-01 in UTC: 5 appointments, 1 instance excluded"))
      << result.out;
  EXPECT_TRUE(has(result.out, "store: 0 added, 1 updated, 4 unchanged, 1 removed")) << result.out;
  const std::string after = phone.list();
  EXPECT_EQ(lines(after), 10u);
  EXPECT_FALSE(has(after, "2026-03-16 09:00")) << after;
  EXPECT_TRUE(has(after, "2026-04-20 09:00")) << after;  // outside the window: kept
  EXPECT_TRUE(has(after, "Farewell")) << after;          // not read: kept
  // The hand-made entry is still number 0 with its REMIND type, even though an imported instance
  // has the same times and text.
  EXPECT_TRUE(has(after, "0\t2026-03-02 09:00\t2026-03-02 10:00\tREMIND\tWeekly\t-\t-\n")) << after;
  EXPECT_TRUE(has(after, "\tLunch with Ana\tCanteen\t10m\n")) << after;

  // --replace removes every imported entry this import does not write; the
  // one made by hand stays.
  result = phone.import(second, {"--replace"});
  // The four removed are the April instances and the farewell: imported earlier, but not written
  // by this import. Ten minus 4 leaves 6.
  EXPECT_TRUE(has(result.out, "store: 0 added, 0 updated, 5 unchanged, 4 removed")) << result.out;
  EXPECT_EQ(lines(phone.list()), 6u);
  EXPECT_TRUE(has(phone.list(), "0\t2026-03-02 09:00")) << phone.list();
}

TEST(ZefoImport, ADryRunOnAPhoneNotMadeYetPreviewsTheAdditions) {
  TempDir dir;
  // This path is never created beforehand, so the dry run has to preview without a drive to
  // compare against.
  const std::string phone = (dir.path() / "new-phone").string();
  const auto result = run_zefo({"organizer", "--phone", phone, "import", "-", "--tz", "UTC",
                                "--from", "2026-03-01", "--dry-run"},
                               calendar(weekly() + farewell));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(has(result.out, "add: 2026-03-02 09:00 to 2026-03-02 10:00 \"Weekly\"\n"))
      << result.out;
  // Five weekly instances in the 30-day window plus the farewell make 6 to add.
  EXPECT_TRUE(has(result.out,
                  "dry run, nothing written: 6 to add, 0 to update, 0 unchanged, 0 to "
                  "remove"))
      << result.out;
  // Nothing at all is written, not even the phone folder.
  EXPECT_FALSE(fs::exists(phone));
}

// Ctrl-C at some moment of a 2000-entry import: the command ends with 130
// (or by the signal, before it installed its handler, or with 0 when it was
// done first), and the store holds all of the import or nothing of it, with
// no file that no entry names.
TEST(ZefoImport, CtrlCLeavesTheWholeImportOrNothing) {
  // All 2000 events share one start, so the write runs long enough for a signal after 100 or 300
  // ms to land during it.
  std::string text;
  for (int i = 0; i < 2000; ++i)
    text += "BEGIN:VEVENT\r\nUID:e" + std::to_string(i) +
            "@x\r\nSUMMARY:Entry\r\nDTSTART:20260302T090000Z\r\nEND:VEVENT\r\n";
  TempDir dir;
  const fs::path file = dir.path() / "big.ics";
  // The calendar goes to a file because the forked child is given its input by path rather than
  // through run_zefo.
  std::ofstream(file) << calendar(text);
  for (const int delay_ms : {100, 300}) {
    SCOPED_TRACE(delay_ms);
    // Each delay gets its own phone, so one run's result cannot change the other's counts.
    const fs::path phone = dir.path() / ("phone" + std::to_string(delay_ms));
    make_drive(phone.string(), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child's output goes to /dev/null. If execl fails, the child exits with 127, which is
      // outside the statuses the parent accepts.
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl(ZEFO_BINARY, ZEFO_BINARY, "organizer", "--phone", phone.c_str(), "import",
              file.c_str(), "--tz", "UTC", "--from", "2026-03-01", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::usleep(static_cast<useconds_t>(delay_ms) * 1000);
    ::kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const bool by_signal = WIFSIGNALED(status) && WTERMSIG(status) == SIGINT;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    EXPECT_TRUE(by_signal || code == 130 || code == 0) << status;
    const std::string listed = run_zefo({"organizer", "--phone", phone.string(), "list"}).out;
    const std::size_t entries = lines(listed);
    // Any count between 0 and 2000 would mean part of the import was written.
    EXPECT_TRUE(entries == 0 || entries == 2000) << entries;
    std::size_t files = 0;
    // The test expects exactly one regular file under this folder per listed entry. A mismatch
    // means a file no entry names, or an entry without its file.
    const fs::path data = phone / "0/System/apo/app/data";
    if (fs::exists(data))
      for (const auto& f : fs::recursive_directory_iterator(data)) files += f.is_regular_file();
    EXPECT_EQ(files, entries);
    // An exit with 130 means the import was stopped, so nothing may be listed.
    if (code == 130) {
      EXPECT_EQ(entries, 0u);
    }
  }
}

TEST(ZefoImport, SkippedEventsAreWarningsOrWithStrictAFailure) {
  Phone phone;
  const std::string text =
      calendar(lunch("Lunch") + "BEGIN:VEVENT\r\nUID:n@x\r\nSUMMARY:No start\r\nEND:VEVENT\r\n");
  auto result = phone.import(text, {"--json"});
  ASSERT_EQ(result.status, 0) << result.err;
  // The warning is the whole of standard error, and the status is still 0, so a skipped event only
  // warns.
  EXPECT_EQ(result.err, "standard input:16: skipped \"No start\": no DTSTART\n");
  EXPECT_TRUE(has(result.out, R"("events":2,"skipped":1,"outside_window":0,"appointments":1)"))
      << result.out;
  EXPECT_TRUE(has(result.out, R"("added":1,"updated":0,"unchanged":0,"removed":0)")) << result.out;
  EXPECT_TRUE(
      has(result.out, R"({"line":16,"summary":"No start","skipped":true,"reason":"no DTSTART"})"))
      << result.out;

  // A fresh phone, so the empty listing shows that --strict wrote not even lunch.
  Phone strict;
  result = strict.import(text, {"--strict"});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(has(result.err, "standard input:16: skipped \"No start\": no DTSTART\n"))
      << result.err;
  EXPECT_TRUE(has(result.err, "1 event skipped; with --strict nothing was written")) << result.err;
  EXPECT_EQ(strict.list(), "");
}

// A damaged file's problems, each on a line of its own: damage to the file
// without an event's summary, and nothing from the parser in between.
TEST(ZefoImport, ADamagedFileIsReportedInTheImportsOwnWords) {
  Phone phone;
  const std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + lunch("M\xfcller") +
                           "BEGIN:VEVENT\r\nUID:cut@x\r\nBEGIN\r\n";
  const auto result = phone.import(text);
  ASSERT_EQ(result.status, 0) << result.err;
  // Standard error is compared whole, so both the order of the four messages and the absence of
  // any other text are checked.
  EXPECT_EQ(result.err,
            "standard input:15: skipped: the file ends before its END:VEVENT\n"
            "standard input:5: bytes that are not UTF-8 (from here on) were read as Latin-1\n"
            "standard input:17: \"BEGIN\" names no component (BEGIN:NAME or END:NAME); left out, as "
            "is any later such line\n"
            "standard input:17: the file ends before END:VCALENDAR (was it cut short?); what comes "
            "before was read\n");
}

TEST(ZefoImport, InputThatIsNoCalendarFileIsNamed) {
  Phone phone;
  const fs::path folder = phone.dir.path() / "calendars";
  fs::create_directories(folder);
  const fs::path locked = phone.dir.path() / "locked.ics";
  std::ofstream(locked) << calendar(farewell);
  // With no permissions only root can still open the file, which is why this case is added only
  // for other users.
  fs::permissions(locked, fs::perms::none);
  const fs::path notes = phone.dir.path() / "notes.txt";
  std::ofstream(notes) << "shopping list\n";
  struct Case {
    std::string file, named;
  };
  // has() matches a substring, so each expected text starts at the file name; only the folder case
  // includes the full path.
  std::vector<Case> cases = {
      {folder.string(), folder.string() + ": is a folder; give an iCalendar file (.ics)"},
      {(phone.dir.path() / "missing.ics").string(),
       "missing.ics: cannot be read: No such file or directory"},
      {notes.string(), "notes.txt: no VCALENDAR found"},
  };
  if (::geteuid() != 0)
    cases.push_back({locked.string(), "locked.ics: cannot be read: Permission denied"});
  // Each input must fail with status 1. That the store stays empty is checked once, after all of
  // them.
  for (const Case& c : cases) {
    const auto result =
        run_zefo({"organizer", "--phone", phone.path, "import", c.file, "--tz", "UTC"});
    EXPECT_EQ(result.status, 1) << c.file;
    EXPECT_TRUE(has(result.err, c.named)) << result.err;
  }
  EXPECT_EQ(phone.list(), "");
}

TEST(ZefoOrganizerList, ShowsMissingValuesAsMissingAndWhatTheAppletDoes) {
  Phone phone;
  struct Case {
    std::string items;
    std::string shown;  // the line of `list --json`, from "start" on
  };
  const std::string start = R"({"tag":22,"datetime":"2026-03-05 09:00"})";
  const std::string end = R"({"tag":26,"datetime":"2026-03-05 10:00"})";
  // Each case builds an entry from raw items: a missing start, unknown type code 3, an empty code
  // read as type 0, and a missing end. shown is the part of its JSON line from "start" on.
  const std::vector<Case> cases = {
      {R"([{"tag":9,"code":4},{"tag":17,"text":"No start"},)" + end + "]",
       R"("start":null,"end":"2026-03-05 10:00","type":4,"text":"No start","place":null,"alarm":null,)"
       R"("problem":"no start: the applet leaves the entry out"})"},
      {R"([{"tag":9,"code":3},{"tag":17,"text":"Three"},)" + start + "," + end + "]",
       R"("problem":"type code 3 is none the applet knows: it leaves the entry out"})"},
      {R"([{"tag":9,"hex":""},{"tag":17,"text":"Empty code"},)" + start + "," + end + "]",
       R"("type":0,"text":"Empty code","place":null,"alarm":null,)"
       R"("problem":"type code 0 is none the applet knows: it leaves the entry out"})"},
      {R"([{"tag":9,"code":8},{"tag":17,"text":"No end"},)" + start + "]",
       R"("start":"2026-03-05 09:00","end":null,"type":8,"text":"No end","place":null,"alarm":null,)"
       R"("problem":"no end: the applet drops the entry once it has started"})"},
  };
  // These four become entries 0 to 3, so the ordinary entry added next is number 4.
  for (const Case& c : cases)
    ASSERT_EQ(run_zefo({"organizer", "--phone", phone.path, "add", "--items", c.items}).status, 0)
        << c.items;
  ASSERT_EQ(
      run_zefo({"organizer", "--phone", phone.path, "add", "--start", "2026-03-05 09:00", "--end",
                "2026-03-05 10:00", "--text", "Review", "--place", "Room 4", "--alarm", "15"})
          .status,
      0);
  auto listed = run_zefo({"organizer", "--phone", phone.path, "list", "--json"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  // Compared without blanks after separators, whichever layout the JSON has.
  const auto compact = [](std::string text) {
    // Each blank after a colon or comma is erased, including inside values such as the problem
    // texts. Expected and listed text are compacted the same way, so they still match.
    for (const std::string blank : {": ", ", "})
      for (auto at = text.find(blank); at != std::string::npos; at = text.find(blank, at))
        text.erase(at + 1, 1);
    return text;
  };
  listed.out = compact(listed.out);
  for (const Case& c : cases)
    EXPECT_TRUE(has(listed.out, compact(c.shown))) << c.shown << "\n" << listed.out;
  EXPECT_TRUE(
      has(listed.out,
          compact(R"({"number":4,"start":"2026-03-05 09:00","end":"2026-03-05 10:00","type":1,)"
                  R"("text":"Review","place":"Room 4","alarm":15,"problem":""})")))
      << listed.out;
  // In the table a missing value shows as a dash, type code 4 shows as MEET, and the problem
  // follows in parentheses.
  const std::string table = run_zefo({"organizer", "--phone", phone.path, "list"}).out;
  EXPECT_TRUE(has(
      table,
      "0\t-\t2026-03-05 10:00\tMEET\tNo start\t-\t-\t(no start: the applet leaves the entry out)"))
      << table;
}

}  // namespace
