// The phone's one virtual clock: a calendar moment at tick 0 plus ticks at 216
// a second. Nothing reads the host's wall clock except to pick a default start.
#pragma once

#include <cstdint>

#include "base/date_time.h"

namespace zefo::host {

inline constexpr uint64_t ticks_per_second = 216;
inline constexpr uint64_t ticks_per_minute = 12960;

class Clock {
 public:
  explicit Clock(base::DateTime start = {}) : start_seconds_(base::to_seconds(start)) {}
  uint64_t ticks() const { return ticks_; }
  void advance_to(uint64_t ticks) { ticks_ = ticks; }
  base::DateTime now() const;
  // Moves the calendar so that now() is `moment`, without touching the ticks
  // (pending timers keep their distance in ticks).
  void set(const base::DateTime& moment);

 private:
  int64_t start_seconds_;
  uint64_t ticks_ = 0;
};

}  // namespace zefo::host
