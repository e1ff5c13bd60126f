#include "tools/session/lines.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/utf.h"
#include "display/lines.h"
#include "display/painter.h"
#include "firmware/records.h"
#include "host/runtime/wide_string.h"
#include "settings/config.h"
#include "tools/common/errors.h"

namespace zefo::tool {

namespace {

// The layout of one line slot in the image (the applet's MsLine): two wide
// strings and the status code.
struct LineSlot {
  WString* text;
  WString* when;
  int32_t status;
};

template <typename T>
T* global(const host::Applet& applet, const char* name) {
  T* value = applet.global_as<T>(name);
  if (value == nullptr)
    throw Failure(std::string("the applet image has no global \"") + name + "\"");
  return value;
}

std::string utf8(const WString* string) {
  return string == nullptr ? std::string() : base::utf16_to_utf8(host::wide_view(string));
}

// Which slots the painter draws, asked of the painter's own code with the
// settings block the applet works with (its global, not the file, which may
// have changed since it was read). The applet's skip is never negative, so
// no row past the last slot shows one.
void mark_shown(ScreenLines& lines, const ConfigBlock& config) {
  const int32_t rows = std::min(painted_rows(config, lines.skip_empty_app), kLineCount);
  for (int32_t row = 0; row < rows; ++row) {
    const int32_t slot = row_slot(config, lines.skip_empty_app, row);
    if (slot < 0) continue;
    ScreenLine& line = lines.slots[static_cast<std::size_t>(slot)];
    line.shown = line_colour(config, line.status) != nullptr;
  }
}

}  // namespace

ScreenLines read_lines(const host::Applet& applet) {
  if (!applet.loaded()) throw Failure("the applet is not running");
  ScreenLines lines;
  LineSlot** slots = global<LineSlot*>(applet, "ms_app");
  for (std::size_t i = 0; i < lines.slots.size(); ++i) {
    const LineSlot* slot = slots[i];
    if (slot == nullptr) continue;
    lines.slots[i] = ScreenLine{slot->status, utf8(slot->when), utf8(slot->text)};
  }
  lines.time_length = *global<int32_t>(applet, "time_length");
  lines.text_length = *global<int32_t>(applet, "text_length");
  lines.skip_empty_app = *global<int32_t>(applet, "skip_empty_app");
  mark_shown(lines, *global<ConfigBlock>(applet, "CONFIG_C"));
  return lines;
}

ScreenLines read_lines(const host::arm::ArmApplet& applet) {
  if (!applet.loaded()) throw Failure("the applet is not running");
  auto address = [&](const char* name) {
    const auto at = applet.global(name);
    if (!at) throw Failure(std::string("the applet image has no global \"") + name + "\"");
    return *at;
  };
  auto text = [&](uint32_t string) { return base::utf16_to_utf8(applet.wide_text(string)); };
  // A line slot on the phone: text and when (32-bit wide string pointers),
  // then the status.
  ScreenLines lines;
  const uint32_t slots = address("ms_app");
  for (std::size_t i = 0; i < lines.slots.size(); ++i) {
    const uint32_t slot = applet.read32(slots + 4 * static_cast<uint32_t>(i));
    if (slot == 0) continue;
    lines.slots[i] = ScreenLine{static_cast<int32_t>(applet.read32(slot + 8)),
                                text(applet.read32(slot + 4)), text(applet.read32(slot))};
  }
  lines.time_length = static_cast<int32_t>(applet.read32(address("time_length")));
  lines.text_length = static_cast<int32_t>(applet.read32(address("text_length")));
  lines.skip_empty_app = static_cast<int32_t>(applet.read32(address("skip_empty_app")));
  // The settings block holds no pointers: the same layout on both CPUs.
  mark_shown(lines, *static_cast<const ConfigBlock*>(applet.host_address(address("CONFIG_C"))));
  return lines;
}

std::string status_name(int32_t status) {
  switch (status) {
    case 0:
      return "LINE_EMPTY";
    case 1:
      return "LINE_NOW";
    case 2:
      return "LINE_TODAY";
    case 3:
      return "LINE_OTHER_DAY";
    case 4:
      return "LINE_REMOTE";
    default:
      return std::to_string(status);
  }
}

std::string to_json_lines(const ScreenLines& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.slots.size(); ++i) {
    const ScreenLine& slot = lines.slots[i];
    nlohmann::ordered_json line;
    line["slot"] = i;
    line["status"] = status_name(slot.status);
    line["when"] = slot.when;
    line["text"] = slot.text;
    line["shown"] = slot.shown;
    out += line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  }
  nlohmann::ordered_json globals;
  globals["time_length"] = lines.time_length;
  globals["text_length"] = lines.text_length;
  globals["skip_empty_app"] = lines.skip_empty_app;
  out += globals.dump() + "\n";
  return out;
}

std::string to_text(const ScreenLines& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.slots.size(); ++i) {
    const ScreenLine& slot = lines.slots[i];
    std::string when = slot.when;
    if (when.size() < 6) when.insert(0, 6 - when.size(), ' ');
    std::string status = status_name(slot.status);
    status.resize(15, ' ');
    out += std::to_string(i) + "  " + status + when + "  " + slot.text + "\n";
  }
  return out;
}

}  // namespace zefo::tool
