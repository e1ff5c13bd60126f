// The idle screen's wallpaper: a built-in picture made from a formula, or a
// PNG the user names, scaled to cover the screen and cropped at its centre.
#pragma once

#include <filesystem>

#include "host/display/image.h"

namespace zefo::host {

Image builtin_wallpaper(int width, int height);
// Throws std::runtime_error when the file is no readable PNG.
Image wallpaper_from_png(const std::filesystem::path& file, int width, int height);
// Scales `source` so that it covers width x height, keeping its proportions,
// and keeps the centre (bilinear sampling).
Image cover(const Image& source, int width, int height);

}  // namespace zefo::host
