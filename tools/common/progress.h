// Notes, and a progress line on standard error for work that takes a while: shown only
// on a terminal and only once the work has run for a few seconds of wall
// time, redrawn in place a few times a second, cleared when done.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace zefo::tool {

// Where notes go (a new phone made, an estimate of a long run's output, a
// hint): standard error, or nowhere under --quiet. Errors and warnings
// always go to standard error.
std::ostream& notes();
void set_quiet(bool quiet);

class Progress {
 public:
  // `what` names the work ("running", "writing out.gif"). Shown when `shown`
  // is true (by default: standard error is a terminal) after `delay`.
  explicit Progress(std::string what, std::ostream& out, bool shown,
                    std::chrono::milliseconds delay = std::chrono::seconds(2));
  // A terminal progress line on standard error.
  explicit Progress(std::string what);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `done` of `total` units, with a note after the percentage ("day 3 of 400").
  void update(uint64_t done, uint64_t total, std::string_view note = {});
  // Clears the line if it was shown.
  void finish();
  bool visible() const { return visible_; }

 private:
  std::string what_;
  std::ostream& out_;
  bool shown_;
  std::chrono::milliseconds delay_;
  std::chrono::steady_clock::time_point started_, last_drawn_;
  bool visible_ = false;
  std::size_t width_ = 0;
};

}  // namespace zefo::tool
