// Trace points and the allocation gauge shared by the whole applet.
#pragma once

#include <stdint.h>

#include "firmware/runtime.h"

namespace zefo {

// The 100-byte trace buffer, from start-up to close.
extern char* res;
// Outstanding memory blocks and wide strings created by the applet.
extern int32_t max_alloc;

// The trace hook; it does nothing in either build.
void WriteLog(const char* text);

// The gauge follows what was really created or released: a creation that
// failed leaves it alone.
inline void gauge_created(const void* block) {
  if (block != nullptr) max_alloc++;
}
inline void gauge_released(const void* block) {
  if (block != nullptr) max_alloc--;
}

}  // namespace zefo

// Formats a trace line into the trace buffer and hands it on; skipped when
// the buffer could not be had.
#define ZEFO_TRACE(...)                     \
  do {                                      \
    if (::zefo::res != nullptr) {           \
      fw_format(::zefo::res, __VA_ARGS__);  \
      ::zefo::WriteLog(::zefo::res);        \
    }                                       \
  } while (0)
