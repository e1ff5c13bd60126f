// The conventions every zefo command keeps: one table of exit statuses, the
// default phone, read-only commands that never write, messages a person can
// act on, and terminals that take no escape codes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "tests/support/temp_phone.h"
#include "tests/tools/run_zefo.h"

extern char** environ;

namespace {

using zefo::test::make_drive;
using zefo::test::run_zefo;
using zefo::test::TempDir;
namespace fs = std::filesystem;

const char* const calendar =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nBEGIN:VEVENT\r\nUID:a@t\r\n"
    "DTSTART:20260305T090000Z\r\nDTEND:20260305T100000Z\r\nSUMMARY:Standup\r\nEND:VEVENT\r\n"
    "END:VCALENDAR\r\n";

// Every file and folder beneath `root` with its size and time: what a
// command that only reads must leave as it was.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> snapshot(const fs::path& root) {
  std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> seen;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const auto size = entry.is_regular_file() ? entry.file_size() : 0;
    seen[entry.path().string()] = {size, entry.last_write_time()};
  }
  return seen;
}

// Each command: a case that works (0), one whose work fails (1) and one with
// a wrong command line (2), as the table in --help says.
TEST(ZefoExitStatus, EveryCommandFollowsTheTable) {
  TempDir dir;
  const fs::path phone = dir.path() / "phone";
  make_drive(phone, 0);
  const std::string p = phone.string();
  const std::string not_a_folder = (dir.path() / "plain-file").string();
  std::ofstream(not_a_folder) << "x";
  const std::string missing = (dir.path() / "missing").string();
  const std::string ics = (dir.path() / "cal.ics").string();
  std::ofstream(ics) << calendar;
  const std::string settings = (phone / "0" / "ZBin" / "etc" / "Zefo.bcfg").string();
  fs::create_directories(dir.path() / "taken" / "phone");
  const std::string demo_out = (dir.path() / "demo").string();
  const std::string taken = (dir.path() / "taken").string();

  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // In order: later cases use what earlier ones made.
  const std::vector<Case> cases = {
      {{"demo", "--out", demo_out, "--now", "2026-03-05 10:00", "--scale", "1"}, 0},
      {{"demo", "--out", taken}, 1},
      {{"demo", "--scale", "0"}, 2},
      {{"run", "--phone", p, "--now", "2026-03-05 10:00", "--for", "2s"}, 0},
      {{"run", "--phone", p, "--script", missing}, 1},
      {{"run", "--phone", p, "--for", "soon"}, 2},
      {{"organizer", "--phone", p, "add", "--start", "2026-03-05 12:00", "--end",
        "2026-03-05 13:00", "--text", "Lunch"}, 0},
      {{"organizer", "--phone", not_a_folder, "add", "--start", "2026-03-05 12:00", "--end",
        "2026-03-05 13:00"}, 1},
      {{"organizer", "--phone", p, "add", "--start", "2026-03-05 12:00", "--end",
        "2026-03-05 13:00", "--type", "PARTY"}, 2},
      {{"organizer", "--phone", p, "list"}, 0},
      {{"organizer", "--phone", missing, "list"}, 1},
      {{"organizer", "--phone", p, "list", "extra"}, 2},
      {{"organizer", "--phone", p, "remove", "0"}, 0},
      {{"organizer", "--phone", p, "remove", "7"}, 1},
      {{"organizer", "--phone", p, "remove", "x"}, 2},
      {{"organizer", "--phone", p, "import", ics, "--tz", "UTC", "--from", "2026-03-01"}, 0},
      {{"organizer", "--phone", p, "import", missing, "--tz", "UTC"}, 1},
      {{"organizer", "--phone", p, "import", ics, "--days", "0"}, 2},
      {{"config", "--phone", p, "set", "Show Zefo", "on"}, 0},
      {{"config", "--phone", not_a_folder, "set", "Show Zefo", "on"}, 1},
      {{"config", "--phone", p, "set", "Font", "99"}, 2},
      {{"config", "--phone", p, "get", "Show Zefo"}, 0},
      {{"config", "--phone", missing, "get", "Show Zefo"}, 1},
      {{"config", "--phone", p, "get", "Show Nothing"}, 2},
      {{"config", "--phone", p, "show"}, 0},
      {{"config", "--phone", missing, "show"}, 1},
      {{"config", "--phone", p, "show", "--jsn"}, 2},
      {{"config", "check", settings}, 0},
      {{"config", "check", p}, 1},
      {{"config", "check"}, 2},
      {{"config", "--phone", p, "reset"}, 0},
      {{"config", "--phone", not_a_folder, "reset"}, 1},
      {{"config", "--phone", p, "reset", "now"}, 2},
      {{"help", "run"}, 0},
      {{"help", "fly"}, 2},
      {{"version"}, 0},
      {{"version", "2"}, 2},
  };
  for (const Case& c : cases) {
    const auto result = run_zefo(c.args);
    std::string shown;
    for (const auto& word : c.args) shown += word + " ";
    EXPECT_EQ(result.status, c.status) << shown << "\n" << result.err;
    if (c.status != 0) {
      EXPECT_EQ(result.err.rfind("zefo: ", 0), 0u) << shown << result.err;
      // The parser's and the library's own words never reach the user.
      for (const char* foreign : {"basic_", "filesystem error", "std::", "what()", "[Option"})
        EXPECT_EQ(result.err.find(foreign), std::string::npos) << shown << result.err;
    }
  }
}

