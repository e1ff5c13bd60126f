// JSON for people and scripts alike: a value on one line, written by
// nlohmann_json, spaced as `{"t": 216, "what": "message", "rgba": [1, 2]}`.
// Text that is not valid UTF-8 is written with U+FFFD in place of the bad
// bytes, so every line stays valid JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace zefo::base {

std::string json_line(const nlohmann::ordered_json& value);

// A JSON string literal for a UTF-8 text, quotes included.
std::string json_string(std::string_view text);

}  // namespace zefo::base
