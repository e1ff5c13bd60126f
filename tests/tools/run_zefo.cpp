/*
 * Runs the built zefo binary through sh with the given arguments, standard input text and extra
 * NAME=value words, and returns its exit status and what it wrote to standard output and error.
 * The input and both outputs pass through files in a temporary folder made for each run. The
 * outputs are read back before that folder goes out of scope.
 */
#include "tests/tools/run_zefo.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/support/temp_phone.h"

namespace zefo::test {

std::string quoted(const std::string& word) {
  std::string out = "'";
  for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Opened in binary mode so that bytes such as \r come back unchanged. A file that cannot be opened
// reads as an empty string.
std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

ZefoResult run_zefo(const std::vector<std::string>& args, const std::string& stdin_text,
                    const std::vector<std::string>& env) {
  TempDir dir;
  const auto in = dir.path() / "in", out = dir.path() / "out", err = dir.path() / "err";
  std::ofstream(in) << stdin_text;
  // Never the user's own home, default phone or history: a fresh HOME each
  // run, unless the test gives one.
  std::string command = "env -u XDG_DATA_HOME -u XDG_STATE_HOME -u ZEFO_PHONE HOME=" +
                        quoted((dir.path() / "home").string()) + " ";
  // The test's words come after the fresh HOME=, and env applies assignments in order, so a HOME
  // given here replaces the fresh one.
  for (const auto& assignment : env) command += quoted(assignment) + " ";
  command += quoted(ZEFO_BINARY);
  // The same tests run a second time on the phone's ARM image.
  const char* cpu = std::getenv("ZEFO_TEST_CPU");
  // ZEFO_TEST_CPU reaches only run and demo, and never when the arguments already choose a cpu. It
  // is inserted right after the command word: with arm, {demo, --out, x} runs demo --cpu arm --out
  // x.
  const bool runs_applet = !args.empty() && (args[0] == "run" || args[0] == "demo") &&
                           std::find(args.begin(), args.end(), "--cpu") == args.end();
  for (std::size_t i = 0; i < args.size(); ++i) {
    command.append(" ").append(quoted(args[i]));
    if (i == 0 && runs_applet && cpu != nullptr && *cpu != '\0')
      command.append(" --cpu ").append(quoted(cpu));
  }
  command += " <" + quoted(in.string()) + " >" + quoted(out.string()) + " 2>" + quoted(err.string());
  const int raw = std::system(command.c_str());
  ZefoResult result;
  // A run ended by a signal, not by exit, reports -1.
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = read_text(out);
  result.err = read_text(err);
  return result;
}

}  // namespace zefo::test
