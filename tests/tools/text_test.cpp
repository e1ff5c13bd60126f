// The text helpers of the command line: moments and durations as people type
// them, UTF-8 through ICU, text made safe for a terminal, and words quoted
// for a shell that a hostile file name cannot break out of.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/support/temp_phone.h"
#include "tools/common/errors.h"
#include "tools/common/shell.h"
#include "tools/common/text.h"

namespace {

using namespace zefo::tool;

// Each case pairs an input with the exact problem text that read_moment returns. An empty problem
// means a moment is expected, so the two checks cover both the optional and the message. Spaces
// around the text are accepted, and so is a T separator with seconds. Both year bounds, 1792 and
// 2047, are accepted. Fields are checked one by one: 2024-02-29 passes, but 2026-02-29 fails on
// the day because 2026 has no leap day.
TEST(Moments, CalendarChecksAndTheProblemInWords) {
  struct Case {
    const char* text;
    const char* problem;  // "" when it is a moment
  };
  for (const Case c : {Case{"2026-03-05 09:15", ""}, Case{"2024-02-29 00:00", ""},
                       Case{" 2026-03-05 09:15 ", ""}, Case{"2026-03-05T09:15:30", ""},
                       Case{"1792-01-01 00:00", ""}, Case{"2047-12-31 23:59", ""},
                       Case{"1791-12-31 23:59", "year 1791 is not 1792..2047, the years a phone's organizer entry holds"},
                       Case{"2050-03-05 09:15", "year 2050 is not 1792..2047, the years a phone's organizer entry holds"},
                       Case{"26-03-05 09:15", "is not of the form YYYY-MM-DD HH:MM"},
                       Case{"02026-03-05 09:15", "is not of the form YYYY-MM-DD HH:MM"},
                       Case{"2026-02-29 10:00", "day 29 is not in that month"},
                       Case{"2026-13-01 10:00", "month 13 is not 1..12"},
                       Case{"2026-00-01 10:00", "month 0 is not 1..12"},
                       Case{"2026-04-31 10:00", "day 31 is not in that month"},
                       Case{"2026-03-05 24:00", "hour 24 is not 00..23"},
                       Case{"2026-03-05 10:60", "minute 60 is not 00..59"},
                       Case{"2026-03-05 10:00:61", "second 61 is not 00..59"},
                       Case{"2026-3-5 10:00", "is not of the form YYYY-MM-DD HH:MM"},
                       Case{"2026-03-05 10:00 x", "is not of the form YYYY-MM-DD HH:MM"},
                       Case{"2026-03-05", "is not of the form YYYY-MM-DD HH:MM"},
                       Case{"", "is not of the form YYYY-MM-DD HH:MM"}}) {
    const ParsedMoment parsed = read_moment(c.text);
    // `*c.problem == '\0'` is true only for the empty problem, so a moment must exist exactly when
    // no problem is expected.
    EXPECT_EQ(parsed.moment.has_value(), *c.problem == '\0') << c.text;
    EXPECT_EQ(parsed.problem, c.problem) << c.text;
  }
  // Seconds given in the text are kept in the DateTime, here 07, not dropped.
  const auto moment = read_moment("2024-02-29 23:45:07").moment;
  ASSERT_TRUE(moment);
  EXPECT_EQ(*moment, (zefo::base::DateTime{2024, 2, 29, 23, 45, 7}));
  // read_date takes a bare date and sets the time to midnight. A time after the date is refused,
  // with the date-only form named in the message.
  EXPECT_EQ(read_date("2026-03-05").moment, (zefo::base::DateTime{2026, 3, 5, 0, 0, 0}));
  EXPECT_EQ(read_date("2026-03-05 10:00").problem, "is not of the form YYYY-MM-DD");
  // parse_moment is the throwing form: given a context such as the option's name, it raises
  // UsageError where read_moment would return a problem.
  EXPECT_THROW(parse_moment("2026-02-30 10:00", "run: --now"), UsageError);
}

// add_minutes carries across hours, days, month ends and years, in both directions. 23:30 plus 45
// is 00:15 the next day. A day added to 2026-02-28 gives March 1, but in 2024 it gives February
// 29. Minus 20 from 00:10:30 on January 1 gives 23:50:30 the day before, with seconds untouched.
// 40 days from March 5 is 26 days to the end of March plus 14, so April 14.
TEST(Moments, MinutesAddedAcrossDaysMonthsAndLeapYears) {
  using zefo::base::DateTime;
  struct Case {
    DateTime from;
    int64_t minutes;
    DateTime to;
  };
  for (const Case c : {Case{{2026, 3, 5, 10, 0, 0}, 50, {2026, 3, 5, 10, 50, 0}},
                       Case{{2026, 3, 5, 23, 30, 0}, 45, {2026, 3, 6, 0, 15, 0}},
                       Case{{2024, 2, 28, 23, 0, 0}, 24 * 60, {2024, 2, 29, 23, 0, 0}},
                       Case{{2026, 2, 28, 23, 0, 0}, 24 * 60, {2026, 3, 1, 23, 0, 0}},
                       Case{{2026, 1, 1, 0, 10, 30}, -20, {2025, 12, 31, 23, 50, 30}},
                       Case{{2026, 3, 5, 0, 0, 0}, 40 * 1440, {2026, 4, 14, 0, 0, 0}}})
    EXPECT_EQ(add_minutes(c.from, c.minutes), c.to) << c.minutes;
}

TEST(Durations, UnitsSumsAndTheLongestRun) {
  // A bare number and the s unit both count seconds at 216 ticks each, so 1m30s is 90 × 216 =
  // 19440 ticks, while t gives ticks as they are.
  EXPECT_EQ(parse_duration_ticks("1m30s"), 90u * 216);
  EXPECT_EQ(parse_duration_ticks("300t"), 300u);
  EXPECT_EQ(parse_duration_ticks("90"), 90u * 216);
  EXPECT_EQ(parse_duration_ticks("3650d"), 3650ull * 24 * 3600 * 216);
  // A trailing number without a unit (1m30), an unknown unit, a sign and a unit with no number are
  // all refused with the same duration_problem text.
  for (const char* wrong : {"", "soon", "1m30", "1x", "-5s", "m"}) {
    EXPECT_FALSE(parse_duration_ticks(wrong)) << wrong;
    EXPECT_EQ(duration_problem(wrong), "is not a duration (90s, 10m, 2h, 1d, 300t, 1h30m)") << wrong;
  }
  // The limit is ten years, 3650 days. A number too big for any integer is also refused as too
  // long rather than wrapping, and 3650d1000d shows the limit applies to the sum, not to each
  // part.
  for (const char* too_long : {"100000d", "4000d", "99999999999999999999999s", "3650d1000d"}) {
    EXPECT_FALSE(parse_duration_ticks(too_long)) << too_long;
    EXPECT_EQ(duration_problem(too_long), "is longer than ten years, the longest run (e.g. 3650d)")
        << too_long;
  }
}

// Well-formed UTF-8 only: ICU refuses overlong forms, surrogates, code
// points past U+10FFFF, cut sequences and stray continuation bytes.
TEST(Utf8, MalformedInputIsRefusedWithItsByte) {
  // Well-formed input converts to UTF-16, including a code point above U+FFFF, which the u""
  // literal holds as a surrogate pair.
  EXPECT_EQ(utf8_to_utf16("A/B"), u"A/B");
  EXPECT_EQ(utf8_to_utf16("Zo\xC3\xAB \xF0\x9F\x8E\x82"), u"Zo\u00EB \U0001F382");
  struct Case {
    const char* text;
    std::size_t bad;
  };
  // `bad` is the zero-based offset of the byte that starts the broken sequence: 1 for the overlong
  // pair after 'A', 2 for the cut lead byte after "ab".
  for (const Case c : {Case{"A\xC0\xAF" "B", 1},  // overlong '/'
                       Case{"\xE0\x80\xAF", 0},   // overlong, three bytes
                       Case{"x\xED\xA0\x80", 1},  // a surrogate
                       Case{"\xF4\x90\x80\x80", 0},  // past U+10FFFF
                       Case{"ab\xC3", 2},         // cut at the end
                       Case{"\x80", 0},           // a lone continuation byte
                       Case{"ok\xFF", 2}}) {
    EXPECT_FALSE(utf8_to_utf16(c.text)) << c.text;
    EXPECT_EQ(first_bad_utf8(c.text), c.bad) << c.text;
  }
  // For text that is UTF-8 throughout, first_bad_utf8 returns an empty result, which tests false.
  EXPECT_FALSE(first_bad_utf8("Caf\xC3\xA9"));
  try {
    // The message counts bytes from 1, so the offset 1 that first_bad_utf8 reports shows as byte
    // 2. The byte follows in hex, and the option's context goes in front.
    require_utf8("A\xC0\xAF" "B", "organizer add: --text");
    FAIL() << "no error";
  } catch (const UsageError& error) {
    EXPECT_STREQ(error.what(),
                 "organizer add: --text: byte 2 (0xC0) is not UTF-8; give the text in UTF-8");
  }
}

TEST(Printable, ControlsAndBrokenBytesAreEscapedTextStays) {
  struct Case {
    std::string_view in;
    const char* out;
  };
  for (const Case c : {Case{"Caf\xC3\xA9 \xE6\x97\xA5", "Caf\xC3\xA9 \xE6\x97\xA5"},
                       Case{"a\nb\tc\rd", "a\\nb\\tc\\rd"},
                       Case{"\x1b[2J\x07", "\\x1B[2J\\x07"},
                       Case{std::string_view("nul\0x", 5), "nul\\x00x"},
                       Case{"\x7f", "\\x7F"},
                       Case{"\xC2\x9B" "31m", "\\u{009B}31m"},         // C1 CSI
                       Case{"a\xE2\x80\xAE" "cba", "a\\u{202E}cba"},  // right-to-left override
                       Case{"\xC0\xAF\xFF", "\\xC0\\xAF\\xFF"}})
    EXPECT_EQ(printable(c.in), c.out);
}

// Each hostile name, quoted, is read back by sh (and bash and zsh, where
// installed) as exactly the same bytes, as one word, without running
// anything.
TEST(ShellQuote, HostileNamesComeBackWhole) {
  zefo::test::TempDir dir;
  // The canary exists only if a quoted name lets the shell run touch, so its absence at the end
  // shows that no substitution or separator got through.
  const std::string canary = (dir.path() / "ran").string();
  const std::vector<std::string> names = {
      "plain/path-1.0",
      "",
      "with space",
      "it's",
      "''",
      "$(touch " + canary + ")",
      "`touch " + canary + "`",
      "a;touch " + canary,
      "$HOME",
      "~root",
      "=ls",
      "-n",
      "*",
      "?[a]",
      "{a,b}",
      "a\nb",
      "tab\there",
      "back\\slash",
      "\"quoted\"",
      "!event",
      "#comment",
      "%1",
      "\xff\xfe not UTF-8",
      "\x1b[31mred",
  };
  // Shells that are not installed are skipped, so the test still runs where only /bin/sh exists.
  for (const char* shell : {"/bin/sh", "/bin/bash", "/usr/bin/zsh"}) {
    if (!std::filesystem::exists(shell)) continue;
    for (const std::string& name : names) {
      const std::string quoted = shell_quote(name);
      const auto out = dir.path() / "out";
      // printf %s writes the one argument back; a second word would show.
      const std::string script = "printf '%s|' " + quoted + " > '" + out.string() + "'";
      // The whole script is quoted once more for -c, so each name passes through two layers of
      // shell_quote before it comes back.
      const std::string command = std::string(shell) + " -c " + shell_quote(script);
      ASSERT_EQ(std::system(command.c_str()), 0) << shell << " " << quoted;
      std::ifstream in(out, std::ios::binary);
      // Reading in binary keeps newlines, escapes and bytes that are not UTF-8 exactly as printf
      // wrote them.
      const std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(back, name + "|") << shell << " " << quoted;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(canary)) << "a quoted name ran a command";
  // A word of plain path characters stays unquoted, while a space makes shell_quote wrap the word
  // in single quotes.
  EXPECT_EQ(shell_quote("demo/phone"), "demo/phone");
  EXPECT_EQ(shell_quote("2026-03-05 10:00"), "'2026-03-05 10:00'");
}

}  // namespace
