// Command lines zefo prints for the user to run again: words quoted for a
// POSIX shell, and the way to call this very binary.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zefo::tool {

// The word as it is when every shell would keep it whole, else in single
// quotes (tests/tools/text_test.cpp feeds it hostile names through sh, bash
// and zsh).
std::string shell_quote(std::string_view word);

// The binary that is running (/proc/self/exe).
std::filesystem::path own_executable();

// "zefo" when that name on the PATH is this binary, else its full path.
std::string own_command_name();

}  // namespace zefo::tool
