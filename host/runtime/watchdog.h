// The phone's watchdog for runaway entries: an entry into the applet that
// keeps the CPU longer than its budget, counted in the CPU time of the thread
// that runs the phone, is stopped whatever the applet does.
//
// Nothing runs on the applet's path but two stores per entry and one load per
// service: a thread of the watchdog's own looks now and then. When it finds
// an entry over budget it raises `expired()`, which the next service call
// turns into a stop; for an entry that calls no service it also stops the
// CPU itself: the emulated CPU through the stoppers its runner registers, and
// native code of a loaded image by a signal to the phone's thread, whose
// handler stops the entry only when the thread is inside that image's code.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zefo::host {

class Watchdog {
 public:
  Watchdog() = default;
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // 0: no bound (and no thread).
  void set_budget(std::chrono::milliseconds budget);
  std::chrono::milliseconds budget() const { return budget_; }

  // The outermost entry into the applet begins and ends.
  void begin();
  void end() { active_.store(false, std::memory_order_release); }

  // The entry now running has used up its budget.
  bool expired() const { return expired_.load(std::memory_order_relaxed); }
  // The words of the stop, the same on every CPU.
  std::string problem() const;

  // Native applet code lies here (the loaded image); a signal that finds the
  // phone's thread inside it stops the entry at once.
  void set_code_range(const void* begin, const void* end);
  // How an emulated CPU is stopped from another thread; `owner` names it for
  // remove_stopper.
  void add_stopper(const void* owner, std::function<void()> stop);
  void remove_stopper(const void* owner);

 private:
  void watch();
  void fire();
  void stop_thread();

  std::chrono::milliseconds budget_{0};
  std::atomic<bool> active_{false};
  std::atomic<uint64_t> serial_{0};
  std::atomic<bool> expired_{false};
  std::atomic<clockid_t> cpu_clock_{CLOCK_THREAD_CPUTIME_ID};
  std::atomic<pthread_t> phone_thread_{};
  std::atomic<bool> code_set_{false};
  std::thread::id clock_owner_{};

  std::mutex mutex_;
  std::condition_variable wake_;
  bool quit_ = false;
  std::vector<std::pair<const void*, std::function<void()>>> stoppers_;
  std::thread thread_;
};

}  // namespace zefo::host