// Spawns zefo with standard output on `out_fd` and returns its pid.
pid_t spawn_zefo(const std::vector<std::string>& args, int out_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> words{ZEFO_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn(&pid, ZEFO_BINARY, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Ctrl-C ends a long run as the shell's 130 (killed by SIGINT); a closed
// pipe ends it as 141 (SIGPIPE), with no message.
TEST(ZefoExitStatus, InterruptedAndClosedPipe) {
  TempDir dir;
  const int null_fd = ::open("/dev/null", O_WRONLY);
  const pid_t running = spawn_zefo({"run", "--phone", (dir.path() / "phone").string(), "--now",
                                    "2026-03-05 10:00", "--for", "3650d"},
                                   null_fd);
  ASSERT_GT(running, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ::kill(running, SIGINT);
  int status = 0;
  ::waitpid(running, &status, 0);
  const bool interrupted = (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) ||
                           (WIFEXITED(status) && WEXITSTATUS(status) == 130);
  EXPECT_TRUE(interrupted) << status;

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::close(pipe_fds[0]);  // nobody reads: the first write meets a closed pipe
  const pid_t writer = spawn_zefo({"help"}, pipe_fds[1]);
  ::close(pipe_fds[1]);
  ::waitpid(writer, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
  ::close(null_fd);
}

// Without --phone: ZEFO_PHONE, else $XDG_DATA_HOME/zefo/phone, else
// ~/.local/share/zefo/phone; made by the first command that writes and said
// once, with the word that it is the default.
TEST(ZefoDefaultPhone, XdgDataHomeThenHomeAndZefoPhoneOverrides) {
  TempDir dir;
  const fs::path home = dir.path() / "home";
  fs::create_directories(home);
  const std::string home_env = "HOME=" + home.string();
  const std::vector<std::string> add = {"organizer", "add", "--start", "2026-03-05 12:00",
                                        "--end", "2026-03-05 13:00", "--text", "Standup"};

  const fs::path under_home = home / ".local" / "share" / "zefo" / "phone";
  const auto first = run_zefo(add, "", {home_env});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "zefo: made a new phone in " + under_home.string() +
                           " (drives 0: and 4:); it is the default phone: --phone DIR or "
                           "ZEFO_PHONE choose another\n");
  EXPECT_TRUE(fs::is_directory(under_home / "0" / "ZBin" / "etc"));
  const auto again = run_zefo({"organizer", "list"}, "", {home_env});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("Standup"), std::string::npos);
  EXPECT_EQ(again.err, "") << "an existing default phone is not announced";

  const fs::path data = dir.path() / "data";
  const auto xdg = run_zefo(add, "", {home_env, "XDG_DATA_HOME=" + data.string()});
  EXPECT_EQ(xdg.status, 0) << xdg.err;
  EXPECT_TRUE(fs::is_directory(data / "zefo" / "phone" / "0"));
  // A relative XDG_DATA_HOME is invalid by the XDG rules: ignored.
  const auto relative = run_zefo({"organizer", "list"}, "", {home_env, "XDG_DATA_HOME=data"});
  EXPECT_EQ(relative.status, 0) << relative.err;
  EXPECT_NE(relative.out.find("Standup"), std::string::npos);

  const fs::path chosen = dir.path() / "chosen";
  const auto by_env = run_zefo(add, "", {home_env, "ZEFO_PHONE=" + chosen.string()});
  EXPECT_EQ(by_env.status, 0) << by_env.err;
  EXPECT_EQ(by_env.err, "zefo: made a new phone in " + chosen.string() + " (drives 0: and 4:)\n");
  // --phone wins over ZEFO_PHONE.
  const fs::path given = dir.path() / "given";
  const auto by_option = run_zefo({"config", "--phone", given.string(), "reset"}, "",
                                  {home_env, "ZEFO_PHONE=" + chosen.string()});
  EXPECT_EQ(by_option.status, 0) << by_option.err;
  EXPECT_TRUE(fs::exists(given / "0" / "ZBin" / "etc" / "Zefo.bcfg"));
  EXPECT_FALSE(fs::exists(chosen / "0" / "ZBin" / "etc" / "Zefo.bcfg"));

  // A default phone that is not made yet: reading says how to make it.
  const auto unmade = run_zefo({"config", "show"}, "", {"HOME=" + (dir.path() / "nobody").string()});
  EXPECT_EQ(unmade.status, 1);
  EXPECT_NE(unmade.err.find("the default phone is not made yet"), std::string::npos) << unmade.err;
  EXPECT_FALSE(fs::exists(dir.path() / "nobody"));
}

// list, import --dry-run, config show/get/check write nothing: not on a phone
// with a store, not on one without (made before any store), whatever the
// file permissions (these tests may run as root, where they do not bind).
TEST(ZefoReadOnly, CommandsThatReadLeaveThePhoneAsItWas) {
  TempDir dir;
  const fs::path bare = dir.path() / "bare";
  fs::create_directories(bare / "0");
  fs::create_directories(bare / "4");
  const fs::path full = dir.path() / "full";
  ASSERT_EQ(run_zefo({"organizer", "--phone", full.string(), "add", "--start", "2026-03-05 12:00",
                      "--end", "2026-03-05 13:00", "--text", "Standup"})
                .status,
            0);
  ASSERT_EQ(run_zefo({"config", "--phone", full.string(), "reset"}).status, 0);
  const std::string ics = (dir.path() / "cal.ics").string();
  std::ofstream(ics) << calendar;
  for (const fs::path& phone : {bare, full}) {
    const auto before = snapshot(phone);
    fs::permissions(phone, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const std::string p = phone.string();
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"organizer", "--phone", p, "list"},
             {"organizer", "--phone", p, "list", "--json"},
             {"organizer", "--phone", p, "import", ics, "--dry-run", "--tz", "UTC", "--from",
              "2026-03-01"},
             {"config", "--phone", p, "show"},
             {"config", "--phone", p, "show", "--json"},
             {"config", "--phone", p, "get", "Show Zefo"}}) {
      const auto result = run_zefo(args);
      EXPECT_EQ(result.status, 0) << p << " " << args[3] << "\n" << result.err;
    }
    fs::permissions(phone, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(snapshot(phone), before) << phone;
  }
  EXPECT_EQ(run_zefo({"organizer", "--phone", bare.string(), "list"}).out, "")
      << "a phone without a store has no entries";
}

// A folder where a file belongs, and a script with control bytes: the path
// named, the bytes escaped, no library text.
TEST(ZefoMessages, FoldersAndControlBytesAreNamedPlainly) {
  TempDir dir;
  const std::string phone = (dir.path() / "phone").string();
  const std::string folder = dir.path().string();
  const auto script = run_zefo({"run", "--phone", phone, "--script", folder});
  EXPECT_EQ(script.status, 1);
  EXPECT_EQ(script.err, "zefo: " + folder + ": is a folder; give a scenario script (docs/scenarios.md)\n");
  const auto check = run_zefo({"config", "check", folder});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.err, "zefo: " + folder + ": is a folder; give a settings file (Zefo.bcfg)\n");

  const fs::path hostile = dir.path() / "hostile.zs";
  std::ofstream(hostile, std::ios::binary) << "lines\n\x1b]0;owned\x07\x1b[2J\xff\xfe\n";
  const auto escaped = run_zefo({"run", "--phone", phone, "--script", hostile.string()});
  EXPECT_EQ(escaped.status, 1);
  EXPECT_EQ(escaped.err.find('\x1b'), std::string::npos) << escaped.err;
  EXPECT_EQ(escaped.err.find('\x07'), std::string::npos) << escaped.err;
  EXPECT_NE(escaped.err.find("line 2: unknown command \"\\x1B]0;owned\\x07\\x1B[2J\\xFF\\xFE\""),
            std::string::npos)
      << escaped.err;
}

// TERM=dumb: no colour and no escape codes, the preview left out with the
// reason; --color=always still wins.
TEST(ZefoTerminal, DumbTerminalGetsNoEscapeCodes) {
  TempDir dir;
  const std::string phone = (dir.path() / "phone").string();
  const std::vector<std::string> run = {"run",  "--phone", phone, "--now", "2026-03-05 09:00",
                                        "--for", "1s",     "--preview"};
  const auto dumb = run_zefo(run, "", {"TERM=dumb"});
  EXPECT_EQ(dumb.status, 0) << dumb.err;
  EXPECT_EQ(dumb.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(dumb.err.find('\x1b'), std::string::npos);
  EXPECT_NE(dumb.err.find("--preview left out: it is drawn in colour, and colour is off (TERM=dumb)"),
            std::string::npos)
      << dumb.err;
  const auto bad = run_zefo({"run", "--phone", phone, "--scale", "0"}, "", {"TERM=dumb"});
  EXPECT_EQ(bad.err.find('\x1b'), std::string::npos);
  auto forced = run;
  forced.insert(forced.begin(), "--color=always");
  const auto always = run_zefo(forced, "", {"TERM=dumb"});
  EXPECT_NE(always.out.find('\x1b'), std::string::npos);
}

}  // namespace
