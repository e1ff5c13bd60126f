// Applet code the phone cannot call as a host function (an emulated CPU's)
// reaches the firmware as tokens: addresses in a range the phone reserved
// with no access at all, so no host code can ever jump to one. The phone
// turns a token back into its runner and the guest function's address and
// has the runner call it. Tokens are the phone's, as many as the applet hands
// out; a runner that goes leaves its tokens dead, and calling one is a fault.
// Each live token counts against the applet's heap (Memory::charge): an
// applet that arms callback after callback at new addresses fills its heap,
// never the host's memory, and is stopped then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "firmware/records.h"
#include "host/runtime/memory.h"

namespace zefo::host {

class CodeRunner {
 public:
  virtual ~CodeRunner() = default;
  virtual void run_void(uint32_t function) = 0;
  virtual void run_pointer(uint32_t function, void* argument) = 0;
  virtual int run_message(uint32_t function, void* data, const MessageRecord& message) = 0;
  // Where the function's code lies in the host's view of the applet's memory
  // (nullptr outside it), so the phone can tell code in a released image.
  virtual const void* code_address(uint32_t function) const = 0;
  // Whether `function` is a callable address in the applet's code (on ARM:
  // inside the image's text, with the Thumb bit set).
  virtual bool is_code(uint32_t function) const = 0;
};

class CodeTokens {
 public:
  struct Target {
    CodeRunner* runner = nullptr;  // nullptr once the runner is gone
    uint32_t function = 0;
  };

  CodeTokens() = default;
  ~CodeTokens();
  CodeTokens(const CodeTokens&) = delete;
  CodeTokens& operator=(const CodeTokens&) = delete;

  // What one token costs the applet's heap: its target and its index entry.
  static constexpr std::size_t token_cost = 64;
  // The heap new tokens are charged to (none: no bound).
  void charge_to(Memory* memory) { memory_ = memory; }
  // The same token for the same runner and function. Throws AppletStopped
  // when the heap has no room for a new one.
  const void* token(CodeRunner& runner, uint32_t function);
  bool is_token(const void* code) const {
    const auto at = reinterpret_cast<uintptr_t>(code);
    return base_ != 0 && at >= base_ && at < base_ + targets_.size();
  }
  // Only for is_token() addresses.
  const Target& target(const void* code) const {
    return targets_[reinterpret_cast<uintptr_t>(code) - base_];
  }
  void forget(const CodeRunner& runner);
  // How many tokens were ever handed out.
  std::size_t size() const { return targets_.size(); }

 private:
  static constexpr std::size_t reserved = std::size_t{1} << 30;
  uintptr_t base_ = 0;
  Memory* memory_ = nullptr;
  std::vector<Target> targets_;
  std::unordered_map<const CodeRunner*, std::unordered_map<uint32_t, std::size_t>> index_;
};

}  // namespace zefo::host
