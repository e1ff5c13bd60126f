// Animated GIF files of screen pictures. The only file that talks to the GIF
// library is gif_writer.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "host/display/image.h"

namespace zefo::tool {

struct GifFrame {
  host::Image image;   // every frame of one size
  int delay_cs = 100;  // how long it shows, in hundredths of a second
};

// One shared palette for all frames (exact when they use at most 256
// colours), each pixel a scale x scale block, looping forever. Throws Failure
// for no frames, frames of different sizes or a scale outside 1..16.
// `frame_done` hears the number of frames encoded so far, after each frame.
std::vector<uint8_t> encode_gif(const std::vector<GifFrame>& frames, int scale = 1,
                                const std::function<void(std::size_t)>& frame_done = {});
void write_gif(const std::vector<GifFrame>& frames, const std::filesystem::path& file,
               int scale = 1);

}  // namespace zefo::tool
