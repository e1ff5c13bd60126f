/*
 * Session owns a phone model built from a phone folder and the applet runner loaded onto it, and
 * routes each request through them. start loads the image for the chosen CPU and runs it, advance
 * moves virtual time, and reading lines or the drawing hint needs a running applet. The destructor
 * releases the runner before the phone it runs on. While a GIF recording is active, advance stops
 * at idle redraws so that frames can be taken. A changed setting is written to the folder's file
 * first, and then the applet is told about it.
 */
#include "tools/session/session.h"

#include <algorithm>
#include <iostream>

#include "host/display/png_io.h"
#include "tools/common/errors.h"
#include "tools/common/files.h"
#include "tools/usecases/settings_cases.h"
#include "tools/session/drawing_hint.h"
#include "tools/settings/settings_block.h"
#include "tools/settings/settings_file.h"

namespace zefo::tool {

Session::Session(SessionOptions options) : options_(std::move(options)) {
  // Checked first, so that a wrong path gives a plain message before the phone is built.
  if (!std::filesystem::is_directory(options_.phone_dir))
    throw Failure(options_.phone_dir.string() + ": no such phone folder");
  host::PhoneOptions phone_options;
  phone_options.phone_dir = options_.phone_dir;
  phone_options.family = options_.family;
  phone_options.start = options_.start;
  // Whatever the phone's construction throws is rethrown as a Failure with a prefix.
  try {
    phone_ = std::make_unique<host::Phone>(phone_options);
  } catch (const std::exception& error) {
    throw Failure(std::string("the phone cannot be set up: ") + error.what());
  }
  // The applet carries on as with a missing file; the user hears why.
  phone_->files.set_refusal_sink(
      [](const host::RefusedPath& refused) { std::cerr << "zefo: " << refused.describe() << "\n"; });
  // The lambda keeps a raw pointer, so the log stream has to outlive the session.
  if (options_.log != nullptr) {
    std::ostream* log = options_.log;
    phone_->recorder.set_sink(
        [log](const host::Recorded& event) { *log << host::to_json_line(event) << "\n"; });
  }
}

Session::~Session() {
  try {
    close();
  } catch (...) {
    // A destructor must not throw; the phone's own records keep the fault.
  }
  // The sink is cleared before the runner and phone are destroyed, so their teardown writes no
  // more events to the log.
  if (phone_) phone_->recorder.set_sink(nullptr);
  applet_.reset();
  phone_.reset();
}

void Session::start() {
  if (running()) throw Failure("the applet is already running");
  // A runner left from an earlier, closed run is dropped before the new image is loaded.
  applet_.reset();
  try {
    applet_ = load_applet(*phone_, options_.cpu, options_.check_accesses);
  } catch (const std::exception& error) {
    // The load error is rethrown as a Failure carrying the same message.
    throw Failure(error.what());
  }
  applet_->start();
}

void Session::close() {
  if (!running()) return;
  applet_->close();
}

void Session::advance(uint64_t ticks) {
  // Without a watched flag, time runs in one piece.
  if (interrupt_ == nullptr) return advance_whole(ticks);
  // In slices, to hear Ctrl-C within a moment of wall time.
  for (uint64_t left = ticks; left > 0;) {
    if (interrupt_->load()) throw Interrupted("interrupted");
    // Slices are at most one virtual minute long, and the flag is checked before each. When the
    // flag is raised, the clock stays at the end of the last slice that finished.
    const uint64_t step = std::min<uint64_t>(left, host::ticks_per_minute);
    advance_whole(step);
    left -= step;
  }
}

void Session::advance_whole(uint64_t ticks) {
  if (!animation_) {
    phone_->advance(ticks);
    return;
  }
  // Stop at every idle redraw (each whole period from tick 0) to take a frame.
  const uint64_t period = phone_->options().idle_redraw_ticks;
  const uint64_t target = phone_->now_ticks() + ticks;
  while (phone_->now_ticks() < target) {
    const uint64_t next = std::min(target, (phone_->now_ticks() / period + 1) * period);
    phone_->run_until(next);
    if (next % period == 0) capture_frame();
  }
}

void Session::set_clock(const base::DateTime& moment) {
  phone_->clock.set(moment);
}

ScreenLines Session::lines() const {
  if (!running()) throw Failure("the applet is not running (closed or not started)");
  return applet_->lines();
}

std::optional<std::string> Session::drawing_hint() const {
  if (!running()) return std::nullopt;
  // An image without this global gives no hint.
  const auto* config = applet_->global_as<ConfigBlock>("CONFIG_C");
  if (config == nullptr) return std::nullopt;
  return tool::drawing_hint(*config, phone_->display.keypad_locked(), options_.phone_dir);
}

void Session::write_png(const std::filesystem::path& file, int scale) const {
  std::vector<uint8_t> bytes;
  try {
    bytes = host::encode_png(phone_->display.screen(), scale);
  } catch (const std::exception& error) {
    throw Failure(file.string() + ": " + error.what());
  }
  write_whole_file(file, bytes);
}

void Session::start_animation(const std::filesystem::path& file, int scale, int speed) {
  animation_ = std::make_unique<GifRecording>(file, scale, speed);
  const host::Display& display = phone_->display;
  // A frame is taken now only when the applet has painted over the idle picture; otherwise the
  // first redraw during advance gives the first frame.
  if (display.screen() != display.idle_picture()) capture_frame();
}

void Session::capture_frame() {
  animation_->show(phone_->display.screen(), phone_->now_ticks());
}

std::size_t Session::stop_animation(std::ostream& note) {
  if (!animation_) return 0;
  // Moved out first, so that animating() is false and advance takes no more frames, even if finish
  // throws.
  const std::unique_ptr<GifRecording> recording = std::move(animation_);
  // No idle redraw came: the screen as it is.
  if (recording->empty()) recording->show(phone_->display.screen(), phone_->now_ticks());
  return recording->finish(phone_->now_ticks(), large_gif_bytes, note);
}

std::string Session::change_setting(const std::string& name, const std::string& value) {
  const auto changed = usecases::set_setting(options_.phone_dir, name, value);
  phone_->send_settings_changed(changed.file.phone_path);
  return changed.said;
}

host::organizer::OrganizerStore Session::store() const {
  host::organizer::OrganizerStore store(options_.phone_dir);
  store.create();
  return store;
}

}  // namespace zefo::tool
