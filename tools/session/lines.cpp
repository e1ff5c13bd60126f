#include "tools/session/lines.h"

#include "firmware/records.h"
#include "host/runtime/wide_string.h"
#include "tools/common/errors.h"
#include "tools/common/text.h"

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
  return lines;
}

ScreenLines read_lines(const host::arm::ArmApplet& applet) {
  if (!applet.loaded()) throw Failure("the applet is not running");
  auto address = [&](const char* name) {
    const auto at = applet.global(name);
    if (!at) throw Failure(std::string("the applet image has no global \"") + name + "\"");
    return *at;
  };
  auto text = [&](uint32_t string) { return host::utf16_to_utf8(applet.wide_text(string)); };
  // A line slot on the phone: text and when (32-bit wide string pointers), status.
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
    out += "{\"slot\": " + std::to_string(i) +
           ", \"status\": " + json_string(status_name(slot.status)) +
           ", \"when\": " + json_string(slot.when) + ", \"text\": " + json_string(slot.text) +
           "}\n";
  }
  out += "{\"time_length\": " + std::to_string(lines.time_length) +
         ", \"text_length\": " + std::to_string(lines.text_length) +
         ", \"skip_empty_app\": " + std::to_string(lines.skip_empty_app) + "}\n";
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
