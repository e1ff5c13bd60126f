/*
 * Checks that a destination can be written before a run, and records a screen animation into a
 * GIF. GifRecording keeps one pending frame. show holds the latest distinct screen, and when the
 * screen changes, write_showing turns the time it was shown into a delay and hands the frame to
 * the GIF writer. Delays are measured against a running total of centiseconds already written, so
 * each delay makes up for earlier rounding and clamping. finish needs at least one show before it;
 * it writes the last frame, closes the writer, commits the FileWriter and reports the size.
 */
#include "tools/common/gif_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <string>
#include <system_error>

#include "host/runtime/clock.h"
#include "tools/common/errors.h"

namespace zefo::tool {

namespace fs = std::filesystem;

namespace {

std::string megabytes(std::uintmax_t bytes) {
  // Whole megabytes, then one truncated decimal: 26,828,800 bytes is 25 MB plus 614,400 bytes, and
  // 614400*10/1048576 is 5, so "25.5 MB".
  return std::to_string(bytes / (1024 * 1024)) + "." +
         std::to_string(bytes % (1024 * 1024) * 10 / (1024 * 1024)) + " MB";
}

}  // namespace

std::optional<std::string> unwritable_reason(const fs::path& file) {
  if (file.empty()) return "no file name given";
  std::error_code error;
  if (fs::is_directory(file, error)) return "is a folder";
  // A bare file name has an empty parent path, so the current folder is checked instead.
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  const auto status = fs::status(folder, error);
  if (!fs::exists(status)) return "the folder " + folder.string() + " does not exist";
  if (!fs::is_directory(status)) return folder.string() + " is not a folder";
  // An existing file needs write permission on itself. A new one needs write and search permission
  // on its folder so that it can be created there.
  if (fs::exists(file, error)) {
    if (access(file.c_str(), W_OK) != 0) return "the file is not writable";
  } else if (access(folder.c_str(), W_OK | X_OK) != 0) {
    return "the folder " + folder.string() + " is not writable";
  }
  return std::nullopt;
}

void check_destination(const fs::path& file, const std::string& what) {
  if (const auto reason = unwritable_reason(file))
    throw Failure(what + " " + file.string() + ": " + *reason);
}

namespace {

// The library closes what it is given; the writer keeps its own descriptor
// to sync and put the file in place.
int duplicate(const FileWriter& out) {
  const int fd = ::fcntl(out.fd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) out.fail("cannot be written", errno);
  return fd;
}

}  // namespace

// Members are initialised in declaration order: file_, out_, speed_, writer_. The comma expression
// runs check_destination before the FileWriter is made. writer_ duplicates out_'s descriptor, so
// out_ must come first. A speed below 1 becomes 1, so centiseconds never divides by zero.
GifRecording::GifRecording(fs::path file, int scale, int speed)
    : file_(std::move(file)),
      out_((check_destination(file_, "GIF"), file_)),
      speed_(std::max(speed, 1)),
      writer_(duplicate(out_), file_, scale) {}

// An unfinished file is removed by the FileWriter.
GifRecording::~GifRecording() = default;

uint64_t GifRecording::centiseconds(uint64_t tick) const {
  // Multiplies by 100 before dividing to keep precision: three seconds of ticks after the first
  // frame at speed 2 give 300/2 = 150.
  return (tick - first_tick_) * 100 / host::ticks_per_second / static_cast<uint64_t>(speed_);
}

void GifRecording::write_showing(uint64_t until_tick) {
  // Delays are cut from the running total, so rounding never adds up.
  const uint64_t until = centiseconds(until_tick);
  // If the total is already ahead because of the minimum of 2, min makes the difference 0 and the
  // clamp raises it to 2. For example, a frame shown 1 cs is written as 2; the next, ending at 5
  // cs, gets 5-2 = 3, and the total is back to 5.
  const auto delay =
      static_cast<int>(std::clamp<uint64_t>(until - std::min(until, written_cs_), 2, 65535));
  writer_.add(*showing_, delay);
  written_cs_ += static_cast<uint64_t>(delay);
}

void GifRecording::show(const host::Image& screen, uint64_t tick) {
  // The first screen only starts the clock; nothing is written until it is replaced or finished.
  if (!showing_) {
    showing_ = screen;
    first_tick_ = showing_since_ = tick;
    return;
  }
  if (*showing_ == screen) return;
  write_showing(tick);
  *showing_ = screen;
  showing_since_ = tick;
}

std::size_t GifRecording::finish(uint64_t end_tick, std::uintmax_t warn_above, std::ostream& note) {
  if (!showing_) throw Failure(file_.string() + ": the animation has no frames");
  // The last frame lasts at least one second of ticks after it began showing, which is 100/speed
  // centiseconds.
  write_showing(std::max(end_tick, showing_since_ + host::ticks_per_second));
  writer_.finish();
  // Committed only after the writer has finished, so the name appears only on a complete file.
  out_.commit();
  std::error_code error;
  // If the size cannot be read, the warning is skipped but the frame count is still returned.
  const std::uintmax_t bytes = fs::file_size(file_, error);
  if (!error && bytes > warn_above)
    note << "zefo: warning: " << file_.string() << " is " << megabytes(bytes) << " ("
         << writer_.frames() << " frames); a shorter run or a smaller --scale makes it smaller\n";
  return writer_.frames();
}

}  // namespace zefo::tool
