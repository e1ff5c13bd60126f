/*
 * Prints a failed fuzz check to stderr, flushes it, then aborts.
 */
#include "fuzz/support/check.h"

#include <cstdio>
#include <cstdlib>

namespace zefo::fuzz {

void fail(const std::string& what) {
  std::fprintf(stderr, "zefo fuzz check failed: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace zefo::fuzz
