// The wide-string creations (0x125) and releases (0x129), the memory
// releases (0x15), and the decodes (0x16D) and hand-backs (0x16E) of
// organizer entries, of an applet linked into the test program, in order. The
// test program is linked with `-Wl,--wrap` for these services (the
// zefo_service_log library does it), so only calls from statically linked
// applet code pass through here; a loaded image calls the phone's services
// directly.
#pragma once

#include <cstdint>
#include <vector>

#include "firmware/records.h"

namespace zefo::test {

struct StringCall {
  uint32_t svc = 0;             // 0x125, 0x129, 0x15, 0x16D or 0x16E
  int32_t capacity = 0;         // of a creation
  const WString* string = nullptr;  // created or released
  const void* block = nullptr;      // released by 0x15
};

// Records while it lives; one at a time.
class ServiceLog {
 public:
  ServiceLog();
  ~ServiceLog();
  ServiceLog(const ServiceLog&) = delete;
  ServiceLog& operator=(const ServiceLog&) = delete;
  const std::vector<StringCall>& calls() const { return calls_; }

 private:
  friend void note_string_call(const StringCall& call);
  std::vector<StringCall> calls_;
};

}  // namespace zefo::test
