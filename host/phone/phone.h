// The phone: everything the applet calls on, in one object with a control API
// for tests and tools. The firmware services are free functions, so the phone
// in use is a process-wide "current" one; constructing a Phone makes it
// current, destroying it clears that.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/display/display.h"
#include "host/phone/code_tokens.h"
#include "host/phone/family.h"
#include "host/phone/function_ref.h"
#include "host/runtime/clock.h"
#include "host/runtime/faults.h"
#include "host/runtime/files.h"
#include "host/runtime/memory.h"
#include "host/runtime/processes.h"
#include "host/runtime/recorder.h"
#include "host/runtime/timers.h"
#include "host/runtime/watchdog.h"

namespace zefo::host {

// The idle screen's message to every process on each of its redraws.
inline constexpr uint32_t msg_idle_redraw = 0x0F00;
// The settings editor's message after it rewrote a settings file.
inline constexpr uint32_t msg_reconfigure = 0xDEAF;

struct PhoneOptions {
  std::filesystem::path phone_dir;
  Family family = Family::nsg;
  base::DateTime start{};
  ScreenSize screen{};        // zero: the family's own
  std::string wallpaper_png;  // empty: the built-in one
  uint64_t idle_redraw_ticks = ticks_per_second;
};

class Phone {
 public:
  explicit Phone(PhoneOptions options);
  ~Phone();
  Phone(const Phone&) = delete;
  Phone& operator=(const Phone&) = delete;

  // Every service reaches the phone through current(): that is where the
  // watchdog counts them (see set_service_budget).
  // Inline: the store load alone makes some thirty service calls an entry.
  static Phone& current() {
    if (current_ == nullptr) [[unlikely]]
      no_phone();
    current_->count_service();
    return *current_;
  }
  static Phone* current_or_null() { return current_; }
  // The phone for the work of a service that passed the gate: the call was
  // counted there once, and its helpers must not count it again.
  static Phone& in_service() {
    if (current_ == nullptr) [[unlikely]]
      no_phone();
    return *current_;
  }

  Family family() const { return options_.family; }
  const PhoneOptions& options() const { return options_; }

  Memory memory;
  FileSystem files;
  Clock clock;
  Timers timers;
  Processes processes;
  Recorder recorder;
  Display display;

  // Virtual time: runs timers and the idle screen's redraws, one at a time,
  // in order of their due tick, up to `ticks` from now.
  void advance(uint64_t ticks);
  void run_until(uint64_t tick);
  uint64_t now_ticks() const { return clock.ticks(); }

  // Messages. The data pointer must stay valid during the call.
  void deliver(uint32_t process_id, uint32_t code, void* data = nullptr);
  void deliver_to_applets(uint32_t code, void* data = nullptr);
  // What the settings editor does after rewriting a settings file.
  void send_settings_changed(const std::string& path);
  // The idle screen repaints itself and messages every process.
  void idle_redraw();

  // Closes a process: its close handler, then at once the routine it handed
  // to run-after-close, before any timer.
  void close_process(uint32_t process_id);
  void set_deferred(DeferredRoutine routine) { deferred_ = routine; }
  // Control: run the routine handed to run-after-close this many ticks after
  // the close handler instead of at once, as a slower firmware might.
  void set_teardown_delay(uint64_t ticks) { teardown_delay_ = ticks; }
  // Called after a delayed teardown routine has run (the loader unloads then).
  std::function<void()> on_teardown;

  // How often a formatting service ran: the painter must never format.
  uint64_t formats = 0;

  // What the applet showed in message boxes, in order.
  std::vector<std::string> message_boxes;
  // Faults the phone noticed in how it was used (unlock without lock, a
  // callback into an unloaded image...). Empty in a sound run.
  Faults faults;
  // A misuse of service `svc` with its arguments as text, at the current tick.
  void fault(uint32_t svc, std::string service, std::string args, std::string problem);
  // A misuse the phone noticed outside any one service call.
  void fault(std::string problem);
  // Faults are bounded, so that an applet faulting in a loop cannot fill the
  // host's memory: one entry into the applet (or one close's accounting)
  // keeps this many, the run as a whole this many; past either the applet is
  // stopped and one summary fault says how many were left out.
  static constexpr std::size_t max_faults_per_entry = 100;
  static constexpr std::size_t max_faults_kept = 10'000;
  // False, and a fault, when a store past the end of `block` changed the
  // guard bytes after it (runtime/memory.h).
  bool guard_intact(uint32_t svc, std::string service, const void* block);
  // "a block of 10 bytes allocated at t=0 by alloc (0x14)": how faults name a
  // block, on every CPU.
  static std::string block_origin(const BlockInfo& info);

