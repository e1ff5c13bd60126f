// The picture of a GUI pushed over the idle screen (a menu, a call): a plain
// window with its name as the title, covering the whole screen.
#pragma once

#include <string_view>

#include "host/display/fonts.h"
#include "host/display/image.h"

namespace zefo::host {

Image paint_gui_picture(FontBook& fonts, std::string_view name, int width, int height);

}  // namespace zefo::host
