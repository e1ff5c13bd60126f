// The applet's five screen lines and the three globals the painter lays them
// out with, read from the loaded image by name, and their JSON lines:
//
//   {"slot": 0, "status": "LINE_TODAY", "when": "9:05", "text": "Standup"}
//   ... one per slot 0..4 ...
//   {"time_length": 31, "text_length": 74, "skip_empty_app": 0}
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "host/arm/applet.h"
#include "host/loader/loader.h"

namespace zefo::tool {

struct ScreenLine {
  int32_t status = 0;
  std::string when;  // UTF-8
  std::string text;
};

struct ScreenLines {
  std::array<ScreenLine, 5> slots;
  int32_t time_length = 0;
  int32_t text_length = 0;
  int32_t skip_empty_app = 0;
};

// Throws Failure when the image lacks one of the globals.
ScreenLines read_lines(const host::Applet& applet);
// The same from an ARM image (32-bit pointers and wide strings).
ScreenLines read_lines(const host::arm::ArmApplet& applet);
std::string status_name(int32_t status);
std::string to_json_lines(const ScreenLines& lines);
// A plain table for people: "  9:05  Standup".
std::string to_text(const ScreenLines& lines);

}  // namespace zefo::tool
