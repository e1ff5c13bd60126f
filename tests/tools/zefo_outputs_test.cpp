// What the zefo command writes: every output checked, an earlier file never
// lost to a failed run, text from a phone escaped before it reaches a
// terminal, a damaged store named, and a second writer turned away.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host/organizer/format.h"
#include "tests/support/temp_phone.h"
#include "tests/tools/run_zefo.h"
#include "tools/common/phone_folder.h"

namespace {

namespace fs = std::filesystem;
using zefo::test::make_drive;
using zefo::test::quoted;
using zefo::test::read_text;
using zefo::test::run_zefo;
using zefo::test::TempDir;

// Builds a phone folder inside `dir` with drive 0 made by make_drive, so it goes away when `dir`
// does.
fs::path make_phone(const TempDir& dir) {
  const fs::path phone = dir.path() / "phone";
  make_drive(phone, 0);
  return phone;
}

// The command with its standard output sent to `out` (a device such as
// /dev/full); returns the status, the error text in `err`.
int run_to(const std::vector<std::string>& args, const std::string& out, std::string& err) {
  // A fresh TempDir per call holds the error file and serves as HOME, so no command here can make
  // or read a default phone under the real home.
  TempDir dir;
  std::string command = "HOME=" + quoted(dir.path().string()) + " " + quoted(ZEFO_BINARY);
  // Appended piece by piece: g++ 12 at -O3 warns wrongly about "literal" + string.
  for (const auto& arg : args) {
    command += ' ';
    // Each word is quoted for the shell, so an argument such as "2026-03-05 09:00" stays one
    // argument.
    command += quoted(arg);
  }
  command += " >";
  command += quoted(out);
  command += " 2>";
  command += quoted((dir.path() / "err").string());
  // std::system goes through the shell and returns a wait status, not the exit code itself.
  const int raw = std::system(command.c_str());
  // Read before `dir` is destroyed at return, which removes the error file.
  err = read_text(dir.path() / "err");
  // A run ended by a signal gives -1, so it can never pass as the expected status 1.
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// /dev/full opens but fails every write with "No space left on device"; each case must end with
// status 1 and name the stream that failed.
TEST(ZefoOutputs, AFullDiskIsAFailureWithItsReason) {
  TempDir dir;
  const fs::path phone = make_phone(dir);
  // The entry gives list a row to write, so its output is not empty.
  ASSERT_EQ(run_zefo({"organizer", "add", "--phone", phone.string(), "--start", "2026-03-05 09:00",
                      "--end", "2026-03-05 10:00", "--text", "Standup"})
                .status,
            0);
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string expected;
  };
  // In the third case standard output goes to /dev/null, so the only failing write is the one to
  // the log.
  const std::vector<Case> cases = {
      {{"organizer", "list", "--phone", phone.string()}, "/dev/full",
       "standard output: write failed: No space left on device"},
      {{"config", "show", "--phone", phone.string()}, "/dev/full",
       "standard output: write failed: No space left on device"},
      {{"run", "--phone", phone.string(), "--now", "2026-03-05 08:00", "--for", "2s", "--log",
        "/dev/full"},
       "/dev/null", "/dev/full: write failed: No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::string err;
    EXPECT_EQ(run_to(c.args, c.out, err), 1) << err;
    EXPECT_NE(err.find(c.expected), std::string::npos) << err;
  }
}

TEST(ZefoOutputs, AFailedRunKeepsTheEarlierPicturesAndLeavesNoPart) {
  TempDir dir;
  const fs::path phone = make_phone(dir);
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  // Each file starts with its own known text, for example "earlier run.gif", so any overwrite
  // shows.
  for (const char* name : {"screen.png", "run.gif", "run.log"})
    std::ofstream(out / name) << "earlier " << name;
  const fs::path script = dir.path() / "fails.txt";
  // The first step succeeds and the second fails, so the outputs have already been started when
  // the run fails.
  std::ofstream(script) << "advance 3s\nremove 7\n";  // entry 7 is not in use: fails mid-run
  const auto result = run_zefo({"run", "--phone", phone.string(), "--script", script.string(),
                                "--png", (out / "screen.png").string(), "--gif",
                                (out / "run.gif").string(), "--log", (out / "run.log").string()});
  EXPECT_EQ(result.status, 1) << result.err;
  for (const char* name : {"screen.png", "run.gif", "run.log"})
    EXPECT_EQ(read_text(out / name), std::string("earlier ") + name);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(out)) names.push_back(entry.path().filename());
  // Exactly the three earlier files must remain, so any extra name is a partial or temporary
  // output.
  EXPECT_EQ(names.size(), 3u) << "a temporary file was left behind";
}

TEST(ZefoOutputs, TextFromTheStoreIsEscapedAndTheTableKeepsItsColumns) {
  TempDir dir;
  const fs::path phone = make_phone(dir);
  // The text holds a real tab, an escape sequence and, in the place, a newline: all three must
  // come out escaped.
  ASSERT_EQ(run_zefo({"organizer", "add", "--phone", phone.string(), "--start", "2026-03-05 09:00",
                      "--end", "2026-03-05 10:00", "--text", "a\tb\x1b[31mred", "--place",
                      "line\nbreak"})
                .status,
            0);
  const auto listed = run_zefo({"organizer", "list", "--phone", phone.string()});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out.find('\x1b'), std::string::npos) << listed.out;
  // Six tabs on one line means seven columns; the tab inside the text becomes the two characters
  // \t and adds no column.
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\t'), 6) << listed.out;
  // The newline in the place is escaped too, so the row stays one line ending in its only newline.
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 1) << listed.out;
  EXPECT_NE(listed.out.find("a\\tb\\x1B[31mred\tline\\nbreak"), std::string::npos) << listed.out;
}

