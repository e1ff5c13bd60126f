// The command line and the live page give the same words for the same
// request: each case goes through `zefo` and through the page's actions, and
// the message after the front's own prefix and field name is the same.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_phone.h"
#include "tests/tools/run_zefo.h"
#include "tools/common/errors.h"
#include "tools/live/actions.h"
#include "tools/live/live_phone.h"

namespace zefo::tool::live {
namespace {

namespace fs = std::filesystem;

// One request sent both ways: the zefo arguments and a page action on a session; once the prefixes
// are taken off, the page's message and the command line's first standard-error line must hold the
// same words.
struct Case {
  std::vector<std::string> command;  // after --phone DIR
  std::string command_prefix;        // before the shared words on standard error
  std::function<void(Session&)> page;
  std::string page_prefix;
  std::string words;  // the shared words
  int status;         // on the command line; the page: 2 is 400 (UsageError), 1 is 422 (Failure)
};

// Cases without a type rely on the page taking an empty type where the command line is given 1, so
// only the field under test is wrong.
Json fields(const std::string& start, const std::string& end, const std::string& type = "") {
  return Json{{"start", start}, {"end", end}, {"text", "x"}, {"type", type}};
}

std::vector<std::string> add(const std::string& start, const std::string& end,
                             const std::string& type = "1") {
  return {"organizer", "add", "--start", start, "--end", end, "--text", "x", "--type", type};
}

TEST(Fronts, TheCommandLineAndThePageSayTheSame) {
  // Shared tail of the too-late-year message, used by the add and import cases.
  const std::string late = "year 2050 is not 1792..2047, the years a phone's organizer entry holds";
  const std::vector<Case> cases = {
      {add("2050-01-01 09:00", "2050-01-01 10:00"), "organizer add: --start",
       [](Session&) { appointment_from_json(fields("2050-01-01 09:00", "2050-01-01 10:00")); },
       "start", ": \"2050-01-01 09:00\" " + late, 2},
      {add("26-03-05 09:00", "2026-03-05 10:00"), "organizer add: --start",
       [](Session&) { appointment_from_json(fields("26-03-05 09:00", "2026-03-05 10:00")); },
       "start", ": \"26-03-05 09:00\" is not of the form YYYY-MM-DD HH:MM", 2},
      {add("2026-03-05 10:00", "2026-03-05T09:00"), "organizer add: --end",
       [](Session&) { appointment_from_json(fields("2026-03-05 10:00", "2026-03-05T09:00")); },
       "end", ": \"2026-03-05T09:00\" is before the start \"2026-03-05 10:00\"", 2},
      {add("2026-03-05 09:00", "2026-03-05 10:00", "PARTY"), "organizer add: --type",
       [](Session&) {
         appointment_from_json(fields("2026-03-05 09:00", "2026-03-05 10:00", "PARTY"));
       },
       "type", ": \"PARTY\" is not 1, 2, 4, 8, 16, 32 or REMIND, VOICE, MEET, HOLI, BIRTH, CALL", 2},
      {{"organizer", "import", "-", "--from", "2050-01-01"}, "organizer import: --from",
       [](Session& s) { import_calendar(s, {"", "UTC", "2050-01-01", 30, false}); }, "from",
       ": \"2050-01-01\" " + late, 2},
      {{"organizer", "import", "-", "--tz", "Mars/Base"}, "organizer import: --tz",
       [](Session& s) { import_calendar(s, {"", "Mars/Base", "", 30, false}); }, "tz",
       ": \"Mars/Base\" is not a time zone this system knows", 2},
      {{"organizer", "remove", "7"}, "organizer remove: ",
       [](Session& s) { remove_entry(s, 7); }, "", "entry 7 is not in use", 1},
      {{"config", "set", "APPs on MS", "9"}, "config set: ",
       [](Session& s) { change_setting(s, "APPs on MS", "9"); }, "", "", 2},
  };
  // Each case gets a fresh phone folder holding only drive 0, so no entry exists yet and entry 7
  // is not in use.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command[0] + " " + c.command[1] + " " + c.command.back());
    test::TempDir dir;
    const fs::path phone = dir.path() / "phone";
    test::make_drive(phone, 0);
    // Every command here is two words, so --phone goes after them and the rest follows.
    std::vector<std::string> args = {c.command[0], c.command[1], "--phone", phone.string()};
    args.insert(args.end(), c.command.begin() + 2, c.command.end());
    const auto command_line = test::run_zefo(args);
    EXPECT_EQ(command_line.status, c.status) << command_line.err;

    std::string page_message;
    int page_status = 0;
    {
      Session session(SessionOptions{phone, host::Family::nsg, base::DateTime{2026, 3, 2, 8, 0, 0},
                                     nullptr, Cpu::host});
      // An action that throws nothing leaves page_status 0, which matches no case; any other
      // exception type escapes and fails the test.
      try {
        c.page(session);
      } catch (const UsageError& error) {
        page_message = error.what();
        page_status = 2;
      } catch (const Failure& error) {
        page_message = error.what();
        page_status = 1;
      }
    }
    EXPECT_EQ(page_status, c.status) << page_message;
    // rfind at position 0 is a starts-with test; the empty page_prefix of the remove and config
    // cases always passes.
    ASSERT_EQ(page_message.rfind(c.page_prefix, 0), 0u) << page_message;
    // For the start case with "26-03-05 09:00", dropping "start" leaves words beginning ":
    // "26-03-05 09:00" is not of the form", and the command line's first line must read "zefo:
    // organizer add: --start" followed by those same words.
    const std::string words = page_message.substr(c.page_prefix.size());
    // With empty words, as for config set, only the agreement of the two fronts is checked, not
    // the wording.
    if (!c.words.empty()) {
      EXPECT_EQ(words.rfind(c.words, 0), 0u) << words;
    }
    // The command line adds a line pointing to --help after a usage error.
    EXPECT_EQ(command_line.err.substr(0, command_line.err.find('\n')),
              "zefo: " + c.command_prefix + words);
  }
}

}  // namespace
}  // namespace zefo::tool::live

