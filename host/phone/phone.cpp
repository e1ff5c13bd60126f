#include "host/phone/phone.h"

#include <stdexcept>

namespace zefo::host {

namespace {
Phone* current_phone = nullptr;
}

Phone::Phone(PhoneOptions options)
    : files(options.phone_dir),
      clock(options.start),
      display(DisplayOptions{options.family, options.screen, options.wallpaper_png}),
      options_(std::move(options)),
      next_idle_redraw_(options_.idle_redraw_ticks) {
  if (current_phone != nullptr) throw std::logic_error("only one phone can be in use at a time");
  current_phone = this;
  processes.create_idle(display.idle_gui_id());
  display.on_change = [this] { idle_redraw(); };
  display.redraw_idle(clock.now());
}

Phone::~Phone() {
  display.on_change = nullptr;
  if (current_phone == this) current_phone = nullptr;
}

Phone& Phone::current() {
  if (current_phone == nullptr)
    throw std::logic_error("a firmware service was called with no phone");
  return *current_phone;
}

Phone* Phone::current_or_null() {
  return current_phone;
}

void Phone::advance(uint64_t ticks) {
  run_until(clock.ticks() + ticks);
}

void Phone::run_until(uint64_t tick) {
  for (;;) {
    if (pending_teardown_ != nullptr && teardown_due_ <= tick) {
      const auto timer_due = timers.next_due();
      if ((!timer_due || teardown_due_ <= *timer_due) && teardown_due_ <= next_idle_redraw_) {
        if (teardown_due_ > clock.ticks()) clock.advance_to(teardown_due_);
        const DeferredRoutine routine = pending_teardown_;
        pending_teardown_ = nullptr;
        if (may_call(reinterpret_cast<const void*>(routine), "run_after_close")) {
          const std::size_t handles = files.open_handles();
          routine();
          check_handles(handles, "run_after_close");
        }
        if (on_teardown) on_teardown();
        continue;
      }
    }
    const auto timer_due = timers.next_due();
    const bool idle_first = !timer_due || next_idle_redraw_ < *timer_due;
    const uint64_t due = idle_first ? next_idle_redraw_ : *timer_due;
    if (due > tick) break;
    if (due > clock.ticks()) clock.advance_to(due);
    if (idle_first) {
      next_idle_redraw_ += options_.idle_redraw_ticks;
      idle_redraw();
    } else if (auto callback = timers.take_due(clock.ticks())) {
      if (may_call(reinterpret_cast<const void*>(*callback), "timer_callback")) {
        const std::size_t handles = files.open_handles();
        (*callback)();
        check_handles(handles, "timer_callback");
      }
    }
  }
  if (tick > clock.ticks()) clock.advance_to(tick);
}

void Phone::deliver(uint32_t process_id, uint32_t code, void* data) {
  Process* process = processes.find(process_id);
  if (process == nullptr || process->descriptor == nullptr ||
      process->descriptor->on_message == nullptr)
    return;
  if (delivering_ > 0) {
    fault("message delivered while a handler was running");
    return;
  }
  MessageRecord message{processes.root()->idle_process_id, code, 0, data};
  if (recorder.active()) {
    Recorded event{
        clock.ticks(), 0, "message", {{"to", int64_t{process_id}}, {"code", int64_t{code}}}};
    if (code == msg_reconfigure && data != nullptr)
      event.args.emplace_back("path", std::string(static_cast<const char*>(data)));
    recorder.record(std::move(event));
  }
  if (!may_call(reinterpret_cast<const void*>(process->descriptor->on_message), "message")) return;
  const std::size_t handles = files.open_handles();
  ++delivering_;
  const int answer = process->descriptor->on_message(process->data.data(), &message);
  --delivering_;
  check_handles(handles, "message");
  if (answer != 1) fault("message handler answered " + std::to_string(answer));
}

void Phone::deliver_to_applets(uint32_t code, void* data) {
  for (Process* process : processes.applet_processes()) deliver(process->id, code, data);
}

void Phone::send_settings_changed(const std::string& path) {
  std::string copy = path;
  deliver_to_applets(msg_reconfigure, copy.data());
}

void Phone::idle_redraw() {
  display.redraw_idle(clock.now());
  deliver_to_applets(msg_idle_redraw);
}

void Phone::close_process(uint32_t process_id) {
  Process* process = processes.find(process_id);
  if (process == nullptr) return;
  process->closed = true;
  if (process->descriptor != nullptr && process->descriptor->on_close != nullptr &&
      may_call(reinterpret_cast<const void*>(process->descriptor->on_close), "close")) {
    const std::size_t handles = files.open_handles();
    process->descriptor->on_close(process->data.data());
    check_handles(handles, "close");
  }
  if (DeferredRoutine routine = deferred_) {
    deferred_ = nullptr;
    if (teardown_delay_ == 0) {
      if (may_call(reinterpret_cast<const void*>(routine), "run_after_close")) {
        const std::size_t handles = files.open_handles();
        routine();
        check_handles(handles, "run_after_close");
      }
    } else {
      pending_teardown_ = routine;
      teardown_due_ = clock.ticks() + teardown_delay_;
    }
  }
}

void Phone::fault(uint32_t svc, std::string service, std::string args, std::string problem) {
  faults.report(Fault{clock.ticks(), svc, std::move(service), std::move(args), std::move(problem)});
}

void Phone::fault(std::string problem) {
  fault(0, "phone", "", std::move(problem));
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
  image_begin_ = begin;
  image_end_ = end;
  image_released_ = false;
  // A new image placed where an old one was makes those addresses live again.
  std::erase_if(gone_images_, [&](const auto& gone) {
    return reinterpret_cast<uintptr_t>(gone.first) < reinterpret_cast<uintptr_t>(end) &&
           reinterpret_cast<uintptr_t>(begin) < reinterpret_cast<uintptr_t>(gone.second);
  });
}

bool Phone::in_image(const void* address) const {
  return image_begin_ != nullptr && within(address, image_begin_, image_end_);
}

bool Phone::in_gone_image(const void* address) const {
  for (const auto& [begin, end] : gone_images_)
    if (within(address, begin, end)) return true;
  return false;
}

bool Phone::may_call(const void* code, std::string_view step) {
  if (!image_released_ || !in_image(code)) return true;
  fault(0, std::string(step), "code=" + address_text(code),
        "call into an image the applet released");
  return false;
}

void Phone::check_handles(std::size_t before, std::string_view step) {
  const std::size_t open = files.open_handles();
  if (open <= before) return;
  fault(0, std::string(step), "open_handles=" + std::to_string(open),
        std::to_string(open - before) +
            " file handle(s) still open as the applet handed control back");
}

void Phone::forget_image(const void* begin, const void* end, bool released_by_applet) {
  if (begin == image_begin_) {
    forget_image(released_by_applet);
    return;
  }
  // Another image than the current one (two placed at once).
  timers.forget_range(begin, end);
  gone_images_.emplace_back(begin, end);
}

void Phone::forget_image(bool released_by_applet) {
  if (image_begin_ != nullptr) {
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
  }
  image_begin_ = image_end_ = nullptr;
  image_released_ = false;
  settings_block_ = {};
  deferred_ = nullptr;
  pending_teardown_ = nullptr;
}

}  // namespace zefo::host
