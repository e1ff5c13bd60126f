// Animated GIF files of screen pictures, written frame by frame as they
// come, so that a long run holds no more than one frame in memory. The only
// file that talks to the GIF library is gif_writer.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "host/display/image.h"

namespace zefo::tool {

class GifWriter {
 public:
  // Creates (or truncates) the file; Failure naming it when it cannot be
  // opened for writing, or when the scale is outside 1..16.
  GifWriter(const std::filesystem::path& file, int scale);
  // Writes to `fd`, which it takes over and closes; messages name `shown`.
  GifWriter(int fd, const std::filesystem::path& shown, int scale);
  // An unfinished file is closed as it is.
  ~GifWriter();
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  // Appends a frame shown for `delay_cs` hundredths of a second (2..65535;
  // shorter delays are shown as 2 by browsers anyway). Only the rectangle
  // that differs from the previous frame is stored, with its own exact
  // palette (or a reduced one when it holds more than 256 colours); every
  // pixel is a scale x scale block. Failure for a frame of another size than
  // the first, an empty picture, or a failed write.
  void add(const host::Image& picture, int delay_cs);
  // Writes the end of the file and closes it; Failure naming the file when
  // a write failed. The animation loops forever.
  void finish();

  std::size_t frames() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A GIF file played back: each frame as the whole screen it shows (frames
// drawn over the ones before), with its delay and the rectangle it stored.
// For tests and checks; Failure naming the file when it cannot be read.
struct PlayedFrame {
  host::Image screen;
  int delay_cs = 0;
  host::Rect stored;
};
std::vector<PlayedFrame> play_gif(const std::filesystem::path& file);

}  // namespace zefo::tool
