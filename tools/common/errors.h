// The ways a zefo command ends, by exit status: done (0), a failure of the
// work (1: a file, a value in a file, a fault of the applet), a wrong command
// line (2, any option value included), interrupted (130). Messages name the
// file, line or value at fault. The table is in usage.cpp (every --help),
// the man page and docs/zefo-command.md.
#pragma once

#include <stdexcept>
#include <string>

namespace zefo::tool {

inline constexpr int exit_ok = 0;
inline constexpr int exit_failure = 1;
inline constexpr int exit_usage = 2;
// Ctrl-C: the status a shell gives a command that SIGINT ended.
inline constexpr int exit_interrupted = 130;

class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // The command whose --help the message points to ("organizer"), when it is
  // not the one the parser chose.
  UsageError(const std::string& message, std::string command)
      : std::runtime_error(message), command_(std::move(command)) {}
  const std::string& command() const { return command_; }

 private:
  std::string command_;
};

}  // namespace zefo::tool
