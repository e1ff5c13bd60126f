// Applet code the phone cannot call as a host function (an emulated CPU's)
// reaches the firmware as tokens: addresses in a range the phone reserved
// with no access at all, so no host code can ever jump to one. The phone
// turns a token back into its runner and the guest function's address and
// has the runner call it. Tokens are the phone's, as many as the applet hands
// out; a runner that goes leaves its tokens dead, and calling one is a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "firmware/records.h"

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

  // The same token for the same runner and function.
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
  std::vector<Target> targets_;
  std::unordered_map<const CodeRunner*, std::unordered_map<uint32_t, std::size_t>> index_;
};

}  // namespace zefo::host