namespace zefo::tool::live {
namespace {

// An organizer edit on the page does what the phone's organizer does: no
// settings-changed message, so no "Zefo config updated!"; a setting does.
TEST(Fronts, OrganizerEditsSendNoSettingsChangedMessage) {
  test::TempDir dir;
  const fs::path phone = dir.path() / "phone";
  test::make_drive(phone, 0);
  Session session(SessionOptions{phone, host::Family::nsg, base::DateTime{2026, 3, 2, 8, 0, 0},
                                 nullptr, Cpu::host});
  // Started before counting, so any box the start raises is in the baseline.
  session.start();
  const auto boxes = [&] { return session.phone().message_boxes.size(); };
  const std::size_t before = boxes();
  // The number add_entry returns is used by the edit and the removal, so all three act on one
  // entry.
  const int number = add_entry(session, appointment_from_json(fields("2026-03-02 09:00", "2026-03-02 10:00")));
  edit_entry(session, number, appointment_from_json(fields("2026-03-02 09:30", "2026-03-02 10:00")));
  remove_entry(session, number);
  EXPECT_EQ(boxes(), before);
  // The control: one setting change raises exactly one box, so the count does see the message when
  // it is sent.
  change_setting(session, "Show Zefo", "on");
  EXPECT_EQ(boxes(), before + 1) << "the settings-changed message is still sent for a setting";
}

}  // namespace
}  // namespace zefo::tool::live

namespace zefo::tool::live {
namespace {

// The clock's bounds: `zefo live --speed` refuses what the page's speed
// buttons would, in the same words, and the page's steps have theirs.
TEST(Fronts, TheClockSpeedsAndStepsHaveOneSetOfBounds) {
  test::TempDir dir;
  const fs::path phone = dir.path() / "phone";
  test::make_drive(phone, 0);
  // Speed 5 lies between the allowed 1 and 10, so the command is refused with usage status 2.
  const auto command_line =
      test::run_zefo({"live", "--phone", phone.string(), "--now", "2026-03-02 08:00", "--speed", "5"});
  EXPECT_EQ(command_line.status, 2) << command_line.err;
  EXPECT_EQ(command_line.err.substr(0, command_line.err.find('\n')),
            "zefo: live: --speed: 5 is not 0, 1, 10, 60 or 3600");

  LivePhone live(SessionOptions{phone, host::Family::nsg, base::DateTime{2026, 3, 2, 8, 0, 0}, nullptr, Cpu::host});
  const auto refusal = [](const std::function<void()>& work) {
    try {
      work();
    } catch (const UsageError& error) {
      return std::string(error.what());
    }
    return std::string("(accepted)");
  };
  // The page's message lacks the command line's "live: --" but the words after "speed" are the
  // same.
  EXPECT_EQ(refusal([&] { live.set_speed(5); }), "speed: 5 is not 0, 1, 10, 60 or 3600");
  EXPECT_EQ(refusal([&] { live.set_speed(3600); }), "(accepted)");
  EXPECT_EQ(live.state().speed, 3600);
  // Back at speed 0 before the tick count is read, so the clock's own running cannot add to the
  // step.
  live.set_speed(0);
  // A week is 7 × 86400 = 604800 s, the last step accepted; 604801 is the first refused.
  EXPECT_EQ(refusal([&] { live.step(0); }), "step: 0 s is not in 1..604800 s (a week at most)");
  EXPECT_EQ(refusal([&] { live.step(604801); }), "step: 604801 s is not in 1..604800 s (a week at most)");
  const uint64_t ticks = live.state().ticks;
  // step(1) returns 1 and moves the clock by exactly ticks_per_second ticks.
  EXPECT_EQ(live.step(1), 1u);
  EXPECT_EQ(live.state().ticks, ticks + host::ticks_per_second);
}

}  // namespace
}  // namespace zefo::tool::live
