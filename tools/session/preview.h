// A colour preview of a picture in a terminal: two pixel rows per character
// cell (upper half block, 24-bit colours), shrunk to fit `max_columns`.
#pragma once

#include <string>

#include "host/display/image.h"

namespace zefo::tool {

std::string terminal_preview(const host::Image& image, int max_columns = 100);

}  // namespace zefo::tool
