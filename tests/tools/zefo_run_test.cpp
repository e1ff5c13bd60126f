// `zefo run` end to end: what it tells about the screen (the lines with what
// is shown, the hint when a setting keeps the applet from drawing, the
// preview) and the scenario command that reloads the applet.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "tests/misbehave/misuses.h"
#include "tests/support/temp_phone.h"
#include "tests/tools/run_zefo.h"

namespace {

using zefo::test::make_drive;
using zefo::test::read_text;
using zefo::test::run_zefo;
using zefo::test::TempDir;
namespace fs = std::filesystem;
using json = nlohmann::json;

// Keeps only lines that begin with '{' and parses each one as JSON, so plain text mixed into
// standard output or a log is passed over. A line that begins with '{' but does not parse makes
// json::parse throw, and the test fails.
std::vector<json> json_lines(const std::string& text) {
  std::vector<json> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line.front() == '{') out.push_back(json::parse(line));
  return out;
}

// A fresh temporary phone for each instance. Its settings and appointments go through the zefo
// binary itself (config set, organizer add), each call asserting exit status 0 and showing
// standard error when it is not.
struct Phone {
  TempDir dir;
  // The default member initialiser depends on dir, so dir must stay declared above path: members
  // are initialised in declaration order.
  fs::path path = dir.path() / "phone";
  // The drive is made in the constructor, so every helper below and every run finds the phone
  // folder already in place.
  Phone() { make_drive(path, 0); }

  void set(const std::string& name, const std::string& value) const {
    const auto result = run_zefo({"config", "--phone", path.string(), "set", name, value});
    ASSERT_EQ(result.status, 0) << result.err;
  }
  void add(const std::string& start, const std::string& end, const std::string& text) const {
    const auto result = run_zefo({"organizer", "--phone", path.string(), "add", "--start", start,
                                  "--end", end, "--text", text});
    ASSERT_EQ(result.status, 0) << result.err;
  }
  // Each call writes the same script.zs in the temporary folder, replacing the previous one. The
  // returned path is what --script takes, and an empty text gives an empty script.
  fs::path script(const std::string& text) const {
    const fs::path file = dir.path() / "script.zs";
    std::ofstream(file) << text;
    return file;
  }
};

