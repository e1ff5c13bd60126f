/*
 * Counts whole seconds past the calendar start, dropping part seconds, so set() followed by now()
 * gives the moment back.
 */
#include "host/runtime/clock.h"

namespace zefo::host {

base::DateTime Clock::now() const {
  return base::from_seconds(start_seconds_ + static_cast<int64_t>(ticks_ / ticks_per_second));
}

void Clock::set(const base::DateTime& moment) {
  start_seconds_ = base::to_seconds(moment) - static_cast<int64_t>(ticks_ / ticks_per_second);
}

}  // namespace zefo::host
