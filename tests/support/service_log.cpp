/*
 * Routes the applet's wide-string, memory-release and organizer-entry service calls through
 * link-time wrappers that note each call and forward it to the real service. Notes go to the one
 * ServiceLog alive, found through a file-local pointer that its constructor sets and its
 * destructor clears; with none alive, calls are forwarded unrecorded.
 */
#include "tests/support/service_log.h"

#include <stdexcept>

#include "firmware/runtime.h"

namespace zefo::test {

namespace {
ServiceLog* active = nullptr;
}

void note_string_call(const StringCall& call) {
  if (active != nullptr) active->calls_.push_back(call);
}

ServiceLog::ServiceLog() {
  // Refused rather than replaced, since a second log would take over the pointer and the first
  // would stop recording without notice.
  if (active != nullptr) throw std::logic_error("one service log at a time");
  active = this;
}

ServiceLog::~ServiceLog() { active = nullptr; }

}  // namespace zefo::test

// The linker sends the applet's calls here (-Wl,--wrap=NAME) and the real
// services answer as __real_NAME.
extern "C" {
WString* __real_fw_ws_create(int32_t capacity);
void __real_fw_ws_release(WString* string);
void __real_fw_release(void* block);
int32_t __real_fw_entry_decode(DecodedEntry* entry, const void* data, int32_t length,
                               int32_t max_items);
void __real_fw_entry_release(DecodedEntry* entry, ReleaseRoutine release);

WString* __wrap_fw_ws_create(int32_t capacity) {
  // The real creation runs first so the note can carry the returned string.
  WString* string = __real_fw_ws_create(capacity);
  zefo::test::note_string_call({0x125, capacity, string});
  return string;
}

void __wrap_fw_ws_release(WString* string) {
  zefo::test::note_string_call({0x129, 0, string});
  __real_fw_ws_release(string);
}

void __wrap_fw_release(void* block) {
  zefo::test::note_string_call({0x15, 0, nullptr, block});
  __real_fw_release(block);
}

int32_t __wrap_fw_entry_decode(DecodedEntry* entry, const void* data, int32_t length,
                               int32_t max_items) {
  zefo::test::note_string_call({0x16D});
  return __real_fw_entry_decode(entry, data, length, max_items);
}

void __wrap_fw_entry_release(DecodedEntry* entry, ReleaseRoutine release) {
  zefo::test::note_string_call({0x16E});
  __real_fw_entry_release(entry, release);
}
}
