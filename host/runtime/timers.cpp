#include "host/runtime/timers.h"

namespace zefo::host {

void Timers::start(TimerRecord* timer, uint64_t due, TimerCallback callback) {
  armed_[timer] = Armed{due, order_++, callback};
}

std::optional<uint64_t> Timers::due(const TimerRecord* timer) const {
  auto found = armed_.find(timer);
  if (found == armed_.end()) return std::nullopt;
  return found->second.due;
}

std::optional<uint64_t> Timers::next_due() const {
  std::optional<uint64_t> next;
  for (const auto& [timer, armed] : armed_)
    if (!next || armed.due < *next) next = armed.due;
  return next;
}

std::optional<TimerCallback> Timers::take_due(uint64_t now) {
  auto best = armed_.end();
  for (auto it = armed_.begin(); it != armed_.end(); ++it) {
    if (it->second.due > now) continue;
    if (best == armed_.end() || it->second.due < best->second.due ||
        (it->second.due == best->second.due && it->second.order < best->second.order))
      best = it;
  }
  if (best == armed_.end()) return std::nullopt;
  TimerCallback callback = best->second.callback;
  armed_.erase(best);
  return callback;
}

void Timers::forget_range(const void* begin, const void* end) {
  for (auto it = armed_.begin(); it != armed_.end();) {
    const auto* address = reinterpret_cast<const std::byte*>(it->first);
    if (address >= static_cast<const std::byte*>(begin) && address < static_cast<const std::byte*>(end))
      it = armed_.erase(it);
    else
      ++it;
  }
}

}  // namespace zefo::host
