#include "tools/session/lines.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "display/lines.h"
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
  return string == nullptr ? std::string() : host::utf16_to_utf8(host::wide_view(string));
}

// Which slots the painter draws, from the settings block the applet works
// with (its global, not the file, which may have changed since it was read).
void mark_shown(ScreenLines& lines, const ConfigBlock& config) {
  const int64_t rows = std::min<int64_t>(config.MAX_APP_SHOWED, kLineCount) - lines.skip_empty_app;
  const int64_t first = config.ENA_BOTTOM_ALLIGN != 0 ? lines.skip_empty_app : 0;
  for (std::size_t i = 0; i < lines.slots.size(); ++i) {
    ScreenLine& slot = lines.slots[i];
    const auto index = static_cast<int64_t>(i);
    const bool laid_out = index >= first && index < first + rows;
    const bool coloured = slot.status == LINE_NOW || slot.status == LINE_TODAY ||
                          slot.status == LINE_OTHER_DAY ||
                          (slot.status == LINE_REMOTE && config.ENA_SHOW_RMT_APP != 0);
    slot.shown = laid_out && coloured;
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
