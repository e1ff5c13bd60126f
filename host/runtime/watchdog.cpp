#include "host/runtime/watchdog.h"

#include <pthread.h>
#include <signal.h>

#include <mutex>

#include "host/runtime/faults.h"
#include "host/runtime/native_exit.h"

namespace zefo::host {

namespace {

// Only one phone is in use at a time, so the range of native applet code and
// the words of the stop are process-wide, where the signal handler finds them.
std::atomic<int64_t> budget_ms{0};

int watchdog_signal() {
  return SIGRTMIN + 2;
}

std::string problem_text(int64_t milliseconds) {
  return "watchdog: the applet kept the CPU for more than " + std::to_string(milliseconds) +
         " ms in one entry without handing control back";
}

// Runs on the phone's thread. Inside the applet's own code nothing of the
// host is half done (the applet allocates nothing itself and holds no host
// lock), so the entry is left by a jump (native_exit.h). Anywhere else the
// flag already set stops the entry at its next service call.
void on_signal(int, siginfo_t*, void* context) {
  native_exit::leave_if_in_code(context, native_exit::Stop{});
}

void install_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = &on_signal;
    // Not blocked while it runs: a handler left by a jump never returns to
    // unblock it.
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(watchdog_signal(), &action, nullptr);
  });
}

}  // namespace

Watchdog::~Watchdog() {
  stop_thread();
  native_exit::set_code_range(nullptr, nullptr);
}

void Watchdog::set_budget(std::chrono::milliseconds budget) {
  stop_thread();
  budget_ = budget;
  budget_ms.store(budget.count());
  if (budget.count() <= 0) return;
  install_handler();
  quit_ = false;
  thread_ = std::thread([this] { watch(); });
}

void Watchdog::stop_thread() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void Watchdog::begin() {
  // The thread that runs the phone may change (the live server's engine
  // thread); its CPU clock is looked up once per thread.
  if (std::this_thread::get_id() != clock_owner_) [[unlikely]] {
    clock_owner_ = std::this_thread::get_id();
    clockid_t clock{};
    if (pthread_getcpuclockid(pthread_self(), &clock) == 0) cpu_clock_.store(clock);
    phone_thread_.store(pthread_self());
  }
  expired_.store(false, std::memory_order_relaxed);
  serial_.fetch_add(1, std::memory_order_relaxed);
  active_.store(true, std::memory_order_release);
}

std::string Watchdog::problem() const {
  return problem_text(budget_.count());
}

void Watchdog::set_code_range(const void* begin, const void* end) {
  native_exit::set_code_range(begin, end);
  code_set_.store(begin != nullptr);
}

void Watchdog::add_stopper(const void* owner, std::function<void()> stop) {
  std::lock_guard lock(mutex_);
  stoppers_.emplace_back(owner, std::move(stop));
}

void Watchdog::remove_stopper(const void* owner) {
  std::lock_guard lock(mutex_);
  std::erase_if(stoppers_, [owner](const auto& stopper) { return stopper.first == owner; });
}

namespace {

std::chrono::nanoseconds cpu_time(clockid_t clock) {
  timespec now{};
  if (clock_gettime(clock, &now) != 0) return {};
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

void Watchdog::watch() {
  // Looks four times per budget: an entry is stopped after between one and
  // one and a quarter budgets of CPU time, and the phone's own thread is
  // left alone between looks.
  const auto period = std::max<std::chrono::milliseconds>(budget_ / 4, std::chrono::milliseconds(10));
  uint64_t seen = 0;
  bool watching = false;
  std::chrono::nanoseconds started{};
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, period, [this] { return quit_; })) {
    if (!active_.load(std::memory_order_acquire)) {
      watching = false;
      continue;
    }
    const uint64_t serial = serial_.load(std::memory_order_relaxed);
    const auto now = cpu_time(cpu_clock_.load());
    if (!watching || serial != seen) {
      watching = true;
      seen = serial;
      started = now;
      continue;
    }
    if (now - started >= budget_ && serial_.load(std::memory_order_relaxed) == seen) fire();
  }
}

// With the mutex held. Repeated every period until the entry ends, since a
// stop can come just as the CPU was between two runs.
void Watchdog::fire() {
  expired_.store(true, std::memory_order_relaxed);
  for (const auto& [owner, stop] : stoppers_) stop();
  const pthread_t thread = phone_thread_.load();
  if (code_set_.load()) pthread_kill(thread, watchdog_signal());
}

}  // namespace zefo::host
