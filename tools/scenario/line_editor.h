// Lines typed at a terminal, through libedit: editing with the arrow keys,
// and a history kept between runs in $XDG_STATE_HOME/zefo/script_history
// (~/.local/state/zefo/script_history).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zefo::tool::scenario {

class LineEditor {
 public:
  // `prompt` is shown before each line, on standard error.
  explicit LineEditor(std::string prompt);
  ~LineEditor();
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;

  // The next line without its end; nothing at the end of input (Ctrl-D).
  std::optional<std::string> read();

 private:
  std::string prompt_;
  std::filesystem::path history_;
};

}  // namespace zefo::tool::scenario
