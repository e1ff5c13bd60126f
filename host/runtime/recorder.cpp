#include "host/runtime/recorder.h"

#include <cstdio>

namespace zefo::host {

const ArgValue* Recorded::find(std::string_view name) const {
  for (const auto& [key, value] : args)
    if (key == name) return &value;
  return nullptr;
}

int64_t Recorded::num(std::string_view name, int64_t fallback) const {
  const ArgValue* value = find(name);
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

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

namespace {
void append_json_string(std::string& out, std::string_view text) { out += json_string(text); }
}  // namespace

std::string to_json_line(const Recorded& event) {
  std::string out = "{\"t\": ";
  out += std::to_string(event.t);
  if (event.svc != 0) {
    char svc[16];
    std::snprintf(svc, sizeof svc, "0x%X", event.svc);
    out += ", \"svc\": ";
    append_json_string(out, svc);
  }
  out += ", \"what\": ";
  append_json_string(out, event.what);
  for (const auto& [key, value] : event.args) {
    out += ", ";
    append_json_string(out, key);
    out += ": ";
    if (const auto* number = std::get_if<int64_t>(&value)) {
      out += std::to_string(*number);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
      append_json_string(out, *text);
    } else {
      const auto& colour = std::get<ColourArg>(value);
      // Appended piece by piece: GCC 12 at -O3 misreads "[" + std::string.
      for (std::size_t i = 0; i < colour.rgba.size(); ++i) {
        out += i == 0 ? "[" : ", ";
        out += std::to_string(colour.rgba[i]);
      }
      out += "]";
      out += ", ";
      append_json_string(out, key + "_in_settings");
      out += colour.in_settings ? ": true" : ": false";
    }
  }
  out += "}";
  return out;
}

void Recorder::record(Recorded event) {
  if (sink_) sink_(event);
  if (enabled_) events_.push_back(std::move(event));
}

std::vector<Recorded> Recorder::calls(uint32_t svc) const {
  std::vector<Recorded> out;
  for (const auto& event : events_)
    if (event.svc == svc) out.push_back(event);
  return out;
}

}  // namespace zefo::host
