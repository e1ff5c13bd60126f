#include "tools/common/shell.h"

#include <cstdlib>
#include <system_error>

namespace zefo::tool {

namespace fs = std::filesystem;

// The one place zefo quotes for a shell (the "again with" line). Inside
// single quotes every byte but the quote itself stands for itself in every
// POSIX shell, bash and zsh; a quote is closed, written as \', and reopened.
// A word is left bare only when it is made of characters no shell treats
// specially, and does not start with '=' (zsh expands "=cmd" to a path).
std::string shell_quote(std::string_view word) {
  const bool plain = !word.empty() && word.front() != '=' &&
                     word.find_first_not_of(
                         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                         "0123456789@%_+=:,./-") == std::string_view::npos;
  if (plain) return std::string(word);
  std::string out = "'";
  for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

fs::path own_executable() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path("zefo") : self;
}

std::string own_command_name() {
  const fs::path self = own_executable();
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "";
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    if (dir.empty()) continue;
    std::error_code error;
    const fs::path candidate = fs::path(dir) / "zefo";
    if (fs::exists(candidate, error)) {
      // The first zefo on the PATH is the one the shell would run.
      return fs::equivalent(candidate, self, error) ? "zefo" : shell_quote(self.string());
    }
  }
  return shell_quote(self.string());
}

}  // namespace zefo::tool
