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

// `env` holds NAME=value words set for the run only.
ZefoResult run_zefo(const std::vector<std::string>& args, const std::string& stdin_text = "",
                    const std::vector<std::string>& env = {});
// A word quoted for sh.
std::string quoted(const std::string& word);
std::string read_text(const std::filesystem::path& file);

}  // namespace zefo::test
