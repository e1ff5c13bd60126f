// Small text helpers shared by the commands: durations, moments, case
// folding, JSON strings, quoted words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/runtime/clock.h"
#include "host/runtime/json_line.h"

namespace zefo::tool {

using host::json_string;

// "90s", "10m", "2h", "1d", "300t" (ticks), or a bare number of seconds; a
// sum such as "1m30s" is allowed. Nothing for anything else.
std::optional<uint64_t> parse_duration_ticks(std::string_view text);

// "YYYY-MM-DD HH:MM" (or with ":SS"); throws UsageError naming `what` and the
// text when it is not a real moment.
host::DateTime parse_moment(std::string_view text, std::string_view what);
// "YYYY-MM-DD"; nothing when it is not a real date.
std::optional<host::DateTime> parse_date(std::string_view text);

std::string lower(std::string_view text);
bool iequals(std::string_view a, std::string_view b);
std::string_view trim(std::string_view text);

// Splits a line into words: blanks separate, double quotes group (with \" and
// \\ inside), '#' outside quotes starts a comment. Throws std::invalid_argument
// for an unclosed quote.
std::vector<std::string> split_words(std::string_view line);

}  // namespace zefo::tool