  // Every call into the applet goes through these: an entry (`step`: main,
  // message, timer_callback, close, run_after_close, create, release_routine)
  // runs under the phone's watch. A run stopped outright (AppletStopped) is a
  // fault naming the entry, and the phone calls that applet no more; at each
  // return to the firmware from the outermost entry the phone accounts for
  // what the applet holds (file handles, the scheduler lock). False when the
  // body did not run to its end.
  bool enter(std::string_view step, FunctionRef<void()> body);
  void call_void(std::string_view step, const void* code);
  void call_pointer(std::string_view step, const void* code, void* argument);
  int call_message(const void* code, void* data, const MessageRecord* message);
  // Stand-ins for code the phone cannot call itself (see code_tokens.h).
  CodeTokens code_tokens;
  // An entry stopped outright: the applet is dead to the phone.
  bool applet_stopped() const { return stopped_; }
  // How deep callbacks may nest (a handler calling a service that calls the
  // applet back...) before the phone stops the run.
  static constexpr int max_callback_depth = 8;
  // The watchdogs: an entry into the applet may call this many services,
  // and keep the CPU this long, before the phone stops it (on either CPU).
  // 0: no bound.
  static constexpr uint64_t default_service_budget = 20'000'000;
  void set_service_budget(uint64_t budget) { service_budget_ = budget; }
  uint64_t service_budget() const { return service_budget_; }
  static constexpr std::chrono::milliseconds default_time_budget{10'000};
  void set_time_budget(std::chrono::milliseconds budget) { time_watch_.set_budget(budget); }
  std::chrono::milliseconds time_budget() const { return time_watch_.budget(); }
  // How an emulated CPU is stopped when its entry runs over (see watchdog.h).
  Watchdog& time_watch() { return time_watch_; }
  // Called on every service while an entry runs.
  void count_service() {
    if (entry_depth_ > 0 &&
        ((++services_in_entry_ > service_budget_ && service_budget_ != 0) ||
         time_watch_.expired() || faults_left_out_ != 0))
      [[unlikely]] watchdog();
  }
  // Stops the entry now if the time watchdog found it over budget.
  void check_time_watch() {
    if (entry_depth_ > 0 && time_watch_.expired()) [[unlikely]] watchdog();
  }

  // Applet memory besides the heap and the image (see runtime/bounds.h): a
  // record the firmware lends the applet to write (process data), and the
  // stack. Without a stack range set, the host thread's own stack.
  struct Lent {
    const std::byte* begin = nullptr;
    std::size_t size = 0;
    std::string what;
  };
  void lend(const void* begin, std::size_t size, std::string what);
  void take_back(const void* begin);
  const Lent* lent_region(const void* address) const;
  void set_stack_range(const void* begin, const void* end);
  // While a service runs, the ARM bridge may hand it a host-layout copy of
  // one of the applet's records: the copy names the applet's own record,
  // `own_size` bytes in the applet's layout.
  void alias(const void* copy, const void* own, std::size_t own_size) {
    aliases_.push_back(Alias{copy, own, own_size});
  }
  void unalias(const void* copy) {
    std::erase_if(aliases_, [copy](const Alias& alias) { return alias.copy == copy; });
  }
  const void* own_record(const void* record) const {
    for (const Alias& alias : aliases_)
      if (alias.copy == record) return alias.own;
    return record;
  }
  // The applet's own record behind `record` and its size in the applet's
  // layout (`host_size` when it is no copy): what the gate checks.
  std::pair<const void*, std::size_t> own_extent(const void* record, std::size_t host_size) const {
    for (const Alias& alias : aliases_)
      if (alias.copy == record) return {alias.own, alias.own_size};
    return {record, host_size};
  }
  bool in_stack(const void* address) {
    if (stack_begin_ == nullptr) [[unlikely]]
      use_thread_stack();
    const auto* at = static_cast<const std::byte*>(address);
    return at >= stack_begin_ && at < stack_end_;
  }
  // Bytes from `address` to the end of the stack it lies in; 0 outside it.
  std::size_t stack_room(const void* address) {
    if (!in_stack(address)) return 0;
    return static_cast<std::size_t>(stack_end_ - static_cast<const std::byte*>(address));
  }

  // The applet may write one file only: its own settings file,
  // "<drive>:\ZBin\etc\<name>.bcfg" on drive 0 or 4, where the name is its
  // image's (the part before the family). With no applet named (the applet
  // linked into a test program) any path passes.
  void set_applet_name(std::string name) { applet_name_ = std::move(name); }
  bool own_settings_file(std::string_view path) const;

  // Where the loaded applet's settings block lies, so that recorded colours
  // can say whether they point into it.
  void set_settings_block(std::span<const std::byte> block) { settings_block_ = block; }
  bool in_settings_block(const void* address) const;
  // The loaded image's address range; timers armed from it die with it.
  void set_image_range(const void* begin, const void* end);
  // The loaded image's executable part: where the applet's callbacks must
  // point on the host CPU.
  void set_code_range(const void* begin, const void* end) { code_ranges_.emplace_back(begin, end); }
  bool in_code(const void* address) const;
  // Whether [address, address + size) shares a byte with a live image's code.
  bool overlaps_code(const void* address, std::size_t size) const;
  // The loader names a code address of its image ("LoadApp+0x1c").
  std::function<std::string(uintptr_t pc)> name_code;
  std::string describe_code(uintptr_t pc) const;
  // The image is gone. When the applet released it itself, anything that
  // would still call into it (an armed timer, a pending routine) is a fault;
  // a harness tearing an applet down unclosed drops them quietly.
  void forget_image(bool released_by_applet = false);
  void forget_image(const void* begin, const void* end, bool released_by_applet);
  // The applet handed its image block back: no code of it may run any more.
  void note_image_released() { image_released_ = true; }
  bool image_released() const { return image_released_; }
  bool image_loaded() const { return image_begin_ != nullptr; }
  bool in_image(const void* address) const;
  // Bytes from `address` to the end of the image it lies in; 0 outside any.
  std::size_t image_room(const void* address) const {
    // The loaded image at once: the painter hands over its settings' colours
    // on every call.
    const auto at = reinterpret_cast<uintptr_t>(address);
    const auto end = reinterpret_cast<uintptr_t>(image_end_);
    if (at >= reinterpret_cast<uintptr_t>(image_begin_) && at < end) [[likely]]
      return end - at;
    return other_images_.empty() ? 0 : room_in_other_images(address);
  }
  // Inside an image that was loaded once and is gone now.
  bool in_gone_image(const void* address) const;
  // False (and a fault) when `code` lies in an image the applet released.
  bool may_call(const void* code, std::string_view step);
  // A fault for every file handle the applet opened since `before` handles
  // were open and still holds as it hands control back after `step`.
  void check_handles(std::size_t before, std::string_view step);

 private:
  [[noreturn]] static void no_phone();
  std::size_t room_in_other_images(const void* address) const;
  // The host image runs on this thread's stack.
  void use_thread_stack();
  static inline Phone* current_ = nullptr;
  void run_event_due_by(uint64_t limit, bool& ran);
  // The host function behind `code`, or the runner's target; nullptr (and a
  // fault) for a token whose runner is gone.
  const CodeTokens::Target* token_target(const void* code, std::string_view step);
  const void* code_location(const void* code) const;
  void account(std::string_view step, std::size_t handles_before, int locks_before);
  // After the close handler and its teardown: every block released, every
  // decoded entry handed back, no timer armed.
  void account_close();
  std::string applet_name_;
  PhoneOptions options_;
  DeferredRoutine deferred_ = nullptr;
  uint64_t teardown_delay_ = 0;
  DeferredRoutine pending_teardown_ = nullptr;
  uint64_t teardown_due_ = 0;
  std::span<const std::byte> settings_block_;
  const void* image_begin_ = nullptr;
  const void* image_end_ = nullptr;
  bool image_released_ = false;
  std::vector<std::pair<const void*, const void*>> code_ranges_;  // of the live images
  std::vector<std::pair<const void*, const void*>> gone_images_;
  std::vector<std::pair<const void*, const void*>> other_images_;  // placed earlier, still live
  uint64_t next_idle_redraw_;
  int delivering_ = 0;
  int entry_depth_ = 0;
  uint64_t service_budget_ = default_service_budget;
  Watchdog time_watch_;
  uint64_t services_in_entry_ = 0;
  [[noreturn]] void watchdog();
  // Faults of the current window (an outermost entry, a close) and those
  // left out past the bounds; see max_faults_per_entry.
  std::size_t faults_in_window_ = 0;
  uint64_t faults_left_out_ = 0;
  bool fault_window_open_ = false;
  void open_fault_window();
  // The summary fault for what was left out, if anything was; the applet
  // is stopped then.
  void close_fault_window(std::string_view step, std::string_view window = "in one entry");
  // Into the list and the record of events, past every bound.
  void keep(uint32_t svc, std::string service, std::string args, std::string problem);
  std::map<const void*, Lent> lent_;
  struct Alias {
    const void* copy;
    const void* own;
    std::size_t own_size;
  };
  std::vector<Alias> aliases_;
  const std::byte* stack_begin_ = nullptr;
  const std::byte* stack_end_ = nullptr;
  bool stopped_ = false;
};

}  // namespace zefo::host
