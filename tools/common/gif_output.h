// Writing pictures the user asked for: the destination checked before a run
// starts, and an animation recorded frame by frame while the run goes on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "host/display/image.h"
#include "tools/common/files.h"
#include "tools/gif/gif_writer.h"

namespace zefo::tool {

// Why `file` cannot be written (no such folder, not a folder, not writable,
// a folder in the file's place), or nothing when it can. Creates nothing.
std::optional<std::string> unwritable_reason(const std::filesystem::path& file);
// Failure "WHAT FILE: REASON" when the file cannot be written: called for
// every destination before a run starts, so that a long run is not lost.
void check_destination(const std::filesystem::path& file, const std::string& what);

// Above this a GIF is worth a word to the user (most viewers struggle).
inline constexpr std::uintmax_t large_gif_bytes = 20u * 1024 * 1024;

// An animation of the screen written as it is recorded. Frames go through a
// FileWriter: the file takes its name only when finished, and an
// interrupted or failed run leaves an earlier file as it was.
class GifRecording {
 public:
  // `speed` plays the animation that many times faster than virtual time.
  // Failure naming the file when it cannot be written.
  GifRecording(std::filesystem::path file, int scale, int speed);
  ~GifRecording();
  GifRecording(const GifRecording&) = delete;
  GifRecording& operator=(const GifRecording&) = delete;

  // The screen as it is from `tick` on. A picture equal to the one showing
  // only makes that frame last longer. Ticks never go back.
  void show(const host::Image& screen, uint64_t tick);
  bool empty() const { return !showing_; }
  // The last frame lasts until `end_tick` (at least a second); the file is
  // closed and put in place; `note` hears a warning when it is larger than
  // `warn_above` bytes. Returns the number of frames.
  std::size_t finish(uint64_t end_tick, std::uintmax_t warn_above = large_gif_bytes,
                     std::ostream& note = std::cerr);

 private:
  // Centiseconds of the animation at a tick.
  uint64_t centiseconds(uint64_t tick) const;
  void write_showing(uint64_t until_tick);
  std::filesystem::path file_;
  FileWriter out_;
  int speed_;
  GifWriter writer_;
  std::optional<host::Image> showing_;
  uint64_t first_tick_ = 0;
  uint64_t showing_since_ = 0;
  uint64_t written_cs_ = 0;  // the sum of the delays written
};

}  // namespace zefo::tool
