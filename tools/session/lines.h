// The applet's five screen lines and the three globals the painter lays them
// out with, read from the loaded image by name, and their JSON lines:
//
//   {"slot":0,"status":"LINE_TODAY","when":"9:05","text":"Standup","shown":true}
//   ... one per slot 0..4 ...
//   {"time_length":31,"text_length":74,"skip_empty_app":0}
//
// `shown` tells whether the painter draws the slot when it draws at all: the
// slot is among the rows it lays out (the shown count less skip_empty_app,
// from the top or, sorted "Earliers DOWN", from the bottom) and its status
// has a colour (a remote line only with "Show Future App" on).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "host/loader/loader.h"

namespace zefo::tool {

struct ScreenLine {
  int32_t status = 0;
  std::string when;  // UTF-8
  std::string text;
  bool shown = false;
};

struct ScreenLines {
  std::array<ScreenLine, 5> slots;
  int32_t time_length = 0;
  int32_t text_length = 0;
  int32_t skip_empty_app = 0;
};

// Throws Failure when the image lacks one of the globals.
ScreenLines read_lines(const host::Applet& applet);
std::string status_name(int32_t status);
std::string to_json_lines(const ScreenLines& lines);
// A plain table for people: "  9:05  Standup".
std::string to_text(const ScreenLines& lines);

}  // namespace zefo::tool
