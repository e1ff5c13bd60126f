/*
 * Sends notes to standard error, or to a stream that drops them, and draws a progress line that
 * rewrites itself with carriage returns. A process-wide flag set by set_quiet decides the target
 * at each call to notes. Progress stays silent unless shown and until delay has passed, throttles
 * redraws, pads over leftovers of a longer line, and its destructor clears what it drew.
 */
#include "tools/common/progress.h"

#include <unistd.h>

#include <iostream>

namespace zefo::tool {

namespace {
bool& quiet_flag() {
  static bool quiet = false;
  return quiet;
}
}  // namespace

std::ostream& notes() {
  // A stream without a buffer writes nothing.
  static std::ostream nowhere(nullptr);
  return quiet_flag() ? nowhere : std::cerr;
}

void set_quiet(bool quiet) { quiet_flag() = quiet; }

Progress::Progress(std::string what, std::ostream& out, bool shown, std::chrono::milliseconds delay)
    : what_(std::move(what)),
      out_(out),
      shown_(shown),
      delay_(delay),
      started_(std::chrono::steady_clock::now()) {}

Progress::Progress(std::string what)
    : Progress(std::move(what), std::cerr, isatty(STDERR_FILENO) != 0) {}

Progress::~Progress() {
  finish();
}

void Progress::update(uint64_t done, uint64_t total, std::string_view note) {
  if (!shown_ || total == 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - started_ < delay_) return;
  // Redraws at most every 200 ms, except that a finished count is always drawn, so 100% appears.
  if (visible_ && now - last_drawn_ < std::chrono::milliseconds(200) && done < total) return;
  last_drawn_ = now;
  // Done at or past total shows 100; 1 of 3 shows 33.
  const uint64_t percent = done >= total ? 100 : done * 100 / total;
  std::string line = what_ + ": " + std::to_string(percent) + "%";
  if (!note.empty()) line += " (" + std::string(note) + ")";
  const std::size_t width = line.size();
  // Spaces cover the tail of a longer earlier line. width_ keeps the unpadded length, which finish
  // clears.
  if (line.size() < width_) line.resize(width_, ' ');
  width_ = width;
  out_ << '\r' << line << std::flush;
  visible_ = true;
}

void Progress::finish() {
  if (!visible_) return;
  out_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
  visible_ = false;
}

}  // namespace zefo::tool
