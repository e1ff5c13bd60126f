// The zefo command end to end: the built binary on phone folders.
#include <gtest/gtest.h>

#include <fstream>

#include "host/display/png_io.h"
#include "tests/support/temp_phone.h"
#include "tests/tools/run_zefo.h"

namespace {

using zefo::test::make_drive;
using zefo::test::read_text;
using zefo::test::run_zefo;
using zefo::test::TempDir;
namespace fs = std::filesystem;

fs::path make_phone(const TempDir& dir) {
  const fs::path phone = dir.path() / "phone";
  make_drive(phone, 0);
  return phone;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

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

  const auto png = zefo::host::read_png(out / "idle.png");
  EXPECT_EQ(png.width(), 132 * 2);
  EXPECT_EQ(png.height(), 176 * 2);
  const std::string gif = read_text(out / "idle.gif");
  ASSERT_GT(gif.size(), 6u);
  EXPECT_EQ(gif.substr(0, 6), "GIF89a");
  // The long text scrolls: more than one frame (each starts with a graphic control block).
  EXPECT_GT(count(gif, std::string("\x21\xF9\x04", 3)), 1u);
}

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
  EXPECT_EQ(added.out, "0\n");

  const fs::path script = dir.path() / "show-type.zs";
  std::ofstream(script) << "# the type word appears after the reload\n"
                           "lines\n"
                           "set \"Show App type\" on\n"
                           "advance 2s\n"
                           "lines\n";
  const fs::path log = dir.path() / "log.jsonl";
  const auto result = run_zefo({"run", "--phone", phone.string(), "--now", "2026-03-05 09:00",
                                "--script", script.string(), "--log", log.string()});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto before = result.out.find(R"({"slot":0,"status":"LINE_TODAY","when":"12:00","text":"Standup","shown":true})");
  const auto change = result.out.find("Show App type = on");
  const auto after =
      result.out.find(R"({"slot":0,"status":"LINE_TODAY","when":"12:00","text":"Standup /MEET/","shown":true})");
  ASSERT_NE(before, std::string::npos) << result.out;
  ASSERT_NE(change, std::string::npos) << result.out;
  ASSERT_NE(after, std::string::npos) << result.out;
  EXPECT_LT(before, change);
  EXPECT_LT(change, after);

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
  const auto imported = run_zefo({"organizer", "--phone", phone.string(), "import",
                                  std::string(ZEFO_TOOL_TEST_DATA) + "/weekly_dst.ics", "--tz",
                                  "Europe/Berlin", "--from", "2026-03-01", "--days", "60"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_NE(imported.out.find("6 appointments, 1 instance excluded"), std::string::npos)
      << imported.out;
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
    for (std::size_t slot = 0; slot < c.slots.size(); ++slot) {
      const auto& expected = c.slots[slot];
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

TEST(ZefoErrors, WrongUsageIsStatusTwoWithTheValueNamed) {
  TempDir dir;
  const std::string phone = make_phone(dir).string();
  struct Case {
    std::vector<std::string> args;
    std::string named;
  };
  const std::vector<Case> cases = {
      {{"fly"}, "unknown command \"fly\""},
      {{"run"}, "--phone"},
      {{"run", "--phone", phone, "--for", "soon"}, "soon"},
      {{"run", "--phone", phone, "--now", "2026-02-30 10:00"}, "2026-02-30 10:00"},
      {{"run", "--phone", phone, "--family", "xyz"}, "xyz"},
      {{"run", "--phone", phone, "--cpu", "z80"}, "--cpu \"z80\" is not host or arm"},
      {{"demo", "--cpu", "z80"}, "--cpu \"z80\" is not host or arm"},
      {{"organizer", "--phone", phone, "add", "--start", "2026-03-05 10:00", "--end",
        "2026-03-05 11:00", "--type", "PARTY"},
       "PARTY"},
      {{"organizer", "--phone", phone, "import", "x.ics", "--from", "yesterday"}, "yesterday"},
      {{"config", "--phone", phone}, "subcommand"},
      {{"config", "get", "Font"}, "--phone"},
  };
  for (const Case& c : cases) {
    const auto result = run_zefo(c.args);
    EXPECT_EQ(result.status, 2) << c.args[0] << " ... " << c.args.back() << "\n" << result.err;
    EXPECT_NE(result.err.find(c.named), std::string::npos) << result.err;
  }
}

TEST(ZefoErrors, CorruptSettingsFileIsStatusOneWithTheProblemNamed) {
  TempDir dir;
  const fs::path phone = make_phone(dir);
  const fs::path file = phone / "0" / "ZBin" / "etc" / "Zefo.bcfg";
  ASSERT_EQ(run_zefo({"config", "--phone", phone.string(), "reset"}).status, 0);
  std::string bytes = read_text(file);
  ASSERT_EQ(bytes.size(), 1732u);
  ASSERT_EQ(run_zefo({"config", "check", file.string()}).status, 0);

  struct Case {
    std::size_t offset;
    char value;
    std::string named;
  };
  const std::vector<Case> cases = {
      {0x030, 3, "offset 0x030: unknown item type 3"},
      {0x17C, 7, "offset 0x17C: choice 7 of \"Show In\" is not below 3"},
      {0x05C, 9, "offset 0x05C: value 9 of \"APPs on MS\" is outside 0..5"},
      {0x0F0 + 36, 0, "offset 0x6C4: level \"Display conf\""},  // the menu no longer opens
  };
  for (const Case& c : cases) {
    std::string broken = bytes;
    broken[c.offset] = c.value;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << broken;
    const auto checked = run_zefo({"config", "check", file.string()});
    EXPECT_EQ(checked.status, 1);
    const auto shown = run_zefo({"config", "--phone", phone.string(), "get", "Font"});
    EXPECT_EQ(shown.status, 1);
    if (c.offset != 0x0F0 + 36) {
      EXPECT_NE(checked.err.find(c.named), std::string::npos) << checked.err;
      EXPECT_NE(shown.err.find(c.named), std::string::npos) << shown.err;
    } else {
      EXPECT_NE(checked.err.find("a level closes where no level is open"), std::string::npos)
          << checked.err;
    }
  }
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
  const std::vector<Case> cases = {
      {"APPs on MS", "5", 0, "5"},
      {"MAX_APP_SHOWED", "6", 1, "5"},
      {"show in", "both", 0, "Both"},
      {"CFG_SHOW_IN", "0", 0, "Lock"},
      {"Show In", "Sometimes", 1, "Lock"},
      {"Today Color", "#ff8000", 0, "255,128,0,100"},
      {"TXT_COLOR_TODAY", "1,2,3,40", 0, "1,2,3,40"},
      {"TXT_COLOR_TODAY", "1,2,300", 1, "1,2,3,40"},
      {"Text position", "4,150", 0, "4,150"},
      {"TXT_Y", "90", 0, "4,90"},
      {"Scrolling", "on", 0, "on"},
  };
  for (const Case& c : cases) {
    const auto set = run_zefo({"config", "--phone", phone, "set", c.name, c.value});
    EXPECT_EQ(set.status, c.status) << c.name << " " << c.value << "\n" << set.err;
    if (c.status != 0) {
      EXPECT_NE(set.err.find(c.value), std::string::npos) << set.err;
    }
    const auto get =
        run_zefo({"config", "--phone", phone, "get", c.name == "TXT_Y" ? "Text position" : c.name});
    EXPECT_EQ(get.out, c.shown + "\n") << c.name;
  }
  EXPECT_EQ(fs::file_size(fs::path(phone) / "0" / "ZBin" / "etc" / "Zefo.bcfg"), 1732u);
}

TEST(ZefoHelp, EveryLevelExplainsItself) {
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
  }
}

}  // namespace
