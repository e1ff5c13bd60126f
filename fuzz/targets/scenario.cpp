// A scenario script through the parser of `zefo run --script`. A wrong line
// is refused with its line number; anything else that escapes is a finding.
// Every parsed command must carry the line it came from, in order.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/support/check.h"
#include "tools/scenario/script.h"

namespace scenario = zefo::tool::scenario;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const auto commands = scenario::parse_script(text);
    int previous = 0;
    for (const auto& command : commands) {
      zefo::fuzz::check(command.line > previous, "commands out of line order");
      previous = command.line;
    }
  } catch (const scenario::ScriptError& error) {
    zefo::fuzz::check(error.line() >= 1, "a script error without a line");
  }
  return 0;
}
