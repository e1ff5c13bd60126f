// Checks of fuzz targets beyond what the sanitizers see: a failed one prints
// what went wrong and aborts, so libFuzzer reports it like a crash and the
// replay in the test suite fails.
#pragma once

#include <string>

namespace zefo::fuzz {

[[noreturn]] void fail(const std::string& what);
inline void check(bool ok, const std::string& what) {
  if (!ok) fail(what);
}

}  // namespace zefo::fuzz
