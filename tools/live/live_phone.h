// The phone behind `zefo live`: one Session driven by one engine thread.
// Every use of the phone (an HTTP request's action, the running clock) runs
// on that thread, one at a time, as the firmware's own handlers do; request
// threads hand work over with call() and wait for its result.
//
// The virtual clock moves only while it runs: paused, the engine thread
// sleeps until work arrives. Running at a speed, it advances the ticks the
// wall clock owes every slice (25 a second) and publishes the new state; a
// picture is kept of the latest screen only, so a slow viewer skips frames
// rather than queueing them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "host/display/image.h"
#include "host/runtime/recorder.h"
#include "tools/session/session.h"

namespace zefo::tool::live {

// What the page shows beside the screen. `version` changes on any change,
// `frame` only when the screen's pixels do.
struct LiveState {
  uint64_t version = 0;
  uint64_t frame = 0;
  std::string clock;  // "YYYY-MM-DD HH:MM:SS"
  uint64_t ticks = 0;
  int speed = 0;      // 0 paused, else virtual seconds a wall second
  bool running = false;
  bool locked = false;
  int guis = 1;       // the idle screen counts
  uint64_t log_seq = 0;
  std::size_t faults = 0;
  std::string hint;   // why the applet draws nothing, when a setting says so
  std::string cpu;
  std::string family;
  std::string folder;  // the phone folder
  std::string busy;    // a long step under way: how far it got
};

struct LogLine {
  uint64_t seq = 0;
  uint64_t t = 0;
  std::string clock;  // the phone's time then, "YYYY-MM-DD HH:MM:SS"
  std::string what;  // the event's kind ("message", "draw_text"...), "fault" or "note"
  std::string text;  // the event as a JSON line, or the fault or note in words
};

class LivePhone {
 public:
  // Builds the session and starts the applet on the engine thread. Throws
  // what the session throws (Failure naming the folder or image).
  explicit LivePhone(SessionOptions options);
  ~LivePhone();
  LivePhone(const LivePhone&) = delete;
  LivePhone& operator=(const LivePhone&) = delete;

  // Runs `work(session)` on the engine thread, publishes what changed and
  // returns its result; an exception it throws comes back here.
  template <typename F>
  auto call(F work) -> std::invoke_result_t<F, Session&> {
    using R = std::invoke_result_t<F, Session&>;
    // The state is published before the answer, so that the answer can carry it.
    std::packaged_task<R()> task([&]() -> R {
      if constexpr (std::is_void_v<R>) {
        work(*session_);
        publish();
      } else {
        R result = work(*session_);
        publish();
        return result;
      }
    });
    auto result = task.get_future();
    post([&task] { task(); });
    return result.get();
  }

  // Long work (a step, a jump, an import): call() with a fresh cancel and
  // the state's `busy` cleared when the work ends, however it ends (and
  // published before an error's answer, as call() does before a result).
  // The work asks stop_asked() as it goes and says how far it got with
  // say_busy().
  template <typename F>
  auto long_call(F work) -> std::invoke_result_t<F, Session&> {
    cancel_ = false;
    return call([&](Session& session) {
      try {
        auto result = work(session);
        busy_.clear();
        return result;
      } catch (...) {
        busy_.clear();
        publish();
        throw;
      }
    });
  }
  // Long work under way ends early: cancel() was asked, or the server is stopping.
  bool stop_asked() const { return cancel_ || abandon_; }
  bool abandoning() const { return abandon_; }
  // Engine thread, inside long work: what it is doing, in the state's `busy`.
  void say_busy(std::string text);

  // 0 pauses; UsageError for a speed usecases::valid_speed refuses.
  void set_speed(int speed);
  // Advances the clock by whole virtual seconds on the engine thread; a long
  // step says how far it got in the state as it goes. Returns the seconds
  // stepped: fewer when cancel() came first. UsageError for a step
  // usecases::check_step refuses.
  uint64_t step(int64_t seconds);
  // Engine thread, inside long work: advances the clock by `ticks` in
  // pieces of a virtual minute, saying how far it got ("WHAT: N of M s")
  // and ending early when stop_asked(). Returns the ticks advanced.
  uint64_t advance_in_pieces(Session& session, uint64_t ticks, const std::string& what);
  // Ends the long work under way, where it got to.
  void cancel() { cancel_ = true; }
  // A pause after each piece of long work, so that tests can watch progress
  // and cancel whatever the machine's speed; 0 (no pause) otherwise.
  void set_pause_between_pieces(std::chrono::milliseconds pause) { piece_pause_ms_ = pause.count(); }

  LiveState state() const;
  // Waits until the state's version is not `seen`, `timeout` passes or the
  // phone is shutting down; returns the state then.
  LiveState wait_change(uint64_t seen, std::chrono::milliseconds timeout);
  bool shutting_down() const;
  // Wakes every waiter for good (the server is stopping).
  void shut_down();

  // The latest screen as PNG, and its frame number.
  std::vector<uint8_t> frame_png(uint64_t& frame) const;
  // The same as raw RGBA rows, for the page: nothing to encode or decode.
  host::Image frame_image(uint64_t& frame) const;

  // Log lines after `seq`, at most `limit` (the latest ones). The log keeps
  // the latest events only; faults are also kept apart, every one.
  std::vector<LogLine> log_since(uint64_t seq, std::size_t limit) const;
  // The faults from the `first`th on (counted from 0), every one.
  std::vector<LogLine> faults_from(std::size_t first) const;

  // Work done by the engine thread so far (counters for the figures).
  uint64_t slices() const;

 private:
  void post(std::function<void()> work);
  void engine();
  void run_slice(std::chrono::steady_clock::time_point now);
  void publish();
  // Keeps the mapping from ticks to the phone's time that log lines use.
  void note_clock();
  // An event as it happened; made into text only when read.
  struct Logged {
    uint64_t seq = 0;
    int64_t clock_base = 0;               // the phone's clock in seconds at tick 0, then
    std::optional<host::Recorded> event;  // else a fault or a note
    LogLine fault;
  };
  Logged& next_slot();
  // Engine thread: the phone hands its events to the log, or builds none.
  void record_events(bool on);
  void add_event(const host::Recorded& event);
  void add_fault(LogLine fault);
  // A line of the log's own ("note") at tick `t`.
  void add_note(uint64_t t, std::string text);

  SessionOptions options_;
  std::atomic<int64_t> piece_pause_ms_{0};
  std::optional<Session> session_;

  // Engine-thread state.
  int speed_ = 0;
  std::chrono::steady_clock::time_point last_slice_{};
  double owed_ticks_ = 0;
  std::size_t faults_seen_ = 0;
  host::Image last_screen_;

  mutable std::mutex queue_mutex_;
  std::condition_variable queue_cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;

  mutable std::mutex state_mutex_;
  std::condition_variable state_cv_;
  LiveState state_;
  host::Image frame_;
  mutable std::vector<uint8_t> png_;
  mutable uint64_t png_frame_ = 0;
  bool shut_down_ = false;
  std::atomic<bool> abandon_{false};  // work in progress ends early: the server is stopping
  std::atomic<bool> cancel_{false};   // the step under way ends early: asked for
  std::string busy_;                  // engine thread: LiveState::busy
  uint64_t slices_ = 0;

  mutable std::mutex log_mutex_;
  std::vector<Logged> log_;  // a ring: line `seq` at (seq - 1) % capacity
  std::vector<LogLine> faults_;
  int64_t clock_base_ = 0;  // as Logged::clock_base, now
  uint64_t log_seq_ = 0;

  std::thread thread_;
};

}  // namespace zefo::tool::live
