// The command line as people expect it of a Unix tool: mistakes named with
// the nearest word, one clear line for each kind of mistake (status 2),
// outputs that cannot clash, notes that --quiet silences, a preview that
// keeps out of pipes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/support/temp_phone.h"
#include "tests/tools/run_zefo.h"

// environ is handed to posix_spawn so the child runs with the test's own environment.
extern char** environ;

namespace {

using zefo::test::run_zefo;
using zefo::test::TempDir;
namespace fs = std::filesystem;

// Each case must exit with status 2, and the first line of standard error must equal the message
// in full. A near miss of a known word adds a did-you-mean; a word close to nothing, such as
// --bogus, gets none.
TEST(ZefoMistakes, NamedWithTheNearestWordAndStatusTwo) {
  TempDir dir;
  const std::string p = (dir.path() / "phone").string();
  const std::string out = (dir.path() / "out").string();
  struct Case {
    std::vector<std::string> args;
    std::string message;  // the whole first line of standard error
  };
  // --color and --colour are one option, so giving both counts as giving one twice. `dir +
  // "/./out"` names the same file as out, and the message shows out, so the two outputs are
  // compared as paths, not as strings.
  const std::vector<Case> cases = {
      {{"ogranizer", "list"},
       "zefo: unknown command \"ogranizer\" (commands: demo, run, organizer, config, live, help, "
       "version); did you mean \"organizer\"?"},
      {{"organizer", "lsit"},
       "zefo: organizer: unknown action \"lsit\" (add, list, remove, import); did you mean "
       "\"list\"?"},
      {{"run", "--phnoe", "X"}, "zefo: run: unknown option --phnoe; did you mean --phone?"},
      {{"run", "--phone", p, "--bogus"}, "zefo: run: unknown option --bogus"},
      {{"organizer", "--phone", p, "add", "--start", "2026-03-05 12:00", "--end",
        "2026-03-05 13:00", "--text", "a", "--text", "b"},
       "zefo: organizer add: --text is given twice; it takes one value"},
      {{"--color", "never", "--colour", "always", "version"},
       "zefo: --colour is given twice (as --color); it takes one value"},
      {{"help", "organizer", "ad"},
       "zefo: help: organizer has no action \"ad\" (add, list, remove, import); did you mean "
       "\"add\"?"},
      {{"config", "--phone", p, "set", "", "1"}, "zefo: config set: NAME: the setting's name is empty"},
      {{"run", "--phone", p, "--png", ""}, "zefo: run: --png: the file name is empty"},
      {{"run", "--phone", p, "--log", ""}, "zefo: run: --log: the file name is empty"},
      {{"run", "--phone", p, "--png", out, "--gif", out},
       "zefo: run: --png and --gif both name " + out + "; give each its own file"},
      {{"run", "--phone", p, "--log", out, "--script", dir.path().string() + "/./out"},
       "zefo: run: --log and --script both name " + out + "; give each its own file"},
      {{"run", "--phone", p, "--color", "bogus"},
       "zefo: --color: \"bogus\" is not auto, always or never"},
  };
  for (const Case& c : cases) {
    const auto result = run_zefo(c.args);
    std::string shown;
    // The arguments are joined only to label a failing case.
    for (const auto& word : c.args) shown += word + " ";
    EXPECT_EQ(result.status, 2) << shown << "\n" << result.err;
    // With no newline in err, find returns npos and substr takes the whole text.
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.message) << shown;
  }
  // No case may make the phone or write an output before it is refused.
  EXPECT_FALSE(fs::exists(p)) << "a wrong command line made the phone";
  EXPECT_FALSE(fs::exists(out)) << "a wrong command line wrote an output";
}

// Every word help lists, help takes; --color and --quiet work after the
// command as before it; --version says whose it is and under what licence.
TEST(ZefoHelp, EveryWordWidthVersionAndOptionsAfterTheCommand) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"help", "help"}, {"help", "version"}, {"help", "organizer", "import"}}) {
    const auto result = run_zefo(args);
    EXPECT_EQ(result.status, 0) << args[1] << "\n" << result.err;
    EXPECT_NE(result.out.find("Usage: zefo " + args[1]), std::string::npos) << result.out;
  }
  // Not a terminal: help fits 80 columns.
  const auto help = run_zefo({"run", "--help"});
  std::size_t widest = 0;
  // The loop measures the longest line of the help. A last line without a trailing newline is
  // counted up to the end of the text.
  for (std::size_t at = 0, end; at < help.out.size(); at = end + 1) {
    end = help.out.find('\n', at);
    if (end == std::string::npos) end = help.out.size();
    widest = std::max(widest, end - at);
  }
  EXPECT_LE(widest, 80u) << help.out;
  // The lower bound checks that wrapping fills the lines rather than breaking them early.
  EXPECT_GT(widest, 60u) << "the lines are filled, not cut short";

  const auto version = run_zefo({"--version"});
  // rfind with position 0 can match only at the start, so this is a starts-with check.
  EXPECT_EQ(version.out.rfind("zefo ", 0), 0u);
  EXPECT_NE(version.out.find("\nCopyright (c) "), std::string::npos) << version.out;
  EXPECT_NE(version.out.find("\nLicence MIT"), std::string::npos) << version.out;

  TempDir dir;
  const std::string p = (dir.path() / "phone").string();
  // The phone does not exist yet, so both runs would otherwise print notes. With --quiet standard
  // error must be empty. Without it, the note says why the preview was skipped: colour is off.
  const auto quiet = run_zefo({"run", "--phone", p, "--now", "2026-03-05 09:00", "--for", "1s",
                               "--color", "never", "--quiet", "--preview"});
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "") << "--quiet leaves out the new phone, the hint and the preview note";
  const auto noted = run_zefo({"run", "--phone", p, "--now", "2026-03-05 09:00", "--for", "1s",
                               "--color", "never", "--preview"});
  EXPECT_NE(noted.err.find("--preview left out: it is drawn in colour, and colour is off "
                           "(--color=never)"),
            std::string::npos)
      << noted.err;
}

