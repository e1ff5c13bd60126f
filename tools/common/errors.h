// The two ways a zefo command fails, by exit status: a failure of the work
// (status 1: a file that cannot be read, a value out of range) and a wrong
// command line (status 2). Messages name the file, line or value at fault.
#pragma once

#include <stdexcept>
#include <string>

namespace zefo::tool {

inline constexpr int exit_ok = 0;
inline constexpr int exit_failure = 1;
inline constexpr int exit_usage = 2;

class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace zefo::tool
