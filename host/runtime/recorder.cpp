/*
 * Looks up recorded event arguments by name and type, and turns an event into one JSON line. The
 * recorder hands each event to the sink, if one is set, then keeps it when enabled. calls filters
 * the kept events by service number.
 */
#include "host/runtime/recorder.h"

#include <cstdio>

#include "base/json_line.h"

namespace zefo::host {

const ArgValue* Recorded::find(std::string_view name) const {
  // The first argument with the name wins.
  for (const auto& [key, value] : args)
    if (key == name) return &value;
  return nullptr;
}

int64_t Recorded::num(std::string_view name, int64_t fallback) const {
  const ArgValue* value = find(name);
  // A missing argument and one of another type both give the fallback.
  if (value == nullptr || !std::holds_alternative<int64_t>(*value)) return fallback;
  return std::get<int64_t>(*value);
}

std::string Recorded::str(std::string_view name) const {
  const ArgValue* value = find(name);
  if (value == nullptr || !std::holds_alternative<std::string>(*value)) return {};
  return std::get<std::string>(*value);
}

ColourArg Recorded::colour(std::string_view name) const {
  const ArgValue* value = find(name);
  if (value == nullptr || !std::holds_alternative<ColourArg>(*value)) return {};
  return std::get<ColourArg>(*value);
}

std::string to_json_line(const Recorded& event) {
  nlohmann::ordered_json line;
  line["t"] = event.t;
  // The service number appears as a hex string and is left out entirely for non-service events.
  if (event.svc != 0) {
    char svc[16];
    std::snprintf(svc, sizeof svc, "0x%X", event.svc);
    line["svc"] = svc;
  }
  line["what"] = event.what;
  for (const auto& [key, value] : event.args) {
    if (const auto* number = std::get_if<int64_t>(&value)) {
      line[key] = *number;
    } else if (const auto* text = std::get_if<std::string>(&value)) {
      line[key] = *text;
    } else {
      // A colour becomes two keys: the rgba bytes under the argument's name and the settings flag
      // under name plus "_in_settings".
      const auto& colour = std::get<ColourArg>(value);
      line[key] = colour.rgba;
      line[key + "_in_settings"] = colour.in_settings;
    }
  }
  return base::json_line(line);
}

void Recorder::record(Recorded event) {
  // The sink sees the event before it is moved into the list, and it sees it even when recording
  // is off.
  if (sink_) sink_(event);
  if (enabled_) events_.push_back(std::move(event));
}

// Returns copies, so later recording does not change the result.
std::vector<Recorded> Recorder::calls(uint32_t svc) const {
  std::vector<Recorded> out;
  for (const auto& event : events_)
    if (event.svc == svc) out.push_back(event);
  return out;
}

}  // namespace zefo::host
