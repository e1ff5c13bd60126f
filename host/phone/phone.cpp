/*
 * Runs the applet against the emulated firmware, one phone at a time. Calls into applet code go
 * through call_void, call_pointer or call_message. Each checks the address with may_call and runs
 * inside enter. enter counts faults in a window, watches time, catches native crashes and
 * AppletStopped, and afterwards checks file handles and scheduler locks. run_until moves time
 * forward, taking idle redraws, timer callbacks and a deferred teardown in tick order. Faults are
 * capped per entry and per run: dropped faults become one summary fault that stops the applet, and
 * a stopped applet's entries are refused.
 */
#include "host/phone/phone.h"

#include "host/runtime/native_exit.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <tuple>

namespace zefo::host {

// Tokens are charged to this phone's memory, and any display change triggers an idle redraw.
Phone::Phone(PhoneOptions options)
    : files(options.phone_dir),
      clock(options.start),
      display(DisplayOptions{options.family, options.screen, options.wallpaper_png}),
      options_(std::move(options)),
      next_idle_redraw_(options_.idle_redraw_ticks) {
  // Thrown before current_ is set. A constructor that throws runs no destructor, so the phone
  // already in use stays current.
  if (current_ != nullptr) throw std::logic_error("only one phone can be in use at a time");
  current_ = this;
  time_watch_.set_budget(default_time_budget);
  code_tokens.charge_to(&memory);
  processes.create_idle(display.idle_gui_id());
  display.on_change = [this] { idle_redraw(); };
  display.redraw_idle(clock.now());
}

Phone::~Phone() {
  // Unhooked first, so the display, destroyed after this body, cannot call back into a phone that
  // is going.
  display.on_change = nullptr;
  if (current_ == this) current_ = nullptr;
}

void Phone::no_phone() {
  throw std::logic_error("a firmware service was called with no phone");
}

// Picks the stop reason in order: dropped faults first, then an expired time budget, else the
// service-call budget. The service count is reset before the throw.
void Phone::watchdog() {
  // Past the bound on faults: the entry's summary says so (close_fault_window).
  if (faults_left_out_ != 0) throw AppletStopped("too many faults");
  if (time_watch_.expired()) throw AppletStopped(time_watch_.problem());
  services_in_entry_ = 0;
  throw AppletStopped("watchdog: more than " + std::to_string(service_budget_) +
                      " service calls in one entry");
}

void Phone::advance(uint64_t ticks) {
  run_until(clock.ticks() + ticks);
}

// Runs every event due at or before tick, then sets the clock to tick. The teardown goes first
// only when it is due no later than both the next timer and the next idle redraw. A timer and a
// redraw due on the same tick run timer first, because idle_first needs the redraw strictly
// earlier.
void Phone::run_until(uint64_t tick) {
  for (;;) {
    if (pending_teardown_ != nullptr && teardown_due_ <= tick) {
      const auto timer_due = timers.next_due();
      if ((!timer_due || teardown_due_ <= *timer_due) && teardown_due_ <= next_idle_redraw_) {
        // The clock never moves back: an overdue event runs at the current tick.
        if (teardown_due_ > clock.ticks()) clock.advance_to(teardown_due_);
        const DeferredRoutine routine = pending_teardown_;
        // Cleared before the call, so neither the loop nor a nested run finds the same routine
        // still pending.
        pending_teardown_ = nullptr;
        call_void("run_after_close", reinterpret_cast<const void*>(routine));
        account_close();
        if (on_teardown) on_teardown();
        // Looks again from the top, because the routine and the close accounting can change the
        // timers.
        continue;
      }
    }
    const auto timer_due = timers.next_due();
    const bool idle_first = !timer_due || next_idle_redraw_ < *timer_due;
    const uint64_t due = idle_first ? next_idle_redraw_ : *timer_due;
    if (due > tick) break;
    if (due > clock.ticks()) clock.advance_to(due);
    if (idle_first) {
      // The next redraw is counted from the due tick, not from the clock. Example: period 50 and
      // due 100 gives 150, even when the clock already read 120.
      next_idle_redraw_ += options_.idle_redraw_ticks;
      idle_redraw();
    } else if (auto callback = timers.take_due(clock.ticks())) {
      call_void("timer_callback", reinterpret_cast<const void*>(*callback));
    }
  }
  if (tick > clock.ticks()) clock.advance_to(tick);
}

void Phone::deliver(uint32_t process_id, uint32_t code, void* data) {
  Process* process = processes.find(process_id);
  // An unknown process, or one with no message handler, is skipped without a fault.
  if (process == nullptr || process->descriptor == nullptr ||
      process->descriptor->on_message == nullptr)
    return;
  // A message arriving while a handler runs is a fault, not a nested call.
  if (delivering_ > 0) {
    fault("message delivered while a handler was running");
    return;
  }
  MessageRecord message{processes.root()->idle_process_id, code, 0, data};
  if (recorder.active()) {
    Recorded event{
        clock.ticks(), 0, "message", {{"to", int64_t{process_id}}, {"code", int64_t{code}}}};
    // A reconfigure message's data is the path text, so the path is recorded with the event.
    if (code == msg_reconfigure && data != nullptr)
      event.args.emplace_back("path", std::string(static_cast<const char*>(data)));
    recorder.record(std::move(event));
  }
  // The counter is restored on scope exit, so it stays right when the handler throws.
  struct Delivering {
    int& count;
    explicit Delivering(int& c) : count(++c) {}
    ~Delivering() { --count; }
  } delivering{delivering_};
  const int answer = call_message(reinterpret_cast<const void*>(process->descriptor->on_message),
                                  process->data.data(), &message);
  // Any answer but 1 is a fault, unless the applet was stopped on the way.
  if (answer != 1 && !stopped_) fault("message handler answered " + std::to_string(answer));
}

void Phone::deliver_to_applets(uint32_t code, void* data) {
  for (Process* process : processes.applet_processes()) deliver(process->id, code, data);
}

void Phone::send_settings_changed(const std::string& path) {
  // Each handler gets a writable, NUL-terminated copy that lives through every delivery, so the
  // caller's string is never touched.
  std::string copy = path;
  deliver_to_applets(msg_reconfigure, copy.data());
}

void Phone::idle_redraw() {
  display.redraw_idle(clock.now());
  deliver_to_applets(msg_idle_redraw);
}

// Marks the process closed and runs its close handler. Then any routine the applet deferred runs,
// at once when teardown_delay_ is 0, otherwise later from run_until.
void Phone::close_process(uint32_t process_id) {
  Process* process = processes.find(process_id);
  if (process == nullptr) return;
  process->closed = true;
  if (process->descriptor != nullptr && process->descriptor->on_close != nullptr)
    call_pointer("close", reinterpret_cast<const void*>(process->descriptor->on_close),
                 process->data.data());
  if (DeferredRoutine routine = deferred_) {
    deferred_ = nullptr;
    if (teardown_delay_ == 0) {
      call_void("run_after_close", reinterpret_cast<const void*>(routine));
    } else {
      pending_teardown_ = routine;
      teardown_due_ = clock.ticks() + teardown_delay_;
      // With a delay, account_close runs in run_until after the routine, not here.
      return;
    }
  }
  account_close();
}

namespace {
// Names the allocating service for fault texts. Unlisted numbers, 0 included, read as the
// firmware.
std::string allocator_name(uint32_t svc) {
  switch (svc) {
    case 0x14: return "alloc (0x14)";
    case 0x125: return "ws_create (0x125)";
    case 0x16D: return "entry_decode (0x16D)";
    default: return "the firmware";
  }
}
}  // namespace

std::string Phone::block_origin(const BlockInfo& info) {
  return "a block of " + std::to_string(info.size) + " bytes allocated at t=" +
         std::to_string(info.tick) + " by " + allocator_name(info.svc);
}

// True when the guard bytes after block are untouched. Otherwise a fault names the block's size,
// tick and allocator and how many guard bytes changed.
bool Phone::guard_intact(uint32_t svc, std::string service, const void* block) {
  const std::size_t changed = memory.overrun(block);
  if (changed == 0) return true;
  fault(svc, std::move(service), "block=" + address_text(block),
        block_origin(*memory.info(block)) + " was written past its end (" +
            std::to_string(changed) + " of the " +
            std::to_string(Memory::guard_size) + " bytes after it changed)");
  return false;
}

void Phone::account_close() {
  // A stopped applet gets no close accounting.
  if (stopped_) return;
  // A close's accounting is a window of faults of its own (a million leaked
  // blocks are a hundred faults and a summary), unless an entry holds one.
  struct Window {
    Phone* phone;
    ~Window() {
      if (phone != nullptr) phone->close_fault_window("close", "at close");
    }
  } window{fault_window_open_ ? nullptr : this};
  if (window.phone != nullptr) open_fault_window();
  auto blocks = memory.blocks();
  // In allocation order, the same on every CPU.
  std::sort(blocks.begin(), blocks.end(),
            [](const auto& a, const auto& b) { return a.second.serial < b.second.serial; });
  // The first overrun ends the accounting: no leaks, timers or processes are reported after it.
  for (const auto& [block, info] : blocks)
    if (!guard_intact(0, "close", block)) return;
  for (const auto& [block, info] : blocks) {
    const std::string origin = std::to_string(info.size) + " bytes allocated at t=" +
                               std::to_string(info.tick) + " by " + allocator_name(info.svc);
    // Only applet-owned blocks count as leaks. A firmware block is reported only when it is a
    // decoded entry from 0x16D that was never handed back.
    if (info.owner == Owner::applet)
      fault(0, "close", "block=" + address_text(block),
            std::string("leak: ") +
                (info.kind == BlockKind::wide_string ? "a wide string block of " : "a block of ") +
                origin + ", never released");
    else if (info.svc == 0x16D)
      fault(0, "close", "block=" + address_text(block),
            "decoded entry never handed back (0x16E): its items, " + origin);
  }
  if (const std::size_t armed = timers.armed_count(); armed > 0)
    fault(0, "close", "timers=" + std::to_string(armed),
          std::to_string(armed) + " timer still armed after close");
  // A process of the applet's still open would be messaged into code that
  // is about to go: closed here, without its handler.
  for (Process* process : processes.applet_processes()) {
    fault(0, "close", "process=" + std::to_string(process->id),
          "a process of the applet still open after close");
    process->closed = true;
  }
}

// Matches ?:\zbin\etc\<applet>.bcfg on drive 0 or 4, with slashes read as backslashes and case
// ignored. Any path matches when no applet name is set. Example: for an applet named clock,
// "4:/ZBIN/etc/Clock.bcfg" matches and "1:\zbin\etc\clock.bcfg" does not.
bool Phone::own_settings_file(std::string_view path) const {
  if (applet_name_.empty()) return true;
  std::string wanted = "?:\\zbin\\etc\\" + applet_name_ + ".bcfg";
  // Lengths are compared first, which also keeps path[0] in range.
  if (path.size() != wanted.size() || (path[0] != '0' && path[0] != '4')) return false;
  for (std::size_t i = 1; i < path.size(); ++i) {
    char c = path[i] == '/' ? '\\' : path[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    char w = wanted[i];
    if (w >= 'A' && w <= 'Z') w = static_cast<char>(w - 'A' + 'a');
    if (c != w) return false;
  }
  return true;
}

// Once max_faults_kept faults are kept, or an open window holds max_faults_per_entry, a fault is
// only counted in faults_left_out_. close_fault_window turns that count into one summary.
void Phone::fault(uint32_t svc, std::string service, std::string args, std::string problem) {
  if (faults.size() >= max_faults_kept ||
      (fault_window_open_ && faults_in_window_ >= max_faults_per_entry)) [[unlikely]] {
    ++faults_left_out_;
    return;
  }
  ++faults_in_window_;
  keep(svc, std::move(service), std::move(args), std::move(problem));
}

// Closing a window here can stop the applet, which enter checks just after.
void Phone::open_fault_window() {
  // What was left out since the last window (faults outside any entry past
  // the run's bound) is told before the next entry runs.
  if (faults_left_out_ != 0) close_fault_window("phone");
  faults_in_window_ = 0;
  fault_window_open_ = true;
}

// When faults were dropped, replaces them with one summary and stops the applet. The summary names
// the run's bound when the run is full, else the window's. Example: 5 dropped in the window "at
// close" gives "more than <per-entry bound> faults at close: the applet is stopped (5 more left
// out)".
void Phone::close_fault_window(std::string_view step, std::string_view window) {
  faults_in_window_ = 0;
  fault_window_open_ = false;
  if (faults_left_out_ == 0) return;
  const bool whole_run = faults.size() >= max_faults_kept;
  std::string problem = "more than " +
                        std::to_string(whole_run ? max_faults_kept : max_faults_per_entry) +
                        " faults " + std::string(whole_run ? "in this run" : window) +
                        ": the applet is stopped (" + std::to_string(faults_left_out_) +
                        " more left out)";
  faults_left_out_ = 0;
  stopped_ = true;
  // keep does not check the caps, so the summary is never dropped.
  keep(0, std::string(step), "", std::move(problem));
}

void Phone::keep(uint32_t svc, std::string service, std::string args, std::string problem) {
  // Also in the record of events, so that a log ends with what stopped a run.
  if (recorder.active()) {
    Recorded event{clock.ticks(), 0, "fault", {{"service", service}}};
    // A service number of 0 means a phone-side check, so none is recorded.
    if (svc != 0) {
      char number[16];
      std::snprintf(number, sizeof number, "0x%X", svc);
      event.args.emplace_back("number", std::string(number));
    }
    event.args.emplace_back("args", args);
    event.args.emplace_back("problem", problem);
    recorder.record(std::move(event));
  }
  faults.report(Fault{clock.ticks(), svc, std::move(service), std::move(args), std::move(problem)});
}

void Phone::fault(std::string problem) {
  fault(0, "phone", "", std::move(problem));
}

// Keyed by start address: lending again at the same start replaces the earlier record.
void Phone::lend(const void* begin, std::size_t size, std::string what) {
  lent_[begin] = Lent{static_cast<const std::byte*>(begin), size, std::move(what)};
}

void Phone::take_back(const void* begin) {
  lent_.erase(begin);
}

const Phone::Lent* Phone::lent_region(const void* address) const {
  // upper_bound finds the first region starting past address. The region before it is the only
  // candidate, and address must also lie below that region's end.
  auto found = lent_.upper_bound(address);
  if (found == lent_.begin()) return nullptr;
  --found;
  const Lent& lent = found->second;
  return static_cast<const std::byte*>(address) < lent.begin + lent.size ? &lent : nullptr;
}

void Phone::set_stack_range(const void* begin, const void* end) {
  stack_begin_ = static_cast<const std::byte*>(begin);
  stack_end_ = static_cast<const std::byte*>(end);
}

void Phone::use_thread_stack() {
  pthread_attr_t attributes;
  // When the bounds cannot be read, the stack range is left as it was.
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
  void* low = nullptr;
  std::size_t size = 0;
  // low is the stack's lowest address, so the range is [low, low + size).
  pthread_attr_getstack(&attributes, &low, &size);
  pthread_attr_destroy(&attributes);
  set_stack_range(low, static_cast<std::byte*>(low) + size);
}

bool Phone::in_settings_block(const void* address) const {
  const auto* byte = static_cast<const std::byte*>(address);
  return !settings_block_.empty() && byte >= settings_block_.data() &&
         byte < settings_block_.data() + settings_block_.size();
}

namespace {
bool within(const void* address, const void* begin, const void* end) {
  const auto at = reinterpret_cast<uintptr_t>(address);
  return at >= reinterpret_cast<uintptr_t>(begin) && at < reinterpret_cast<uintptr_t>(end);
}
}  // namespace

void Phone::set_image_range(const void* begin, const void* end) {
  // An image placed while another still runs: both are the applet's memory.
  if (image_begin_ != nullptr) other_images_.emplace_back(image_begin_, image_end_);
  image_begin_ = begin;
  image_end_ = end;
  time_watch_.set_code_range(begin, end);
  image_released_ = false;
  // Placing an image clears the released and stopped flags, so the applet can be entered again.
  stopped_ = false;
  // A new image placed where an old one was makes those addresses live again.
  std::erase_if(gone_images_, [&](const auto& gone) {
    // Half-open overlap test: the two ranges share a byte when each one starts before the other
    // ends.
    return reinterpret_cast<uintptr_t>(gone.first) < reinterpret_cast<uintptr_t>(end) &&
           reinterpret_cast<uintptr_t>(begin) < reinterpret_cast<uintptr_t>(gone.second);
  });
}

bool Phone::in_image(const void* address) const {
  if (image_begin_ != nullptr && within(address, image_begin_, image_end_)) return true;
  for (const auto& [begin, end] : other_images_)
    if (within(address, begin, end)) return true;
  return false;
}

// Counts the bytes from address to the end of the earlier image that holds it. Returns 0 when no
// earlier image does; the current image is not searched.
std::size_t Phone::room_in_other_images(const void* address) const {
  for (const auto& [begin, end] : other_images_)
    if (within(address, begin, end))
      return static_cast<std::size_t>(static_cast<const std::byte*>(end) -
                                      static_cast<const std::byte*>(address));
  return 0;
}

std::string Phone::describe_code(uintptr_t pc) const {
  if (name_code) return name_code(pc);
  char text[32];
  // Without a naming hook, the pc is shown as hex.
  std::snprintf(text, sizeof text, "%#lx", static_cast<unsigned long>(pc));
  return text;
}

bool Phone::in_code(const void* address) const {
  for (const auto& [begin, end] : code_ranges_)
    if (within(address, begin, end)) return true;
  return false;
}

// True when [address, address + size) meets a code range. That is the case when the range starts
// at or before address and ends after it, or starts fewer than size bytes after it. Example: range
// [0x1000, 0x1100), address 0xFF0, size 0x20: first - begin is 0x10, below 0x20, so they overlap.
bool Phone::overlaps_code(const void* address, std::size_t size) const {
  const auto begin = reinterpret_cast<uintptr_t>(address);
  for (const auto& [code_begin, code_end] : code_ranges_) {
    const auto first = reinterpret_cast<uintptr_t>(code_begin);
    if (begin < reinterpret_cast<uintptr_t>(code_end) && (first <= begin || first - begin < size))
      return true;
  }
  return false;
}

bool Phone::in_gone_image(const void* address) const {
  for (const auto& [begin, end] : gone_images_)
    if (within(address, begin, end)) return true;
  return false;
}

// Runs body as an applet entry and returns false when the applet is or becomes stopped. Only the
// outermost entry opens a fault window, resets the service count, starts the time watch and holds
// the last folder. It runs the body under native_exit, so a crash or a watchdog stop lands back
// here.
bool Phone::enter(std::string_view step, FunctionRef<void()> body) {
  if (stopped_) return false;
  if (entry_depth_ >= max_callback_depth) {
    // Unwinds to the outermost entry, which reports it.
    throw AppletStopped("callbacks nested more than " + std::to_string(max_callback_depth) +
                        " deep (" + std::string(step) + " inside the applet's own callbacks)");
  }
  const bool outer = entry_depth_ == 0;
  if (outer) {
    open_fault_window();
    // Opening the window can stop the applet itself, when faults dropped earlier are summarised.
    if (stopped_) {
      fault_window_open_ = false;
      return false;
    }
    services_in_entry_ = 0;
    time_watch_.begin();
  }
  if (outer) files.keep_last_folder(true);
  struct EndWatch {
    Watchdog* watch;
    FileSystem* files;
    ~EndWatch() {
      if (watch != nullptr) watch->end();
      if (files != nullptr) files->keep_last_folder(false);
    }
  } end_watch{outer ? &time_watch_ : nullptr, outer ? &files : nullptr};
  // Taken before the body, so account can report handles and locks the body left behind.
  const std::size_t handles = files.open_handles();
  const int locks = processes.lock_depth();
  ++entry_depth_;
  try {
    if (!outer) {
      // A nested entry runs directly, and its stops rise as exceptions to the outer entry.
      body();
    } else if (native_exit::Stop stop; !native_exit::run(body, stop)) {
      // Landed here from a crash in the applet's native code or the
      // watchdog's stop: whatever nested entries there were are gone.
      entry_depth_ = 0;
      fault(0, std::string(step), "",
            stop.signal == 0 ? time_watch_.problem()
                             : "the applet's code crashed: " + native_exit::describe(stop) +
                                   " in " + describe_code(stop.pc));
      stopped_ = true;
      close_fault_window(step);
      return false;
    }
  } catch (const AppletStopped& stop) {
    // Each level undoes its own depth before rethrowing, so the count is back to 0 when the outer
    // entry reports.
    --entry_depth_;
    if (!outer) throw;
    // Stopped for its faults: the summary below is the stop's fault.
    if (faults_left_out_ == 0) fault(0, std::string(step), "", stop.what());
    stopped_ = true;
    close_fault_window(step);
    return false;
  }
  --entry_depth_;
  if (outer) {
    // Handles and locks are checked only after an outer entry that returns normally.
    account(step, handles, locks);
    close_fault_window(step);
  }
  return true;
}

void Phone::account(std::string_view step, std::size_t handles_before, int locks_before) {
  check_handles(handles_before, step);
  const int locks = processes.lock_depth();
  if (locks != locks_before) {
    fault(0, std::string(step), "lock_depth=" + std::to_string(locks),
          locks > locks_before
              ? "scheduler lock taken " + std::to_string(locks - locks_before) +
                    " time(s) more than released as the applet handed control back"
              : "scheduler lock released more often than taken");
    // The depth is restored, so the next entry starts from the count this one found.
    processes.set_lock_depth(locks_before);
  }
}

const CodeTokens::Target* Phone::token_target(const void* code, std::string_view step) {
  const CodeTokens::Target& target = code_tokens.target(code);
  // A token whose runner was forgotten gives a fault, not a call.
  if (target.runner != nullptr) return &target;
  fault(0, std::string(step), "code=" + address_text(code),
        "callback into an applet that is unloaded");
  return nullptr;
}

// Resolves a token to its guest function's host address, or nullptr for a dead token. Any other
// pointer is its own location.
const void* Phone::code_location(const void* code) const {
  if (!code_tokens.is_token(code)) return code;
  const CodeTokens::Target& target = code_tokens.target(code);
  return target.runner != nullptr ? target.runner->code_address(target.function) : nullptr;
}

void Phone::call_void(std::string_view step, const void* code) {
  // Nothing runs when stopped, for a null pointer, or when may_call refuses. A plain pointer is
  // called as host code, a token through its runner.
  if (stopped_ || code == nullptr || !may_call(code, step)) return;
  enter(step, [&] {
    if (!code_tokens.is_token(code)) {
      reinterpret_cast<void (*)()>(const_cast<void*>(code))();
    } else if (const auto* target = token_target(code, step)) {
      target->runner->run_void(target->function);
    }
  });
}

void Phone::call_pointer(std::string_view step, const void* code, void* argument) {
  if (stopped_ || code == nullptr || !may_call(code, step)) return;
  enter(step, [&] {
    if (!code_tokens.is_token(code)) {
      reinterpret_cast<void (*)(void*)>(const_cast<void*>(code))(argument);
    } else if (const auto* target = token_target(code, step)) {
      target->runner->run_pointer(target->function, argument);
    }
  });
}

int Phone::call_message(const void* code, void* data, const MessageRecord* message) {
  // When the handler is not run, 1 is returned, which deliver does not report.
  if (stopped_ || code == nullptr || !may_call(code, "message")) return 1;
  int answer = 1;
  enter("message", [&] {
    if (!code_tokens.is_token(code)) {
      answer = reinterpret_cast<MessageHandler>(const_cast<void*>(code))(data, message);
    } else if (const auto* target = token_target(code, "message")) {
      answer = target->runner->run_message(target->function, data, *message);
    }
  });
  return answer;
}

// An address in a gone image is refused unless a newer image now covers it. An address in the
// current or an earlier image is refused once the applet has released its image.
bool Phone::may_call(const void* code, std::string_view step) {
  const void* location = code_location(code);
  if (in_gone_image(location) && !in_image(location)) {
    fault(0, std::string(step), "code=" + address_text(code), "call into an image that is gone");
    return false;
  }
  if (!image_released_ || !in_image(location)) return true;
  fault(0, std::string(step), "code=" + address_text(code),
        "call into an image the applet released");
  return false;
}

void Phone::check_handles(std::size_t before, std::string_view step) {
  const std::size_t open = files.open_handles();
  // Only more handles than before the entry are reported; fewer are not.
  if (open <= before) return;
  fault(0, std::string(step), "open_handles=" + std::to_string(open),
        std::to_string(open - before) +
            " file handle(s) still open as the applet handed control back");
}

// Code ranges starting inside the image go first. The current image takes the full path below;
// another image only loses its timers and joins the gone images.
void Phone::forget_image(const void* begin, const void* end, bool released_by_applet) {
  std::erase_if(code_ranges_, [&](const auto& code) { return within(code.first, begin, end); });
  if (begin == image_begin_) {
    forget_image(released_by_applet);
    return;
  }
  // Another image than the current one (two placed at once).
  std::erase_if(other_images_, [begin](const auto& image) { return image.first == begin; });
  timers.forget_range(begin, end);
  gone_images_.emplace_back(begin, end);
}

// An image the applet released is checked first: a timer still armed in it, or a pending
// run-after-close routine, is a fault. Either way its timers are dropped, its range becomes gone
// and the time watch stops watching it.
void Phone::forget_image(bool released_by_applet) {
  if (image_begin_ != nullptr) {
    std::erase_if(code_ranges_,
                  [&](const auto& code) { return within(code.first, image_begin_, image_end_); });
    if (released_by_applet) {
      const std::size_t left = timers.armed_in_range(image_begin_, image_end_);
      if (left > 0)
        fault(0, "unload", std::to_string(left) + " timer(s)",
              "timer still armed in an image the applet released");
      if (pending_teardown_ != nullptr || deferred_ != nullptr)
        fault(0, "unload", "", "run-after-close routine pending in an image the applet released");
    }
    timers.forget_range(image_begin_, image_end_);
    gone_images_.emplace_back(image_begin_, image_end_);
    time_watch_.set_code_range(nullptr, nullptr);
  }
  image_begin_ = image_end_ = nullptr;
  // An image placed earlier and still running is the current one again.
  if (!other_images_.empty()) {
    std::tie(image_begin_, image_end_) = other_images_.back();
    other_images_.pop_back();
    time_watch_.set_code_range(image_begin_, image_end_);
  }
  image_released_ = false;
  // Per-image state is cleared even when no image was current.
  settings_block_ = {};
  deferred_ = nullptr;
  pending_teardown_ = nullptr;
}

}  // namespace zefo::host
