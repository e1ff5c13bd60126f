// Runs the built zefo binary with arguments and captures what it printed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zefo::test {

struct ZefoResult {
  int status = -1;
  std::string out;
  std::string err;
};

// `env` holds NAME=value words set for the run only. HOME is a fresh empty
// folder unless `env` sets it; XDG_DATA_HOME, XDG_STATE_HOME and ZEFO_PHONE
// are unset unless `env` sets them.
ZefoResult run_zefo(const std::vector<std::string>& args, const std::string& stdin_text = "",
                    const std::vector<std::string>& env = {});
// A word quoted for sh.
std::string quoted(const std::string& word);
std::string read_text(const std::filesystem::path& file);

}  // namespace zefo::test
