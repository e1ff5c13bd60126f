// The one file that talks to libedit.
#include "tools/scenario/line_editor.h"

#include <editline/readline.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>

namespace zefo::tool::scenario {

namespace fs = std::filesystem;

namespace {

fs::path history_file() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && fs::path(state).is_absolute())
    return fs::path(state) / "zefo" / "script_history";
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return {};
  return fs::path(home) / ".local" / "state" / "zefo" / "script_history";
}

constexpr int history_lines = 1000;

}  // namespace

LineEditor::LineEditor(std::string prompt) : prompt_(std::move(prompt)), history_(history_file()) {
  // The prompt and the echo go to standard error: standard output carries
  // only what the commands print.
  rl_outstream = stderr;
  using_history();
  stifle_history(history_lines);
  if (!history_.empty()) read_history(history_.c_str());
}

LineEditor::~LineEditor() {
  if (history_.empty()) return;
  std::error_code error;
  fs::create_directories(history_.parent_path(), error);
  if (!error) write_history(history_.c_str());
}

std::optional<std::string> LineEditor::read() {
  const std::unique_ptr<char, decltype(&std::free)> line(readline(prompt_.c_str()), &std::free);
  if (!line) return std::nullopt;
  std::string text(line.get());
  // Blank lines and repeats stay out of the history.
  if (text.find_first_not_of(" \t") != std::string::npos) {
    const HIST_ENTRY* last = history_length > 0 ? history_get(history_base + history_length - 1) : nullptr;
    if (last == nullptr || text != last->line) add_history(text.c_str());
  }
  return text;
}

}  // namespace zefo::tool::scenario
