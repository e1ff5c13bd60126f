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

ZefoResult run_zefo(const std::vector<std::string>& args, const std::string& stdin_text = "");
std::string read_text(const std::filesystem::path& file);

}  // namespace zefo::test
