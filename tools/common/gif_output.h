// Writing an animation the user asked for: progress while it is encoded, and
// a warning before a file of unusual size is written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <vector>

#include "tools/gif/gif_writer.h"

namespace zefo::tool {

// Above this a GIF is worth a word to the user (most viewers struggle).
inline constexpr std::uintmax_t large_gif_bytes = 20u * 1024 * 1024;

// Encodes the frames, warns on `note` when the file will be larger than
// `warn_above` bytes, and writes it; Failure naming the file when it cannot be
// written.
void write_gif_file(const std::vector<GifFrame>& frames, const std::filesystem::path& file,
                    int scale, std::uintmax_t warn_above = large_gif_bytes,
                    std::ostream& note = std::cerr);

}  // namespace zefo::tool
