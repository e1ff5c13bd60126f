// The zefo command end to end: the built binary on phone folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "host/display/png_io.h"
#include "tests/support/temp_phone.h"
#include "tests/tools/run_zefo.h"

namespace {

using zefo::test::make_drive;
using zefo::test::read_text;
using zefo::test::run_zefo;
using zefo::test::TempDir;
namespace fs = std::filesystem;

// Makes a phone folder with drive 0 through make_drive, for tests that need the phone to exist
// before zefo runs.
fs::path make_phone(const TempDir& dir) {
  const fs::path phone = dir.path() / "phone";
  make_drive(phone, 0);
  return phone;
}

// Counts the matches of `what` in text. The search resumes one past each hit, so overlapping
// matches are counted too.
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// demo builds a phone in a fresh folder and prints its lines, with statuses and texts, on standard
// output, where each expected word is looked for.
TEST(ZefoDemo, BuildsAPhoneInAnEmptyFolderAndRendersIt) {
  TempDir dir;
  const fs::path out = dir.path() / "demo";
  const auto result =
      run_zefo({"demo", "--out", out.string(), "--now", "2026-03-05 10:00", "--scale", "2"});
  ASSERT_EQ(result.status, 0) << result.err;
  // One in progress, two today (one scrolling), tomorrow, next week past the horizon.
  for (const char* expected :
       {"LINE_NOW", "Design review", "LINE_TODAY", "Call Ana", "6/3", "LINE_REMOTE"})
    EXPECT_NE(result.out.find(expected), std::string::npos) << expected << " missing in\n"
                                                            << result.out;

  // Each side of the PNG is the screen size times the --scale of 2: 132 × 2 = 264 wide and 176 × 2
  // = 352 high.
  const auto png = zefo::host::read_png(out / "idle.png");
  EXPECT_EQ(png.width(), 132 * 2);
  EXPECT_EQ(png.height(), 176 * 2);
  const std::string gif = read_text(out / "idle.gif");
  ASSERT_GT(gif.size(), 6u);
  // A GIF begins with these six signature bytes.
  EXPECT_EQ(gif.substr(0, 6), "GIF89a");
  // The long text scrolls: more than one frame (each starts with a graphic control block).
  EXPECT_GT(count(gif, std::string("\x21\xF9\x04", 3)), 1u);
}

// The last line of the demo runs as printed, from the same folder: this
// binary by its full path (it is not on the PATH here), the family, and the
// clock, moved back to 21:00 from a later one.
TEST(ZefoDemo, AgainLineRunsAsPrinted) {
  TempDir dir;
  const std::string out = (dir.path() / "demo").string();
  // With the clock at 22:30, demo sets the phone clock back to 21:00 and prints an "again with:"
  // line that repeats the run at that moment.
  const auto demo = run_zefo({"demo", "--out", out, "--now", "2026-07-01 22:30", "--family", "el"});
  ASSERT_EQ(demo.status, 0) << demo.err;
  EXPECT_NE(demo.out.find("phone clock 2026-07-01 21:00 (moved back to 21:00"), std::string::npos)
      << demo.out;
  const auto at = demo.out.find("again with: ");
  ASSERT_NE(at, std::string::npos) << demo.out;
  // 12 is the length of "again with: ", so this takes the rest of that line as the command.
  const std::string again = demo.out.substr(at + 12, demo.out.find('\n', at) - at - 12);
  // The expected line uses the binary's canonical path and the phone inside out. It single-quotes
  // the time because of its space, as shell_quote does.
  const std::string expected = fs::canonical(ZEFO_BINARY).string() + " run --phone " + out +
                               "/phone --family el --now '2026-07-01 21:00' --lines --preview";
  EXPECT_EQ(again, expected);

  const auto printed = dir.path() / "printed.txt";
  // Running from / with a PATH that lacks the binary shows the printed line works without the
  // current folder or PATH finding zefo.
  const std::string command =
      "cd / && PATH=/usr/bin:/bin " + again + " > " + zefo::test::quoted(printed.string());
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_NE(read_text(printed).find("{\"slot\":0,"), std::string::npos) << read_text(printed);
}

// demo refuses, with status 1, a folder whose phone it did not make, and it leaves the files
// there. Run twice into its own folder, it succeeds both times.
TEST(ZefoDemo, LeavesAFolderItDidNotMakeAlone) {
  TempDir dir;
  const fs::path out = dir.path() / "demo";
  fs::create_directories(out / "phone");
  std::ofstream(out / "phone" / "notes.txt") << "keep me";
  const auto refused = run_zefo({"demo", "--out", out.string(), "--now", "2026-03-05 10:00"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("was not made by zefo demo"), std::string::npos) << refused.err;
  EXPECT_EQ(read_text(out / "phone" / "notes.txt"), "keep me");
  // A second demo into the same folder rebuilds what the first one made.
  const fs::path again = dir.path() / "again";
  ASSERT_EQ(run_zefo({"demo", "--out", again.string(), "--now", "2026-03-05 10:00"}).status, 0);
  EXPECT_EQ(run_zefo({"demo", "--out", again.string(), "--now", "2026-03-05 10:00"}).status, 0);
}

TEST(ZefoScenario, SettingChangeReloadsAndShowsTheMessageBox) {
  TempDir dir;
  const fs::path phone = make_phone(dir);
  auto added =
      run_zefo({"organizer", "--phone", phone.string(), "add", "--start", "2026-03-05 12:00",
                "--end", "2026-03-05 13:00", "--text", "Standup", "--type", "meet"});
  ASSERT_EQ(added.status, 0) << added.err;
  // The first appointment added to an empty organizer gets index 0, printed alone on standard
  // output.
  EXPECT_EQ(added.out, "0\n");

  const fs::path script = dir.path() / "show-type.zs";
  // The script prints the lines, turns a setting on, advances 2 s so the applet can reload, and
  // prints the lines again.
  std::ofstream(script) << "# the type word appears after the reload\n"
                           "lines\n"
                           "set \"Show App type\" on\n"
                           "advance 2s\n"
                           "lines\n";
  const fs::path log = dir.path() / "log.jsonl";
  const auto result = run_zefo({"run", "--phone", phone.string(), "--now", "2026-03-05 09:00",
                                "--script", script.string(), "--log", log.string()});
  ASSERT_EQ(result.status, 0) << result.err;
  // The JSON lines are found as whole strings. Requiring before < change < after proves the type
  // word appears only after the setting changed.
  const auto before = result.out.find(R"({"slot":0,"status":"LINE_TODAY","when":"12:00","text":"Standup","shown":true})");
  const auto change = result.out.find("Show App type = on");
  const auto after =
      result.out.find(R"({"slot":0,"status":"LINE_TODAY","when":"12:00","text":"Standup /MEET/","shown":true})");
  ASSERT_NE(before, std::string::npos) << result.out;
  ASSERT_NE(change, std::string::npos) << result.out;
  ASSERT_NE(after, std::string::npos) << result.out;
  EXPECT_LT(before, change);
  EXPECT_LT(change, after);

  // The log must hold a message event, an event with code 57007 and a message box. The box comes
  // after that code.
  const std::string events = read_text(log);
  const auto message = events.find(R"("what": "message", "to": )");
  const auto reconfigure = events.find(R"("code": 57007)");
  const auto box = events.find(
      R"("svc": "0x148", "what": "message_box", "flags": 1, "text": "Zefo config updated!")");
  ASSERT_NE(message, std::string::npos);
  ASSERT_NE(reconfigure, std::string::npos);
  ASSERT_NE(box, std::string::npos) << events.substr(0, 2000);
  EXPECT_LT(reconfigure, box);
}

TEST(ZefoImport, WeeklyMeetingAcrossDaylightSavingAllDayEventAndExceptionDate) {
  TempDir dir;
  const fs::path phone = make_phone(dir);
  // Events are read in Europe/Berlin and expanded for 60 days from 2026-03-01.
  const auto imported = run_zefo({"organizer", "--phone", phone.string(), "import",
                                  std::string(ZEFO_TOOL_TEST_DATA) + "/weekly_dst.ics", "--tz",
                                  "Europe/Berlin", "--from", "2026-03-01", "--days", "60"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_NE(imported.out.find("6 appointments, 1 instance excluded"), std::string::npos)
      << imported.out;
  // An event without DTSTART is skipped and named on standard error with its file and line, yet
  // the import still exits 0.
  EXPECT_NE(imported.err.find("weekly_dst.ics:37: skipped \"No start\": no DTSTART"),
            std::string::npos)
      << imported.err;

  // 10:00 in New York is 16:00 in Berlin, but 15:00 in the weeks between the
  // two countries' clock changes (8 and 29 March 2026). The 16 March meeting is
  // an exception date; the birthday is a whole day.
  struct Case {
    const char* now;
    std::vector<std::string> slots;  // "when text" of the first three slots
  };
  // An appointment on the day of --now shows its time as HH:MM, and later days show D/M. On 10
  // March the 9 March meeting has passed, and 16 March is excluded, so the next is 23/3.
  const std::vector<Case> cases = {
      {"2026-03-02 09:00", {"16:00 Weekly sync", "9/3 Weekly sync", "11/3 Kim's birthday"}},
      {"2026-03-09 09:00", {"15:00 Weekly sync", "11/3 Kim's birthday", "23/3 Weekly sync"}},
      {"2026-03-10 09:00", {"11/3 Kim's birthday", "23/3 Weekly sync", "30/3 Weekly sync"}},
      {"2026-03-30 09:00", {"16:00 Weekly sync", "6/4 Weekly sync"}},
  };
  for (const Case& c : cases) {
    const auto run =
        run_zefo({"run", "--phone", phone.string(), "--now", c.now, "--for", "1s", "--lines"});
    ASSERT_EQ(run.status, 0) << run.err;
    // For each expected slot, the line starting {"slot":N, is found, and the when/text pair is
    // looked for only up to that line's newline, so a match in another slot cannot count.
    for (std::size_t slot = 0; slot < c.slots.size(); ++slot) {
      const auto& expected = c.slots[slot];
      // Splitting at the first space gives the time or date before it and the text after it, which
      // may itself hold spaces.
      const auto space = expected.find(' ');
      const std::string when = expected.substr(0, space);
      const std::string text = expected.substr(space + 1);
      const std::string line = "{\"slot\":" + std::to_string(slot) + ",";
      const std::string tail = "\"when\":\"" + when + "\",\"text\":\"" + text + "\",";
      const auto at = run.out.find(line);
      ASSERT_NE(at, std::string::npos) << c.now << " slot " << slot << "\n" << run.out;
      const auto end = run.out.find('\n', at);
      EXPECT_NE(run.out.substr(at, end - at).find(tail), std::string::npos)
          << c.now << " slot " << slot << "\n"
          << run.out;
    }
  }
}

// Every setting `show --json` lists answers to its item text and to its name,
// with the value `get` prints; a menu is refused as having no value.
TEST(ZefoConfig, EveryNameShowPrintsIsAccepted) {
  TempDir dir;
  const std::string phone = make_phone(dir).string();
  // show --json prints one JSON object per line for each setting.
  const auto shown = run_zefo({"config", "--phone", phone, "show", "--json"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  std::istringstream lines(shown.out);
  std::size_t settings = 0;
  std::set<std::string> menus;
  for (std::string line; std::getline(lines, line);) {
    const auto item = nlohmann::json::parse(line);
    ++settings;
    // The menu names are collected so that a menu can be asked for by name below.
    for (const auto& menu : item["menu"]) menus.insert(menu.get<std::string>());
    // Each setting names exactly the menus it sits in, outermost first.
    if (item["item"] == "Show Zefo") {
      EXPECT_EQ(item["menu"], nlohmann::json::array());
    }
    if (item["item"] == "Font") {
      EXPECT_EQ(item["menu"], (nlohmann::json{"Display conf", "Text conf"}));
    }
    if (item["item"] == "Current Color") {
      EXPECT_EQ(item["menu"], (nlohmann::json{"Display conf", "Color conf"}));
    }
    // Each setting is looked up by its item text and, when name is not null, by its name too. Both
    // must print the same value that show listed.
    std::vector<std::string> names = {item["item"].get<std::string>()};
    if (!item["name"].is_null()) names.push_back(item["name"].get<std::string>());
    for (const auto& name : names) {
      const auto got = run_zefo({"config", "--phone", phone, "get", name});
      EXPECT_EQ(got.status, 0) << name << ": " << got.err;
      EXPECT_EQ(got.out, item["value"].get<std::string>() + "\n") << name;
    }
  }
  // The count is exact: one more or one fewer setting listed by show fails here.
  EXPECT_EQ(settings, 22u);
  // Two names joined by a comma set both parts of a pair at once, and the reply names the pair by
  // its item text.
  const auto set = run_zefo({"config", "--phone", phone, "set", "TXT_X,TXT_Y", "3,100"});
  EXPECT_EQ(set.out, "Text position = 3,100\n") << set.err;
  ASSERT_EQ(menus.count("Display conf"), 1u);
  // The lower-case "display conf" still finds the menu "Display conf". Being a menu, it is refused
  // with status 2, not looked up as a setting.
  const auto menu = run_zefo({"config", "--phone", phone, "get", "display conf"});
  EXPECT_EQ(menu.status, 2) << "a name given on the command line";
  EXPECT_NE(menu.err.find("\"Display conf\" is a menu, not a setting"), std::string::npos)
      << menu.err;
}

// Every wrong command line: status 2, nothing on standard output, one line
// "zefo: COMMAND: OPTION: problem" first on standard error, and the phone
// left untouched.
TEST(ZefoErrors, WrongUsageIsStatusTwoWithTheOptionAndValueNamed) {
  TempDir dir;
  const std::string phone = make_phone(dir).string();
  // Long enough to pass the organizer's text limit, so the refusal names its 40000 units.
  const std::string long_text(40000, 'a');
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  };
  // Builds an organizer add whose start and end are the same moment, varying only the start and
  // the text.
  auto add = [&](const std::string& start, const std::string& text) {
    return std::vector<std::string>{"organizer", "add",   "--phone", phone,    "--start",
                                    start,       "--end", start,     "--text", text};
  };
  // first_line is compared as a prefix of standard error, so a case can check only the start of a
  // longer message, such as the text after "is longer than ten years" or after "is not UTF-8".
  const std::vector<Case> cases = {
      {{"fly"},
       "zefo: unknown command \"fly\" (commands: demo, run, organizer, config, live, help, version)"},
      {{"--colour", "never", "fly"}, "zefo: unknown command \"fly\""},
      {{"organizer", "bogus"},
       "zefo: organizer: unknown action \"bogus\" (add, list, remove, import)"},
      {{"organizer", "--phone", phone, "bogus"}, "zefo: organizer: unknown action \"bogus\""},
      {{"help", "organizer", "bogus"}, "zefo: help: organizer has no action \"bogus\""},
      {{"run", "--phone", ""}, "zefo: run: --phone: the folder name is empty"},
      {{"organizer", "--phone", "", "list"}, "zefo: organizer list: --phone: the folder name is empty"},
      {{"run", "--phone", phone, "--for", "100000d"},
       "zefo: run: --for: \"100000d\" is longer than ten years"},
      {{"run", "--phone", phone, "--for", "99999999999999999999999s"},
       "zefo: run: --for: \"99999999999999999999999s\" is longer than ten years"},
      {{"run", "--phone", phone, "--now", "2026-13-01 10:00"},
       "zefo: run: --now: \"2026-13-01 10:00\" month 13 is not 1..12"},
      {{"run", "--phone", phone, "--now", "2026-03-05 24:00"},
       "zefo: run: --now: \"2026-03-05 24:00\" hour 24 is not 00..23"},
      {{"organizer", "--phone", phone, "import", "x.ics", "--tz", "Mars/Olympus"},
       "zefo: organizer import: --tz: \"Mars/Olympus\" is not a time zone this system knows"},
      {{"organizer", "--phone", phone, "import", "x.ics", "--tz", ""},
       "zefo: organizer import: --tz: the zone is empty"},
      {{"organizer", "--phone", phone, "import", "x.ics", "--from", "2026-13-01"},
       "zefo: organizer import: --from: \"2026-13-01\" month 13 is not 1..12"},
      {{"config", "--phone", phone, "set", "Font", "17"},
       "zefo: config set: \"Font\": \"17\" is not a number in 0..16"},
      {{"config", "--phone", phone, "set", "Fnot", "1"},
       "zefo: config set: no setting is called \"Fnot\""},
      {{"config", "--phone", phone, "get", "Fnot"}, "zefo: config get: no setting is called \"Fnot\""},
      {{"organizer", "--phone", phone, "add", "--items", "{"},
       "zefo: organizer add: --items: not JSON: parse error at line 1, column 2"},
      {{"organizer", "--phone", phone, "add", "--items", "[{\"tag\":\"x\"}]"},
       "zefo: organizer add: --items: item 0 tag is not a whole number"},
      {{"organizer", "--phone", phone, "add", "--start", "2026-03-05 10:00", "--end",
        "2026-03-05 11:00", "--alarm", "x"},
       "zefo: organizer add: --alarm: \"x\" is not a whole number in 0..65535"},
      {{"run", "--phone", phone, "--now"}, "zefo: run: --now: a value is missing"},
      {add("2026-03-05 10:00", "A\xC0\xAF" "B"),
       "zefo: organizer add: --text: byte 2 (0xC0) is not UTF-8"},
      {add("2026-03-05 10:00", "A\xED\xA0\x80"),
       "zefo: organizer add: --text: byte 2 (0xED) is not UTF-8"},
      {{"run", "--phone", phone, "--scale", "20"}, "zefo: run: --scale: 20 is not in 1..16"},
      {{"run", "--phone", phone, "--gif-speed", "fast"},
       "zefo: run: --gif-speed: \"fast\" is not a whole number in 1..100"},
      {{"run", "--phone", phone, "--for", "soon"}, "zefo: run: --for: \"soon\" is not a duration"},
      {{"run", "--phone", phone, "--now", "2026-02-30 10:00"},
       "zefo: run: --now: \"2026-02-30 10:00\" day 30 is not in that month"},
      {{"run", "--phone", phone, "--family", "xyz"},
       "zefo: run: --family: \"xyz\" is not nsg or el"},
      {{"run", "--phone", phone, "--cpu", "z80"}, "zefo: run: --cpu: \"z80\" is not host or arm"},
      {{"demo", "--cpu", "z80"}, "zefo: demo: --cpu: \"z80\" is not host or arm"},
      {{"run", "--phone", phone, "--cpu", "host", "--check-accesses"},
       "zefo: run: --check-accesses: only the ARM image's CPU checks them (--cpu arm)"},
      {{"run", "--phone", phone, "now"}, "zefo: run: unexpected argument now"},
      {{"--color=sometimes", "run", "--phone", phone},
       "zefo: --color: \"sometimes\" is not auto, always or never"},
      {{"demo", "--scale", "0"}, "zefo: demo: --scale: 0 is not in 1..16"},
      {add("1700-01-01 10:00", "Old"),
       "zefo: organizer add: --start: \"1700-01-01 10:00\" year 1700 is not 1792..2047"},
      {add("2026-03-05 10:00", long_text),
       "zefo: organizer add: --text: text of 40000 units is longer"},
      {{"organizer", "--phone", phone, "add", "--start", "2026-03-05 10:00", "--end",
        "2026-03-05 11:00", "--type", "PARTY"},
       "zefo: organizer add: --type: \"PARTY\" is not 1, 2, 4"},
      {{"organizer", "--phone", phone, "remove", "5000"},
       "zefo: organizer remove: N: 5000 is not in 0..4999"},
      {{"organizer", "--phone", phone, "import", "x.ics", "--from", "yesterday"},
       "zefo: organizer import: --from: \"yesterday\" is not of the form YYYY-MM-DD"},
      {{"config", "--phone", phone},
       "zefo: config: an action is required (show, get, set, reset, check)"},
  };
  for (const Case& c : cases) {
    const auto result = run_zefo(c.args);
    // The label is cut to 60 characters to keep failure output short.
    const std::string shown = c.first_line.substr(0, 60);
    EXPECT_EQ(result.status, 2) << shown << "\n" << result.err;
    EXPECT_EQ(result.out, "") << shown;
    EXPECT_EQ(result.err.substr(0, c.first_line.size()), c.first_line) << result.err.substr(0, 300);
    // Every refusal also points to --help somewhere on standard error.
    EXPECT_NE(result.err.find("--help"), std::string::npos) << shown;
  }
  // Only the absence of 0/System is checked, as the sign that no refused command wrote into the
  // phone.
  EXPECT_FALSE(fs::exists(fs::path(phone) / "0" / "System"))
      << "a refused command wrote into the phone";
}

// --phone stands before or after the action; a missing phone is made (with
// drives 0 and 4) by the commands that write, once and said once, and
// refused by those that only read.
TEST(ZefoCommandLine, PhoneBeforeOrAfterTheActionAndMadeWhenMissing) {
  TempDir dir;
  const std::string phone = (dir.path() / "new-phone").string();
  // A command that only reads refuses a missing phone with status 1, not 2, and makes nothing.
  const auto listed = run_zefo({"organizer", "list", "--phone", phone});
  EXPECT_EQ(listed.status, 1);
  EXPECT_NE(listed.err.find(phone + ": no such phone folder"), std::string::npos) << listed.err;
  EXPECT_FALSE(fs::exists(phone));

  const auto added = run_zefo({"organizer", "add", "--phone", phone, "--start", "2026-03-05 12:00",
                               "--end", "2026-03-05 13:00", "--text", "Standup"});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, "0\n");
  // add, which writes, makes the phone with drives 0 and 4 and says so in one line on standard
  // error.
  EXPECT_EQ(added.err, "zefo: made a new phone in " + phone + " (drives 0: and 4:)\n");
  EXPECT_TRUE(fs::is_directory(fs::path(phone) / "0"));
  EXPECT_TRUE(fs::is_directory(fs::path(phone) / "4"));
  // Where the applet writes its settings file, so that it can.
  EXPECT_TRUE(fs::is_directory(fs::path(phone) / "0" / "ZBin" / "etc"));

  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The cases put --phone before and after the action. A setting set by its item text, "APPs on
  // MS", is read back by its name MAX_APP_SHOWED.
  const std::vector<Case> cases = {
      {{"organizer", "--phone", phone, "list"}, "Standup"},
      {{"organizer", "list", "--phone", phone}, "Standup"},
      {{"config", "set", "--phone", phone, "APPs on MS", "4"}, "APPs on MS = 4"},
      {{"config", "--phone", phone, "get", "MAX_APP_SHOWED"}, "4"},
      {{"config", "get", "MAX_APP_SHOWED", "--phone", phone}, "4"},
  };
  for (const Case& c : cases) {
    const auto result = run_zefo(c.args);
    EXPECT_EQ(result.status, 0) << c.args[0] << " " << c.args[1] << "\n" << result.err;
    EXPECT_NE(result.out.find(c.out), std::string::npos) << result.out;
    // Standard error must be empty: only the command that makes a phone announces it.
    EXPECT_EQ(result.err, "") << "an existing phone is not announced";
  }

  // run writes to the phone too, so it also makes a missing phone and says so.
  const std::string fresh = (dir.path() / "run-phone").string();
  const auto run =
      run_zefo({"run", "--phone", fresh, "--now", "2026-03-05 09:00", "--for", "1s", "--lines"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("made a new phone in " + fresh), std::string::npos) << run.err;
}

// Colour: --color decides, NO_COLOR turns auto off; output to a file is not
// a terminal, so auto means none.
TEST(ZefoCommandLine, ColourFollowsTheChoiceAndNoColor) {
  TempDir dir;
  const std::string phone = make_phone(dir).string();
  struct Case {
    std::string choice;     // "" for none given
    std::string no_colour;  // the variable's value, "" for unset
    bool coloured;          // the error's "zefo:" and the preview
  };
  // With no choice given, output to a pipe gets no colour. --color=always wins over NO_COLOR, and
  // auto with NO_COLOR set stays plain.
  const std::vector<Case> cases = {
      {"", "", false},
      {"--color=always", "", true},
      {"--color=always", "1", true},
      {"--color=never", "", false},
      {"--color=auto", "1", false},
  };
  for (const Case& c : cases) {
    // --scale 99 is out of range, so this run always fails with an error line whose colouring is
    // checked.
    std::vector<std::string> bad = {"run", "--phone", phone, "--scale", "99"};
    std::vector<std::string> preview = {"run",   "--phone", phone,      "--now", "2026-03-05 09:00",
                                        "--for", "1s",      "--preview"};
    if (!c.choice.empty()) {
      bad.insert(bad.begin(), c.choice);
      preview.insert(preview.begin(), c.choice);
    }
    const auto error = run_zefo(bad, "", {"NO_COLOR=" + c.no_colour});
    EXPECT_EQ(error.err.find("\x1b[") != std::string::npos, c.coloured)
        << c.choice << " " << c.no_colour;
    const auto shown = run_zefo(preview, "", {"NO_COLOR=" + c.no_colour});
    EXPECT_EQ(shown.status, 0) << shown.err;
    // Into a pipe an explicit --preview is drawn only when forced.
    const bool drawn = c.choice == "--color=always";
    EXPECT_EQ(shown.out.find("\x1b[") != std::string::npos, drawn)
        << c.choice << " " << c.no_colour;
    EXPECT_EQ(shown.err.find("--preview left out") != std::string::npos, !drawn) << shown.err;
  }
}

TEST(ZefoErrors, CorruptSettingsFileIsStatusOneWithTheProblemNamed) {
  TempDir dir;
  const fs::path phone = make_phone(dir);
  const fs::path file = phone / "0" / "ZBin" / "etc" / "Zefo.bcfg";
  // reset writes a default settings file of exactly 1732 bytes, which check accepts.
  ASSERT_EQ(run_zefo({"config", "--phone", phone.string(), "reset"}).status, 0);
  std::string bytes = read_text(file);
  ASSERT_EQ(bytes.size(), 1732u);
  ASSERT_EQ(run_zefo({"config", "check", file.string()}).status, 0);

  struct Case {
    std::size_t offset;
    char value;
    std::string named;
  };
  // Each case overwrites one byte of the good file. Both check on the file and get on the phone
  // must then fail with status 1.
  const std::vector<Case> cases = {
      {0x030, 3, "offset 0x030: unknown item type 3"},
      {0x17C, 7, "offset 0x17C: choice 7 of \"Show In\" is not below 3"},
      {0x05C, 9, "offset 0x05C: value 9 of \"APPs on MS\" is outside 0..5"},
      {0x0F0 + 36, 0, "offset 0x6C4: level \"Display conf\""},  // the menu no longer opens
  };
  for (const Case& c : cases) {
    // Each case starts again from the good bytes, so only one byte differs at a time.
    std::string broken = bytes;
    broken[c.offset] = c.value;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << broken;
    const auto checked = run_zefo({"config", "check", file.string()});
    EXPECT_EQ(checked.status, 1);
    const auto shown = run_zefo({"config", "--phone", phone.string(), "get", "Font"});
    EXPECT_EQ(shown.status, 1);
    // For the case that breaks the menu, only check's message is compared, and against the
    // closing-level text rather than `named`.
    if (c.offset != 0x0F0 + 36) {
      EXPECT_NE(checked.err.find(c.named), std::string::npos) << checked.err;
      EXPECT_NE(shown.err.find(c.named), std::string::npos) << shown.err;
    } else {
      EXPECT_NE(checked.err.find("a level closes where no level is open"), std::string::npos)
          << checked.err;
    }
  }
  // A file cut to 100 bytes is refused, with its size and the expected 1732 named.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes.substr(0, 100);
  const auto short_file = run_zefo({"config", "check", file.string()});
  EXPECT_EQ(short_file.status, 1);
  EXPECT_NE(short_file.err.find("the file is 100 bytes, a settings block is 1732"),
            std::string::npos)
      << short_file.err;
}

TEST(ZefoConfig, SetChecksRangesAndChoicesAndWritesTheFileWhole) {
  TempDir dir;
  const std::string phone = make_phone(dir).string();
  struct Case {
    std::string name, value;
    int status;
    std::string shown;  // what `get` prints afterwards
  };
  // After a refused set, get still shows the earlier value: 6 is refused and 5 stays. Choices are
  // accepted as a word in any case or as an index, so both gives Both and 0 gives Lock. #ff8000
  // reads back as 255,128,0,100, with 100 added as the fourth part. TXT_Y 90 changes only the
  // second part of the position, so 4,150 becomes 4,90.
  const std::vector<Case> cases = {
      {"APPs on MS", "5", 0, "5"},
      {"MAX_APP_SHOWED", "6", 2, "5"},
      {"show in", "both", 0, "Both"},
      {"CFG_SHOW_IN", "0", 0, "Lock"},
      {"Show In", "Sometimes", 2, "Lock"},
      {"Today Color", "#ff8000", 0, "255,128,0,100"},
      {"TXT_COLOR_TODAY", "1,2,3,40", 0, "1,2,3,40"},
      {"TXT_COLOR_TODAY", "1,2,300", 2, "1,2,3,40"},
      {"Text position", "4,150", 0, "4,150"},
      {"TXT_Y", "90", 0, "4,90"},
      {"Scrolling", "on", 0, "on"},
  };
  for (const Case& c : cases) {
    const auto set = run_zefo({"config", "--phone", phone, "set", c.name, c.value});
    EXPECT_EQ(set.status, c.status) << c.name << " " << c.value << "\n" << set.err;
    if (c.status != 0) {
      // A refused set must quote the value it refused.
      EXPECT_NE(set.err.find(c.value), std::string::npos) << set.err;
    }
    const auto get =
        run_zefo({"config", "--phone", phone, "get", c.name == "TXT_Y" ? "Text position" : c.name});
    EXPECT_EQ(get.out, c.shown + "\n") << c.name;
  }
  // However many values change, the file keeps the full size of a settings block.
  EXPECT_EQ(fs::file_size(fs::path(phone) / "0" / "ZBin" / "etc" / "Zefo.bcfg"), 1732u);
}

// Every level explains itself, ranges in words (not the parser's raw
// "INT:INT in [1 - 16]"), and ends with the exit statuses.
TEST(ZefoHelp, EveryLevelExplainsItself) {
  // Each command level's --help, nested or not, must exit 0 and list the usage and the exit
  // statuses.
  for (const std::vector<std::string>& path :
       std::vector<std::vector<std::string>>{{},
                                             {"demo"},
                                             {"run"},
                                             {"organizer"},
                                             {"organizer", "--phone", "x", "import"},
                                             {"config"},
                                             {"config", "set"}}) {
    auto args = path;
    args.push_back("--help");
    const auto result = run_zefo(args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("Usage"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Exit status:\n  0    done\n  1    the work failed"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("  2    the command line is wrong"), std::string::npos);
    EXPECT_NE(result.out.find("  130  interrupted"), std::string::npos);
    // A raw range such as " in [1 - 16]" must not appear; ranges are written out in words.
    EXPECT_EQ(result.out.find(" in ["), std::string::npos) << result.out;
  }
  // Wrapped to the width: the words, whatever the line breaks.
  std::string run_help;
  // Spaces and newlines are stripped, so the phrase is found wherever the wrapping breaks it.
  for (const char c : run_zefo({"run", "--help"}).out)
    if (c != '\n' && c != ' ') run_help += c;
  EXPECT_NE(run_help.find("EachscreenpixelasNxNpixelsinPNGandGIF(1..16,default1)"),
            std::string::npos);
  // The words and the short option peers take.
  const auto version = run_zefo({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.substr(0, 5), "zefo ") << version.out;
  // -V and the word version must print exactly what --version prints.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-V"}, {"version"}}) {
    const auto same = run_zefo(args);
    EXPECT_EQ(same.status, 0) << args[0] << same.err;
    EXPECT_EQ(same.out, version.out) << args[0];
  }
  const auto help_word = run_zefo({"help", "organizer", "import"});
  EXPECT_EQ(help_word.status, 0) << help_word.err;
  // help followed by a path prints the same text as --help after that path.
  EXPECT_EQ(help_word.out, run_zefo({"organizer", "import", "--help"}).out);
  EXPECT_EQ(run_zefo({"help"}).out, run_zefo({"--help"}).out);
  // --colour is the same option as --color.
  const auto colour = run_zefo({"--colour", "never", "help"});
  EXPECT_EQ(colour.status, 0) << colour.err;
}

}  // namespace