// The preview only where a person sees it: not into a pipe unless forced,
// and beside --lines on standard error, so that the JSON pipes clean.
TEST(ZefoOutputs, PreviewKeepsOutOfPipes) {
  TempDir dir;
  const std::vector<std::string> run = {"run", "--phone", (dir.path() / "phone").string(), "--now",
                                        "2026-03-05 09:00", "--for", "1s", "--lines", "--preview"};
  // run_zefo captures the output through pipes, not a terminal. So even with a colour TERM the
  // preview is skipped, nothing on standard output holds an escape, and the note names
  // --color=always as the override.
  const auto piped = run_zefo(run, "", {"TERM=xterm-256color"});
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out.find('\x1b'), std::string::npos);
  EXPECT_NE(piped.err.find("--preview left out: standard error is no terminal (--color=always "
                           "draws it anyway)"),
            std::string::npos)
      << piped.err;
  auto forced = run;
  // Forcing colour before the command draws the preview on standard error, while standard output
  // still begins with the first JSON line.
  forced.insert(forced.begin(), "--color=always");
  const auto always = run_zefo(forced, "", {"TERM=xterm-256color"});
  EXPECT_EQ(always.out.find('\x1b'), std::string::npos) << "the JSON lines stay clean";
  EXPECT_EQ(always.out.rfind("{\"slot\":0", 0), 0u) << always.out.substr(0, 200);
  EXPECT_NE(always.err.find('\x1b'), std::string::npos) << "the preview went to standard error";
}

// A long run with --gif and --log says what it will write before it starts;
// SIGTERM ends it with the half-written animation removed.
TEST(ZefoOutputs, LongRunAnnouncesItsSizeAndSigtermLeavesNoPart) {
  TempDir dir;
  int err_pipe[2];
  ASSERT_EQ(::pipe(err_pipe), 0);
  // In the child, standard output goes to /dev/null and standard error to the pipe's write end.
  // The child closes its copy of the read end, so only the parent reads.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
  const fs::path gif = dir.path() / "year.gif";
  std::vector<std::string> words{ZEFO_BINARY, "run", "--phone", (dir.path() / "phone").string(),
                                 "--now", "2026-03-05 09:00", "--for", "365d", "--gif",
                                 gif.string(), "--log", (dir.path() / "year.log").string()};
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, ZEFO_BINARY, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(err_pipe[1]);

  // Read until the announcement (it comes before the run starts).
  std::string err;
  char buffer[4096];
  // The parent has closed its write end, so read returns 0 once the child exits, and the loop ends
  // even if the announcement never comes.
  while (err.find("Ctrl-C stops it)\n") == std::string::npos) {
    const ssize_t n = ::read(err_pipe[0], buffer, sizeof buffer);
    if (n <= 0) break;
    err.append(buffer, static_cast<std::size_t>(n));
  }
  // Before the run starts, a 365-day run states a size range for both the GIF and the log.
  EXPECT_NE(err.find("zefo: run: --for 365d will write --gif " + gif.string() + " 730 MB to 26 GB"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("--log " + (dir.path() / "year.log").string() + " 2.7 GB to 131 GB"),
            std::string::npos)
      << "a year of log is gigabytes: " << err;
  // The animation's temporary file is there while the run goes on.
  const auto part_exists = [&] {
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().extension() == ".part") return true;
    return false;
  };
  // Polls up to 100 times, 20 ms apart (about two seconds), for the .part file that the animation
  // writes into.
  for (int i = 0; i < 100 && !part_exists(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(part_exists());
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(err_pipe[0]);
  // The child must have died of SIGTERM itself. After that, neither the .part file nor the final
  // GIF may remain.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_FALSE(part_exists()) << "SIGTERM left the animation's .part behind";
  EXPECT_FALSE(fs::exists(gif));
}

}  // namespace
