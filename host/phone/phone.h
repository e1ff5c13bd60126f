// The phone: everything the applet calls on, in one object with a control API
// for tests and tools. The firmware services are free functions, so the phone
// in use is a process-wide "current" one; constructing a Phone makes it
// current, destroying it clears that.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/display/display.h"
#include "host/phone/family.h"
#include "host/runtime/clock.h"
#include "host/runtime/faults.h"
#include "host/runtime/files.h"
#include "host/runtime/memory.h"
#include "host/runtime/processes.h"
#include "host/runtime/recorder.h"
#include "host/runtime/timers.h"

namespace zefo::host {

// The idle screen's message to every process on each of its redraws.
inline constexpr uint32_t msg_idle_redraw = 0x0F00;
// The settings editor's message after it rewrote a settings file.
inline constexpr uint32_t msg_reconfigure = 0xDEAF;

struct PhoneOptions {
  std::filesystem::path phone_dir;
  Family family = Family::nsg;
  DateTime start{};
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

  static Phone& current();
  static Phone* current_or_null();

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

  // Where the loaded applet's settings block lies, so that recorded colours
  // can say whether they point into it.
  void set_settings_block(std::span<const std::byte> block) { settings_block_ = block; }
  bool in_settings_block(const void* address) const;
  // The loaded image's address range; timers armed from it die with it.
  void set_image_range(const void* begin, const void* end);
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
  // Inside an image that was loaded once and is gone now.
  bool in_gone_image(const void* address) const;
  // False (and a fault) when `code` lies in an image the applet released.
  bool may_call(const void* code, std::string_view step);
  // A fault for every file handle the applet opened since `before` handles
  // were open and still holds as it hands control back after `step`.
  void check_handles(std::size_t before, std::string_view step);

 private:
  void run_event_due_by(uint64_t limit, bool& ran);
  PhoneOptions options_;
  DeferredRoutine deferred_ = nullptr;
  uint64_t teardown_delay_ = 0;
  DeferredRoutine pending_teardown_ = nullptr;
  uint64_t teardown_due_ = 0;
  std::span<const std::byte> settings_block_;
  const void* image_begin_ = nullptr;
  const void* image_end_ = nullptr;
  bool image_released_ = false;
  std::vector<std::pair<const void*, const void*>> gone_images_;
  uint64_t next_idle_redraw_;
  int delivering_ = 0;
};

}  // namespace zefo::host