// Each case starts from a fresh phone, applies its settings, runs its script for one simulated
// second at a fixed clock, then checks standard error. With no hint expected, standard error must
// be empty; otherwise it must be the single line "the applet draws nothing: " followed by the
// hint.
TEST(ZefoRunHint, NamesTheSettingThatKeepsTheAppletFromDrawing) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> settings;
    std::string script;  // run before the end
    std::string hint;    // "" for none
  };
  // With no settings, the default leaves "Show Zefo" off. The "lock" script locks the keypad, so
  // "Show In" Unlock with a locked keypad and Lock with an unlocked one each give a hint, while
  // Lock or Both with a locked keypad give none.
  const std::vector<Case> cases = {
      {{},
       "",
       "\"Show Zefo\" is off; change it with: zefo config --phone PHONE set \"Show Zefo\" on"},
      {{{"Show Zefo", "on"}}, "", ""},
      {{{"Show Zefo", "on"}}, "lock\n", "\"Show In\" is Unlock and the keypad is locked"},
      {{{"Show Zefo", "on"}, {"Show In", "Lock"}},
       "",
       "\"Show In\" is Lock and the keypad is unlocked"},
      {{{"Show Zefo", "on"}, {"Show In", "Lock"}}, "lock\n", ""},
      {{{"Show Zefo", "on"}, {"Show In", "Both"}}, "lock\n", ""},
      {{{"Show Zefo", "on"}, {"APPs on MS", "0"}}, "", "\"APPs on MS\" is 0; change it with"},
  };
  // A new Phone for every case, so no setting or lock state carries over from one case into the
  // next.
  for (const Case& c : cases) {
    Phone phone;
    for (const auto& [name, value] : c.settings) phone.set(name, value);
    const auto result =
        run_zefo({"run", "--phone", phone.path.string(), "--now", "2026-03-05 09:00", "--script",
                  phone.script(c.script).string(), "--for", "1s"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::string hint = c.hint;
    // The expected hint quotes the exact command to run, so the "PHONE" placeholder (5 characters)
    // is replaced by this case's real phone folder.
    if (const auto at = hint.find("PHONE"); at != std::string::npos)
      hint.replace(at, 5, phone.path.string());
    if (hint.empty()) {
      EXPECT_EQ(result.err, "") << c.script;
    } else {
      EXPECT_NE(result.err.find("the applet draws nothing: " + hint), std::string::npos)
          << result.err;
      // Exactly one newline means the hint is the only thing written to standard error.
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
  }
}

// The phone starts with "Show Zefo" on and the script turns it off during the run: the hint must
// reflect the state at the end, not the one the run started with.
TEST(ZefoRunHint, JudgedOnTheSettingsTheAppletHasAtTheEnd) {
  Phone phone;
  phone.set("Show Zefo", "on");
  const auto result =
      run_zefo({"run", "--phone", phone.path.string(), "--now", "2026-03-05 09:00", "--script",
                phone.script("set \"Show Zefo\" off\n").string(), "--for", "1s"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("\"Show Zefo\" is off"), std::string::npos) << result.err;
}

// "shown" must say what the painter draws: checked against the texts the log
// records it drawing, over the settings that decide it.
TEST(ZefoRunLines, ShownIsWhatThePainterDraws) {
  // The settings are applied on top of "Show Zefo" on and "Max Day Before" 5. The two flags choose
  // which appointments are added.
  struct Case {
    std::vector<std::pair<std::string, std::string>> settings;
    bool only_far = false;  // nothing but an appointment past the horizon
    bool five_near = false;  // three more near ones: every slot filled
  };
  const std::vector<Case> cases = {
      {{}},
      {{{"Apps sorting", "Earliers DOWN"}}},
      {{{"Show Future App", "on"}}},
      {{{"Show Future App", "on"}, {"APPs on MS", "2"}}},
      {{{"Show Future App", "on"}, {"APPs on MS", "5"}, {"Apps sorting", "Earliers DOWN"}}},
      {{{"APPs on MS", "1"}, {"Apps sorting", "Earliers DOWN"}}},
      {{}, true},  // laid out, but a remote line has no colour
      {{{"Show Future App", "on"}}, true},
      {{{"APPs on MS", "5"}}, false, true},
      {{{"APPs on MS", "5"}, {"Apps sorting", "Earliers DOWN"}}, false, true},
  };
  for (const Case& c : cases) {
    const auto& settings = c.settings;
    Phone phone;
    phone.set("Show Zefo", "on");
    // A five-day horizon from 5 March puts the 20 March appointment well past it, so it is the
    // remote one in every case.
    phone.set("Max Day Before", "5");
    for (const auto& [name, value] : settings) phone.set(name, value);
    if (!c.only_far) {
      phone.add("2026-03-05 11:00", "2026-03-05 12:00", "Today");
      phone.add("2026-03-06 11:00", "2026-03-06 12:00", "Tomorrow");
    }
    // Together with Today (5th) and Tomorrow (6th), the 7th, 8th and 9th make five appointments
    // inside the horizon, one for each of the five slots.
    if (c.five_near)
      for (const char* day : {"07", "08", "09"})
        phone.add(std::string("2026-03-") + day + " 11:00", std::string("2026-03-") + day + " 12:00",
                  std::string("On the ") + day);
    phone.add("2026-03-20 11:00", "2026-03-20 12:00", "Far away");
    // The log is read back as JSON lines; each event with "what" equal to "draw_text" carries the
    // text the painter drew.
    const fs::path log = phone.dir.path() / "log.jsonl";
    const auto result =
        run_zefo({"run", "--phone", phone.path.string(), "--now", "2026-03-05 09:00", "--for", "2s",
                  "--lines", "--log", log.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    // A set, so a text drawn on many frames counts once, and count() below is only ever 0 or 1.
    std::set<std::string> drawn;
    for (const json& event : json_lines(read_text(log)))
      if (event.value("what", "") == "draw_text") drawn.insert(event.value("text", ""));

    const auto lines = json_lines(result.out);
    // Five slot lines, then a sixth that is checked only for its "skip_empty_app" key.
    ASSERT_EQ(lines.size(), 6u) << result.out;
    int shown = 0;
    for (std::size_t slot = 0; slot < 5; ++slot) {
      const json& line = lines[slot];
      ASSERT_EQ(line.at("slot"), slot);
      const std::string text = line.at("text");
      const bool is_shown = line.at("shown");
      shown += is_shown;
      // Names the case by its last setting, with "defaults" when it has none, so a failure says
      // which case broke.
      SCOPED_TRACE(
          (settings.empty() ? "defaults" : settings.back().first + " " + settings.back().second) +
          (c.only_far ? ", only far" : ""));
      // An empty slot has no text to look for in the log. For a slot with text, "shown" must be
      // true exactly when the painter drew that text.
      if (!text.empty()) {
        EXPECT_EQ(is_shown, drawn.count(text) == 1) << "slot " << slot << " " << text;
      }
    }
    // Only the far-only case on default settings may show nothing; far-only with "Show Future App"
    // on must still show a line.
    EXPECT_EQ(shown > 0, !(c.only_far && settings.empty())) << result.out;
    if (c.five_near) {
      // With five near appointments, every slot is filled and every one must be shown.
      EXPECT_EQ(shown, 5) << result.out;
    }
    EXPECT_TRUE(lines[5].contains("skip_empty_app"));
  }
}

// Checking every access of the ARM image stops misbehaving applets only: the
// shipped one runs the same with it as without.
TEST(ZefoRunCheckAccesses, TheShippedAppletRunsTheSame) {
  Phone phone;
  phone.set("Show Zefo", "on");
  phone.add("2026-03-05 11:00", "2026-03-05 12:00", "Today");
  phone.add("2026-03-06 11:00", "2026-03-06 12:00", "Tomorrow");
  // One argument list for both runs, so the only difference between them is --check-accesses.
  const std::vector<std::string> args = {"run",   "--phone", phone.path.string(), "--cpu", "arm",
                                         "--now", "2026-03-05 09:00", "--for", "1h", "--lines"};
  const auto plain = run_zefo(args);
  auto checked_args = args;
  checked_args.push_back("--check-accesses");
  const auto checked = run_zefo(checked_args);
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(checked.status, 0) << checked.err;
  // Guards the comparison below: two runs that both printed nothing would also be equal.
  EXPECT_NE(plain.out.find("Tomorrow"), std::string::npos) << plain.out;
  // Checking accesses must change no byte of the slot lines for the shipped applet.
  EXPECT_EQ(checked.out, plain.out);
}

// The clock starts on 1 March. The script moves it to 5 March and prints the lines, then reloads
// the applet and prints them again, so the first print shows the old view and the second the new
// one.
TEST(ZefoScenario, NowTakesEffectAtTheNextReload) {
  Phone phone;
  phone.set("Show Zefo", "on");
  phone.add("2026-03-05 12:00", "2026-03-05 13:00", "Standup");
  const fs::path log = phone.dir.path() / "log.jsonl";
  const auto result =
      run_zefo({"run", "--phone", phone.path.string(), "--now", "2026-03-01 09:00", "--script",
                phone.script("now \"2026-03-05 09:00\"\nlines\nreload\nlines\n").string(), "--log",
                log.string()});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto lines = json_lines(result.out);
  // Two "lines" commands at six JSON lines each: lines[0..5] come before the reload and
  // lines[6..11] after it.
  ASSERT_EQ(lines.size(), 12u) << result.out;
  // Still the lines of 1 March: Standup on another day.
  EXPECT_EQ(lines[0].at("status"), "LINE_OTHER_DAY");
  EXPECT_EQ(lines[0].at("when"), "5/3");
  // Reloaded on the morning of 5 March: today at 12:00, and the only row drawn.
  EXPECT_EQ(lines[6].at("status"), "LINE_TODAY");
  EXPECT_EQ(lines[6].at("when"), "12:00");
  EXPECT_EQ(lines[6].at("text"), "Standup");
  EXPECT_EQ(lines[6].at("shown"), true);
  // After the reload, slots 1 to 4 (lines[7] to lines[10]) must not be shown, since Standup is the
  // only appointment.
  for (std::size_t slot = 1; slot < 5; ++slot)
    EXPECT_EQ(lines[6 + slot].at("shown"), false) << slot;
  // The applet took it as a settings change: its message box says so.
  EXPECT_NE(read_text(log).find("Zefo config updated!"), std::string::npos);
}

TEST(ZefoScenario, ReloadWithoutASettingsFileSaysSo) {
  TempDir dir;
  const fs::path phone = dir.path() / "phone";
  make_drive(phone, 0, false);  // no folder for the applet to write its file in
  const fs::path script = dir.path() / "reload.zs";
  std::ofstream(script) << "reload\n";
  const auto result = run_zefo(
      {"run", "--phone", phone.string(), "--now", "2026-03-05 09:00", "--script", script.string()});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("line 1: reload: there is no settings file"), std::string::npos)
      << result.err;
}

TEST(ZefoRunPreview, ChosenModesAndAWrongOne) {
  Phone phone;
  // Each mode gets its own run for one second at the same clock on the same phone.
  const auto run = [&](const std::string& mode) {
    // Forced: the preview is drawn into a pipe only when asked for.
    return run_zefo({"--color=always", "run", "--phone", phone.path.string(), "--now",
                     "2026-03-05 09:00", "--for", "1s", "--preview", "--preview-mode", mode});
  };
  const auto sixels = run("sixels");
  ASSERT_EQ(sixels.status, 0) << sixels.err;
  // Sixel output must open with the escape pair checked here, at the very first bytes of standard
  // output.
  EXPECT_EQ(sixels.out.substr(0, 2), "\x1bP");
  const auto symbols = run("symbols");
  ASSERT_EQ(symbols.status, 0) << symbols.err;
  // More than 40 lines shows the symbols preview draws the screen as many rows of text.
  EXPECT_GT(std::count(symbols.out.begin(), symbols.out.end(), '\n'), 40);
  EXPECT_NE(symbols.out.find("\x1b[38;2;"), std::string::npos);  // 24-bit colours off a terminal
  const auto wrong = run("braille");
  // An unknown mode gives exit status 2, unlike the status 1 of a failed run, and the message
  // names the rejected mode.
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.err.find("braille"), std::string::npos) << wrong.err;
}

// A run stopped by a fault: exit status 1, the fault on standard error, and
// the log holding every event up to it, the fault last. The misbehaving test
// applet stands in for the shipped one: its timer's callback never returns.
TEST(ZefoRunFault, TheLogHoldsEverythingUpToTheFault) {
#ifndef MISBEHAVE_HOST_IMAGE
  GTEST_SKIP() << "the misbehaving test applet is built with the ARM images";
#else
  // ZEFO_IMAGE_DIR points the tool at this folder; the symlinks give the misbehaving images the
  // file names the shipped images would have.
  TempDir images;
  fs::create_symlink(MISBEHAVE_HOST_IMAGE, images.path() / "Zefo_nsg.so");
  fs::create_symlink(MISBEHAVE_ARM_IMAGE, images.path() / "Zefo_nsg.elf");
  Phone phone;
  fs::create_directories(phone.path / "0/ZBin/etc");
  // Four bytes, of which the first names the misuse from misuses.h; the file is written where the
  // misbehaving applet reads it.
  const char misuse[4] = {misuse_endless_timer, 0, 0, 0};
  std::ofstream(phone.path / "0/ZBin/etc/Misbehave.misuse", std::ios::binary).write(misuse, 4);
  const fs::path log = phone.dir.path() / "run.log";
  const auto result =
      run_zefo({"run", "--phone", phone.path.string(), "--now", "2026-03-05 09:00", "--for", "10s",
                "--log", log.string()},
               "", {"ZEFO_IMAGE_DIR=" + images.path().string()});
  EXPECT_EQ(result.status, 1) << result.err;
  // The message names the simulated time, the service call and the problem, so the fault can be
  // traced to the timer callback.
  EXPECT_NE(result.err.find("fault: t=10 svc 0x0 timer_callback(): watchdog"), std::string::npos)
      << result.err;
  const auto events = json_lines(read_text(log));
  std::vector<std::string> whats;
  for (const auto& event : events) whats.push_back(event["what"]);
  // Exactly three events in this order: nothing after the fault is logged, and nothing before it
  // is lost.
  EXPECT_EQ(whats, (std::vector<std::string>{"open", "timer_start", "fault"}));
  // Guards the back() calls below against an empty log.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["t"], 10);
  EXPECT_EQ(events.back()["service"], "timer_callback");
  EXPECT_NE(events.back()["problem"].get<std::string>().find("watchdog"), std::string::npos);
#endif
}

}  // namespace
