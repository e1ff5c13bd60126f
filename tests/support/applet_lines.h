// The applet's screen lines as a test sees them, read from a loaded image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/loader/loader.h"

namespace zefo::test {

struct LineView {
  int32_t status = 0;
  std::string when;  // UTF-8
  std::string text;  // UTF-8
};

std::vector<LineView> read_lines(const host::Applet& applet);
// The texts of the slots whose status is not empty, in slot order.
std::vector<std::string> shown_texts(const host::Applet& applet);

}  // namespace zefo::test
