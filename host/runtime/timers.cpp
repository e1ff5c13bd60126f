/*
 * Keeps one-shot timers keyed by the address of the applet's record. Start stores a due tick, an
 * order stamp and the callback, and marks the address as ever started. A caller fires timers in
 * due order through next_due and take_due, and the range functions count or drop timers when a
 * block or an image goes.
 */
#include "host/runtime/timers.h"

namespace zefo::host {

void Timers::start(TimerRecord* timer, uint64_t due, TimerCallback callback) {
  // Restarting an armed record overwrites its entry with a new due tick and a later order, so it
  // loses its place among ties.
  armed_[timer] = Armed{due, order_++, callback};
  started_.insert(timer);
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
    // Ties on due break by start order: two timers both due at 100, with orders 3 and 5, fire the
    // one with 3 first.
    if (best == armed_.end() || it->second.due < best->second.due ||
        (it->second.due == best->second.due && it->second.order < best->second.order))
      best = it;
  }
  if (best == armed_.end()) return std::nullopt;
  TimerCallback callback = best->second.callback;
  // The entry is erased before the callback is handed back, so a callback that restarts its own
  // record arms it afresh.
  armed_.erase(best);
  return callback;
}

namespace {
bool within(const void* address, const void* begin, const void* end) {
  const auto at = reinterpret_cast<uintptr_t>(address);
  // The range is half open, so an address equal to end is outside.
  return at >= reinterpret_cast<uintptr_t>(begin) && at < reinterpret_cast<uintptr_t>(end);
}
}  // namespace

void Timers::forget_range(const void* begin, const void* end) {
  // Unlike stop_in_records, this also drops timers whose callback lies in the range, and it clears
  // their started marks.
  std::erase_if(armed_, [&](const auto& entry) {
    return within(entry.first, begin, end) ||
           within(reinterpret_cast<const void*>(entry.second.callback), begin, end);
  });
  std::erase_if(started_, [&](const TimerRecord* timer) { return within(timer, begin, end); });
}

std::size_t Timers::armed_in_records(const void* begin, const void* end) const {
  std::size_t count = 0;
  for (const auto& [timer, armed] : armed_) count += within(timer, begin, end);
  return count;
}

void Timers::stop_in_records(const void* begin, const void* end) {
  std::erase_if(armed_, [&](const auto& entry) { return within(entry.first, begin, end); });
}

std::size_t Timers::armed_in_range(const void* begin, const void* end) const {
  std::size_t count = 0;
  for (const auto& [timer, armed] : armed_)
    count += within(timer, begin, end) ||
             within(reinterpret_cast<const void*>(armed.callback), begin, end);
  return count;
}

}  // namespace zefo::host
