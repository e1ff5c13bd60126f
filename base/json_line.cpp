#include "base/json_line.h"

namespace zefo::base {

std::string json_line(const nlohmann::ordered_json& value) {
  // Indented output puts every member and element on its own line; inside
  // strings a line break is always escaped, so each raw '\n' is layout and
  // becomes one space, or nothing next to a bracket.
  const std::string indented =
      value.dump(0, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  std::string out;
  out.reserve(indented.size());
  for (std::size_t i = 0; i < indented.size(); ++i) {
    const char c = indented[i];
    if (c != '\n') {
      out.push_back(c);
      continue;
    }
    const char before = out.empty() ? '\0' : out.back();
    const char after = i + 1 < indented.size() ? indented[i + 1] : '\0';
    if (before == '{' || before == '[' || after == '}' || after == ']') continue;
    out.push_back(' ');
  }
  return out;
}

std::string json_string(std::string_view text) {
  return json_line(std::string(text));
}

}  // namespace zefo::base
