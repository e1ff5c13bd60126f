// One-shot timers on virtual ticks. The applet provides the 16-byte record;
// the phone keys its state by the record's address.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_set>

#include "firmware/records.h"

namespace zefo::host {

class Timers {
 public:
  void start(TimerRecord* timer, uint64_t due, TimerCallback callback);
  bool armed(const TimerRecord* timer) const { return armed_.contains(timer); }
  void stop(TimerRecord* timer) { armed_.erase(timer); }
  std::optional<uint64_t> due(const TimerRecord* timer) const;
  std::optional<uint64_t> next_due() const;
  // Disarms and returns the earliest timer due at or before `now`, first armed
  // first when two are due together.
  std::optional<TimerCallback> take_due(uint64_t now);
  std::size_t armed_count() const { return armed_.size(); }
  // Drops every timer whose record or callback lies in [begin, end): an
  // unloaded image.
  void forget_range(const void* begin, const void* end);
  std::size_t armed_in_range(const void* begin, const void* end) const;
  // Timers armed whose record lies in [begin, end) (a block), and stopping them.
  std::size_t armed_in_records(const void* begin, const void* end) const;
  void stop_in_records(const void* begin, const void* end);
  // Whether the record was ever started (a stop or delete before that is a
  // misuse unless the record is still all zero, as a fresh one is).
  bool ever_started(const TimerRecord* timer) const { return started_.contains(timer); }

 private:
  struct Armed {
    uint64_t due;
    uint64_t order;
    TimerCallback callback;
  };
  std::map<const TimerRecord*, Armed> armed_;
  std::unordered_set<const TimerRecord*> started_;
  uint64_t order_ = 0;
};

}  // namespace zefo::host