TEST(ZefoOutputs, ADamagedIndexIsNamedByListAsByAdd) {
  TempDir dir;
  const fs::path phone = make_phone(dir);
  // index_file gives the index path inside the phone; its folder is made so the junk text can be
  // written there.
  const fs::path index = zefo::host::organizer::index_file(phone);
  fs::create_directories(index.parent_path());
  std::ofstream(index) << "not an index";
  const auto added = run_zefo({"organizer", "add", "--phone", phone.string(), "--start",
                               "2026-03-05 09:00", "--end", "2026-03-05 10:00"});
  const auto listed = run_zefo({"organizer", "list", "--phone", phone.string()});
  EXPECT_EQ(added.status, 1) << added.err;
  EXPECT_EQ(listed.status, 1) << listed.err;
  EXPECT_NE(listed.err.find("is not an organizer index"), std::string::npos) << listed.err;
  // Both commands must fail with the same text, so list reports the damage in the same words as
  // add.
  EXPECT_EQ(listed.err, added.err);
}

TEST(ZefoOutputs, ASecondWriterWaitsThenNamesTheOne) {
  TempDir dir;
  const fs::path phone = make_phone(dir);
  // The test process holds the lock itself, so the message must name this test's own pid.
  const zefo::tool::PhoneLock held(phone);
  const std::string expected =
      "another zefo is writing this phone (pid " + std::to_string(::getpid()) + ")";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"organizer", "add", "--phone", phone.string(), "--start",
                                 "2026-03-05 09:00", "--end", "2026-03-05 10:00"},
        std::vector<std::string>{"config", "set", "--phone", phone.string(), "Show Zefo", "on"}}) {
    SCOPED_TRACE(args[0]);
    // ZEFO_LOCK_WAIT=0.1 shortens how long each writer waits before giving up.
    const auto result = run_zefo(args, "", {"ZEFO_LOCK_WAIT=0.1"});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.err.find(expected), std::string::npos) << result.err;
  }
  // list still succeeds while the lock is held, so reading does not wait for the lock.
  EXPECT_EQ(run_zefo({"organizer", "list", "--phone", phone.string()}).status, 0)
      << "a reader waited for the lock";
}

}  // namespace
