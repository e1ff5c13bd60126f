// Scenario scripts: what each line becomes, and wrong lines named by number.
#include <gtest/gtest.h>

#include "tools/scenario/script.h"

namespace {

using zefo::tool::scenario::Op;
using zefo::tool::scenario::parse_script;
using zefo::tool::scenario::ScriptError;

TEST(ScenarioScript, ReadsCommandsWithQuotesCommentsAndUnits) {
  const auto commands = parse_script(
      "# a comment line\n"
      "now \"2026-03-05 09:00\"\n"
      "\n"
      "advance 1m30s   # ninety seconds\n"
      "message 0xDEAF \"0:\\\\ZBin\\\\etc\\\\Zefo.bcfg\"\n"
      "set \"Show In\" Both\n"
      "add \"2026-03-05 10:00\" \"2026-03-05 11:00\" \"Team lunch\" meet\n"
      "gif out.gif 10s 2\n"
      "LINES\n");
  // Nine lines give seven commands; LINES in capitals is read as lines.
  ASSERT_EQ(commands.size(), 7u);
  EXPECT_EQ(commands[0].op, Op::now);
  EXPECT_EQ(commands[0].line, 2);
  EXPECT_EQ(commands[0].moment.hour, 9);
  // A duration becomes 216 ticks per second of it: 1m30s is 90 * 216, and the gif's 10s below is
  // 10 * 216.
  EXPECT_EQ(commands[1].ticks, 90u * 216u);
  EXPECT_EQ(commands[1].line, 4);
  EXPECT_EQ(commands[2].number, 0xDEAF);
  // The script text holds doubled backslashes inside quotes, and each pair is read as one
  // backslash.
  EXPECT_EQ(commands[2].words[1], "0:\\ZBin\\etc\\Zefo.bcfg");
  // Quotes keep a space inside one word, and an unquoted word stays as written.
  EXPECT_EQ(commands[3].words, (std::vector<std::string>{"Show In", "Both"}));
  EXPECT_EQ(commands[4].words[2], "Team lunch");
  EXPECT_EQ(commands[4].number, 4);
  EXPECT_EQ(commands[5].ticks, 10u * 216u);
  EXPECT_EQ(commands[5].number, 2);
  EXPECT_EQ(commands[6].op, Op::lines);
}

TEST(ScenarioScript, AWrongLineIsNamedByItsNumber) {
  struct Case {
    const char* script;
    int line;
    const char* named;
  };
  const Case cases[] = {
      {"lines\nfly away\n", 2, "unknown command \"fly\""},
      {"advance soon\n", 1, "\"soon\" is not a duration"},
      {"\n\nnow \"2026-02-30 10:00\"\n", 3, "2026-02-30 10:00"},
      {"set \"Show In\n", 1, "quote is not closed"},
      {"lock now\n", 1, "expected: lock"},
      {"reload settings\n", 1, "expected: reload"},
      {"add \"2026-03-05 11:00\" \"2026-03-05 10:00\" x\n", 1, "the end is before the start"},
      {"remove 5000\n", 1, "\"5000\" is not an entry number"},
      {"png a.png 17\n", 1, "scale \"17\""},
      {"message DEAF\n", 1, "\"DEAF\" is not a number"},
  };
  // Each error must carry its line number twice: from line() and as "line N: " inside its message.
  for (const Case& c : cases) {
    try {
      parse_script(c.script);
      ADD_FAILURE() << "accepted: " << c.script;
    } catch (const ScriptError& error) {
      EXPECT_EQ(error.line(), c.line) << c.script;
      EXPECT_NE(std::string(error.what()).find("line " + std::to_string(c.line) + ": "), std::string::npos);
      EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos) << error.what();
    }
  }
}

}  // namespace
