#include "tools/live/live_phone.h"

#include <algorithm>
#include <cmath>

#include "host/display/png_io.h"
#include "host/runtime/clock.h"
#include "tools/common/errors.h"
#include "tools/usecases/clock_cases.h"

namespace zefo::tool::live {

namespace {

using Clock = std::chrono::steady_clock;
// The running clock's slice: 25 pictures a second at most.
constexpr auto slice = std::chrono::milliseconds(40);
// A slice never owes more than this much wall time: when the engine cannot
// keep up (the ARM CPU at 3600x), the virtual clock runs slower than asked
// instead of piling up work.
constexpr double most_owed_seconds = 0.25;
constexpr std::size_t log_capacity = 4000;
// Of a long advance, the stretch at its end whose events the log records.
constexpr uint64_t recorded_tail_ticks = 10 * 60 * host::ticks_per_second;

bool same_except_version(const LiveState& a, const LiveState& b) {
  return a.frame == b.frame && a.clock == b.clock && a.ticks == b.ticks && a.speed == b.speed &&
         a.running == b.running && a.locked == b.locked && a.guis == b.guis &&
         a.log_seq == b.log_seq && a.faults == b.faults && a.hint == b.hint && a.busy == b.busy;
}

// The phone's time at tick `t`, for a clock that read `start` seconds at tick 0.
std::string moment_of(int64_t start, uint64_t t) {
  return base::to_string(base::from_seconds(start + static_cast<int64_t>(t / host::ticks_per_second)));
}

}  // namespace

LivePhone::LivePhone(SessionOptions options) : options_(std::move(options)) {
  state_.cpu = options_.cpu == Cpu::arm ? "arm" : "host";
  state_.family = options_.family == host::Family::el ? "el" : "nsg";
  state_.folder = options_.phone_dir.string();
  thread_ = std::thread([this] { engine(); });
  std::promise<void> started;
  auto ready = started.get_future();
  post([this, &started] {
    try {
      session_.emplace(options_);
      note_clock();
      record_events(true);
      session_->start();
      started.set_value();
    } catch (...) {
      started.set_exception(std::current_exception());
    }
  });
  try {
    ready.get();
  } catch (...) {
    shut_down();
    {
      std::lock_guard lock(queue_mutex_);
      stopping_ = true;
    }
    queue_cv_.notify_all();
    thread_.join();
    throw;
  }
}

LivePhone::~LivePhone() {
  shut_down();
  {
    std::lock_guard lock(queue_mutex_);
    stopping_ = true;
  }
  queue_cv_.notify_all();
  thread_.join();
}

void LivePhone::post(std::function<void()> work) {
  {
    std::lock_guard lock(queue_mutex_);
    if (stopping_) throw Failure("the phone is shutting down");
    queue_.push_back(std::move(work));
  }
  queue_cv_.notify_all();
}

void LivePhone::engine() {
  for (;;) {
    std::deque<std::function<void()>> work;
    {
      std::unique_lock lock(queue_mutex_);
      if (speed_ == 0)
        queue_cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      else
        queue_cv_.wait_until(lock, last_slice_ + slice,
                             [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) break;
      work.swap(queue_);
    }
    for (auto& task : work) task();
    if (!session_) continue;
    const auto now = Clock::now();
    if (speed_ != 0 && now >= last_slice_ + slice) run_slice(now);
    publish();
  }
  // The session goes on this thread, where it was made and ran.
  try {
    session_.reset();
  } catch (...) {
    // Nothing is left to tell; the process is ending the server.
  }
}

void LivePhone::run_slice(Clock::time_point now) {
  const double seconds =
      std::min(std::chrono::duration<double>(now - last_slice_).count(), most_owed_seconds);
  owed_ticks_ += seconds * speed_ * static_cast<double>(host::ticks_per_second);
  const auto ticks = static_cast<uint64_t>(std::floor(owed_ticks_));
  owed_ticks_ -= static_cast<double>(ticks);
  last_slice_ = now;
  if (ticks > 0) session_->advance(ticks);
  std::lock_guard lock(state_mutex_);
  ++slices_;
}

void LivePhone::set_speed(int speed) {
  usecases::check_speed("speed", speed);
  call([this, speed](Session&) {
    if (speed_ == 0 && speed != 0) {
      last_slice_ = Clock::now();
      owed_ticks_ = 0;
    }
    speed_ = speed;
    return 0;
  });
}

uint64_t LivePhone::step(int64_t seconds) {
  usecases::check_step("step", seconds);
  return long_call([this, seconds](Session& session) {
    return advance_in_pieces(session, static_cast<uint64_t>(seconds) * host::ticks_per_second, "stepping") /
           host::ticks_per_second;
  });
}

void LivePhone::record_events(bool on) {
  if (on)
    session_->phone().recorder.set_sink([this](const host::Recorded& event) { add_event(event); });
  else
    session_->phone().recorder.set_sink(nullptr);
}

// In pieces of a virtual minute, so that a long step can say how far it got
// and be cancelled, and stopping the server ends it at once.
//
// The log keeps the latest events only, so of a long advance only the last
// stretch is recorded: a running applet fills the ring many times over in
// it, and making the events of a whole day (over a million) cost several
// times the day's own work. One line in the log says what was left out.
uint64_t LivePhone::advance_in_pieces(Session& session, uint64_t ticks, const std::string& what) {
  constexpr uint64_t piece_ticks = 60 * host::ticks_per_second;
  auto said = Clock::now();
  uint64_t done = 0;
  const uint64_t unrecorded = ticks > recorded_tail_ticks ? ticks - recorded_tail_ticks : 0;
  const uint64_t from = session.phone().now_ticks();
  // Recording comes back however the advance ends.
  struct Unrecorded {
    LivePhone& phone;
    bool on = false;
    void end() {
      if (on) phone.record_events(true);
      on = false;
    }
    ~Unrecorded() { end(); }
  } quiet{*this};
  if (unrecorded > 0) {
    record_events(false);
    quiet.on = true;
  }
  while (done < ticks && !stop_asked()) {
    const uint64_t piece = std::min({piece_ticks, ticks - done, done < unrecorded ? unrecorded - done : piece_ticks});
    session.advance(piece);
    if (const int64_t pause = piece_pause_ms_.load(); pause > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    done += piece;
    if (quiet.on && (done >= unrecorded || stop_asked())) {
      quiet.end();
      add_note(from, "the log leaves out the events of " + moment_of(clock_base_, from) + " to " +
                         moment_of(clock_base_, session.phone().now_ticks()) + " (" +
                         std::to_string((session.phone().now_ticks() - from) / host::ticks_per_second) +
                         " s): a long step keeps its last " +
                         std::to_string(recorded_tail_ticks / host::ticks_per_second / 60) + " minutes");
    }
    if (Clock::now() - said >= std::chrono::milliseconds(250) && done < ticks) {
      say_busy(what + ": " + std::to_string(done / host::ticks_per_second) + " of " +
               std::to_string(ticks / host::ticks_per_second) + " s");
      said = Clock::now();
    }
  }
  return done;
}

void LivePhone::say_busy(std::string text) {
  busy_ = std::move(text);
  publish();
}

void LivePhone::note_clock() {
  const host::Phone& phone = session_->phone();
  std::lock_guard lock(log_mutex_);
  clock_base_ = base::to_seconds(phone.clock.now()) - static_cast<int64_t>(phone.now_ticks() / host::ticks_per_second);
}

void LivePhone::publish() {
  note_clock();
  host::Phone& phone = session_->phone();
  const host::Image& screen = phone.display.screen();
  const bool new_frame = !(screen == last_screen_);
  if (new_frame) last_screen_ = screen;
  const auto& faults = phone.faults;
  for (; faults_seen_ < faults.size(); ++faults_seen_)
    add_fault(LogLine{0, faults[faults_seen_].t, "", "fault", host::to_string(faults[faults_seen_])});

  LiveState next;
  next.clock = base::to_string(phone.clock.now());
  next.ticks = phone.now_ticks();
  next.speed = speed_;
  next.running = session_->running();
  next.locked = phone.display.keypad_locked();
  next.guis = static_cast<int>(phone.display.gui_count());
  next.faults = faults.size();
  next.hint = session_->drawing_hint().value_or("");
  next.busy = busy_;
  {
    std::lock_guard lock(log_mutex_);
    next.log_seq = log_seq_;
  }
  std::lock_guard lock(state_mutex_);
  next.frame = state_.frame + (new_frame ? 1 : 0);
  next.cpu = state_.cpu;
  next.family = state_.family;
  next.folder = state_.folder;
  next.version = state_.version;
  if (new_frame) frame_ = last_screen_;
  if (same_except_version(next, state_)) return;
  ++next.version;
  state_ = std::move(next);
  state_cv_.notify_all();
}

LiveState LivePhone::state() const {
  std::lock_guard lock(state_mutex_);
  return state_;
}

LiveState LivePhone::wait_change(uint64_t seen, std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_mutex_);
  state_cv_.wait_for(lock, timeout, [&] { return shut_down_ || state_.version != seen; });
  return state_;
}

bool LivePhone::shutting_down() const {
  std::lock_guard lock(state_mutex_);
  return shut_down_;
}

void LivePhone::shut_down() {
  abandon_ = true;
  {
    std::lock_guard lock(state_mutex_);
    shut_down_ = true;
  }
  state_cv_.notify_all();
}

std::vector<uint8_t> LivePhone::frame_png(uint64_t& frame) const {
  std::lock_guard lock(state_mutex_);
  if (png_.empty() || png_frame_ != state_.frame) {
    png_ = host::encode_png(frame_);
    png_frame_ = state_.frame;
  }
  frame = png_frame_;
  return png_;
}

host::Image LivePhone::frame_image(uint64_t& frame) const {
  std::lock_guard lock(state_mutex_);
  frame = state_.frame;
  return frame_;
}

uint64_t LivePhone::slices() const {
  std::lock_guard lock(state_mutex_);
  return slices_;
}

// The ring's slot for the next line. A slot is assigned over rather than
// made anew, so that a busy step reuses the slot's buffers instead of
// allocating for every event.
LivePhone::Logged& LivePhone::next_slot() {
  const uint64_t seq = ++log_seq_;
  if (log_.size() < log_capacity) log_.emplace_back();
  Logged& slot = log_[(seq - 1) % log_capacity];
  slot.seq = seq;
  slot.clock_base = clock_base_;
  return slot;
}

void LivePhone::add_event(const host::Recorded& event) {
  std::lock_guard lock(log_mutex_);
  Logged& slot = next_slot();
  if (slot.event)
    *slot.event = event;
  else
    slot.event.emplace(event);
}

void LivePhone::add_note(uint64_t t, std::string text) {
  std::lock_guard lock(log_mutex_);
  Logged& slot = next_slot();
  slot.event.reset();
  slot.fault = LogLine{slot.seq, t, moment_of(clock_base_, t), "note", std::move(text)};
}

void LivePhone::add_fault(LogLine fault) {
  std::lock_guard lock(log_mutex_);
  Logged& slot = next_slot();
  fault.seq = slot.seq;
  fault.clock = moment_of(clock_base_, fault.t);
  slot.event.reset();
  slot.fault = fault;
  faults_.push_back(std::move(fault));
}

std::vector<LogLine> LivePhone::log_since(uint64_t seq, std::size_t limit) const {
  // Copied under the lock, written out after it: the engine adds events
  // meanwhile rather than wait for the formatting.
  std::vector<Logged> picked;
  {
    std::lock_guard lock(log_mutex_);
    const uint64_t oldest = log_seq_ - log_.size() + 1;
    uint64_t from = std::max(seq + 1, oldest);
    if (log_seq_ + 1 - std::min(from, log_seq_ + 1) > limit) from = log_seq_ + 1 - limit;
    for (uint64_t s = from; s <= log_seq_; ++s) picked.push_back(log_[(s - 1) % log_capacity]);
  }
  std::vector<LogLine> lines;
  lines.reserve(picked.size());
  for (const Logged& it : picked) {
    if (it.event)
      lines.push_back(LogLine{it.seq, it.event->t, moment_of(it.clock_base, it.event->t), it.event->what,
                              host::to_json_line(*it.event)});
    else
      lines.push_back(it.fault);
  }
  return lines;
}

std::vector<LogLine> LivePhone::faults_from(std::size_t first) const {
  std::lock_guard lock(log_mutex_);
  if (first >= faults_.size()) return {};
  return {faults_.begin() + static_cast<std::ptrdiff_t>(first), faults_.end()};
}

}  // namespace zefo::tool::live
