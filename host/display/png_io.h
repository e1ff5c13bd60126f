// PNG files of pictures. The only interface to the PNG library: nothing else
// in the host includes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "host/display/image.h"

namespace zefo::host {

// Each pixel becomes a scale x scale block (scale 1 to 16), for viewing a
// small screen on a large one. Throws std::invalid_argument for another scale.
Image scaled(const Image& image, int scale);

// Throw std::runtime_error with the library's reason on failure.
std::vector<uint8_t> encode_png(const Image& image, int scale = 1);
void write_png(const Image& image, const std::filesystem::path& file, int scale = 1);
Image decode_png(std::span<const uint8_t> bytes);
Image read_png(const std::filesystem::path& file);

}  // namespace zefo::host
