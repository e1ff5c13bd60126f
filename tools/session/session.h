// One run of the applet on a phone folder: the phone model, the loaded
// image, and what a run can be asked for (lines, pictures, an animation, a
// log). The run command, scenario scripts and the demo all drive this.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/loader/loader.h"
#include "host/organizer/store.h"
#include "host/phone/phone.h"
#include "tools/common/gif_output.h"
#include "tools/session/applet_runner.h"
#include "tools/session/lines.h"

namespace zefo::tool {

struct SessionOptions {
  std::filesystem::path phone_dir;
  host::Family family = host::Family::nsg;
  base::DateTime start{};
  std::ostream* log = nullptr;  // the recorded events as JSON lines
  Cpu cpu = Cpu::host;          // which image runs: the host one or the phone's ARM one
  bool check_accesses = false;  // the ARM CPU checks every access (slower)
};

class Session {
 public:
  // Throws Failure naming the folder or image that cannot be used.
  explicit Session(SessionOptions options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  host::Phone& phone() { return *phone_; }
  const std::filesystem::path& phone_dir() const { return options_.phone_dir; }

  // Loads the image and calls main; closes it (close handler and teardown).
  void start();
  void close();
  bool running() const { return applet_ && applet_->loaded() && applet_->process_id() != 0; }

  // Runs virtual time; while an animation is recorded, a frame is taken after
  // every idle-screen redraw. While an interrupt flag is watched, it stops
  // at the next virtual minute once the flag is raised and throws
  // Interrupted, the clock where it stopped.
  void advance(uint64_t ticks);
  void watch_interrupt(const std::atomic<bool>* raised) { interrupt_ = raised; }
  void set_clock(const base::DateTime& moment);

  ScreenLines lines() const;
  // Why the applet draws nothing because of a setting (see drawing_hint.h),
  // judged on the settings block it has loaded; nothing when it is closed.
  std::optional<std::string> drawing_hint() const;
  void write_png(const std::filesystem::path& file, int scale) const;

  // Records the screen into a GIF file from now on, a frame at every idle
  // redraw (after the applet has painted for it), written as it comes;
  // `speed` shortens each frame's delay (the scroll timer moves a pixel every
  // 0.625 s). The first frame is the screen now only when the applet has
  // painted on it since the idle screen last showed its own picture: a
  // recording started before the first paint begins with the first paint.
  // Failure naming the file when it cannot be written.
  void start_animation(const std::filesystem::path& file, int scale, int speed);
  // Ends the recording and puts the file in place; the number of frames.
  std::size_t stop_animation(std::ostream& note = std::cerr);
  bool animating() const { return animation_ != nullptr; }

  // Changes a setting through the settings editor, then has the firmware
  // send the settings-changed message naming the file.
  std::string change_setting(const std::string& name, const std::string& value);
  host::organizer::OrganizerStore store() const;

 private:
  void capture_frame();
  void advance_whole(uint64_t ticks);
  SessionOptions options_;
  std::unique_ptr<host::Phone> phone_;
  std::unique_ptr<AppletRunner> applet_;
  std::unique_ptr<GifRecording> animation_;
  const std::atomic<bool>* interrupt_ = nullptr;
};

// A run of virtual time stopped by the user (Ctrl-C).
class Interrupted : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace zefo::tool
