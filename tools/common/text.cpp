#include "tools/common/text.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <stdexcept>

#include "tools/common/errors.h"

namespace zefo::tool {

std::optional<uint64_t> parse_duration_ticks(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  uint64_t total = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), number);
    if (error != std::errc{} || end == text.data() + at) return std::nullopt;
    at = static_cast<std::size_t>(end - text.data());
    uint64_t unit = host::ticks_per_second;
    if (at < text.size()) {
      switch (text[at]) {
        case 't': unit = 1; break;
        case 's': unit = host::ticks_per_second; break;
        case 'm': unit = host::ticks_per_minute; break;
        case 'h': unit = 60 * host::ticks_per_minute; break;
        case 'd': unit = 24 * 60 * host::ticks_per_minute; break;
        default: return std::nullopt;
      }
      ++at;
    } else if (total != 0) {
      return std::nullopt;  // "1m30" is ambiguous
    }
    // Ten years of ticks is far below 2^64; refuse anything larger.
    constexpr uint64_t limit = 10ull * 366 * 24 * 60 * host::ticks_per_minute;
    if (number > limit / unit || total + number * unit > limit) return std::nullopt;
    total += number * unit;
  }
  return total;
}

host::DateTime parse_moment(std::string_view text, std::string_view what) {
  const auto moment = host::parse_date_time(trim(text));
  if (!moment)
    throw UsageError(std::string(what) + ": \"" + std::string(text) +
                     "\" is not a moment of the form YYYY-MM-DD HH:MM");
  return *moment;
}

std::optional<host::DateTime> parse_date(std::string_view text) {
  return host::parse_date_time(std::string(trim(text)) + " 00:00");
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool iequals(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

std::vector<std::string> split_words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < line.size()) {
    const char c = line[at];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++at;
      continue;
    }
    if (c == '#') break;
    std::string word;
    if (c == '"') {
      ++at;
      bool closed = false;
      while (at < line.size()) {
        const char d = line[at++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d == '\\' && at < line.size() && (line[at] == '"' || line[at] == '\\')) {
          word.push_back(line[at++]);
          continue;
        }
        word.push_back(d);
      }
      if (!closed) throw std::invalid_argument("a quote is not closed");
    } else {
      while (at < line.size() && !std::isspace(static_cast<unsigned char>(line[at]))) word.push_back(line[at++]);
    }
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace zefo::tool
