/*
 * Parses durations, dates and moments from user text, converts and checks UTF-8 with ICU, escapes
 * text for messages, and splits command lines into words. read_duration does the duration parse
 * for both parse_duration_ticks and duration_problem; the latter parses again only to tell a
 * too-long duration from a malformed one. read_day is shared by read_date and read_moment. It
 * returns a ParsedMoment whose problem text callers place after the quoted input.
 */
#include "tools/common/text.h"

#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "host/runtime/clock.h"
#include "tools/common/errors.h"

namespace zefo::tool {

namespace {

enum class DurationFault { none, form, too_long };

// The ticks, or what is wrong with the text.
std::pair<uint64_t, DurationFault> read_duration(std::string_view text) {
  text = trim(text);
  if (text.empty()) return {0, DurationFault::form};
  // Ten years of ticks is far below 2^64; refuse anything larger.
  constexpr uint64_t limit = 10ull * 366 * 24 * 60 * host::ticks_per_minute;
  uint64_t total = 0;
  bool too_long = false;
  std::size_t at = 0;
  while (at < text.size()) {
    uint64_t number = 0;
    // from_chars takes no sign or spaces, so "-5s" and "5 s" are form faults. An out-of-range
    // number still advances end, so its unit is checked and the fault becomes too_long.
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), number);
    if (end == text.data() + at) return {0, DurationFault::form};
    if (error == std::errc::result_out_of_range) too_long = true;
    else if (error != std::errc{}) return {0, DurationFault::form};
    at = static_cast<std::size_t>(end - text.data());
    // A number without a unit means seconds, but only when it is the whole text: "90" is 90 s.
    uint64_t unit = host::ticks_per_second;
    if (at < text.size()) {
      switch (text[at]) {
        case 't': unit = 1; break;
        case 's': unit = host::ticks_per_second; break;
        case 'm': unit = host::ticks_per_minute; break;
        case 'h': unit = 60 * host::ticks_per_minute; break;
        case 'd': unit = 24 * 60 * host::ticks_per_minute; break;
        default: return {0, DurationFault::form};
      }
      ++at;
    } else if (total != 0 || too_long) {
      return {0, DurationFault::form};  // "1m30" is ambiguous
    }
    // Checking number against limit/unit first keeps number*unit from overflowing. Once too long,
    // parsing goes on, so a later form fault still wins.
    if (too_long || number > limit / unit || total + number * unit > limit) {
      too_long = true;
      continue;
    }
    total += number * unit;
  }
  // Form faults return early, so too_long is reported only for text that is otherwise well formed:
  // "3660d" is within the limit, "3661d" is too long.
  if (too_long) return {0, DurationFault::too_long};
  return {total, DurationFault::none};
}

}  // namespace

std::optional<uint64_t> parse_duration_ticks(std::string_view text) {
  const auto [ticks, fault] = read_duration(text);
  if (fault != DurationFault::none) return std::nullopt;
  return ticks;
}

std::string duration_problem(std::string_view text) {
  if (read_duration(text).second == DurationFault::too_long)
    return "is longer than ten years, the longest run (e.g. 3650d)";
  return "is not a duration (90s, 10m, 2h, 1d, 300t, 1h30m)";
}

namespace {

// A run of `min`..`max` digits at `at`; advances `at`.
std::optional<int> digits(std::string_view text, std::size_t& at, std::size_t min, std::size_t max) {
  std::size_t end = at;
  // Stops at max digits, so "20245-01-01" reads the year 2024 and leaves 5, which fails the dash
  // check.
  while (end < text.size() && end - at < max && std::isdigit(static_cast<unsigned char>(text[end])))
    ++end;
  if (end - at < min) return std::nullopt;
  int value = 0;
  // At most four digits are read, so the value always fits in an int.
  std::from_chars(text.data() + at, text.data() + end, value);
  at = end;
  return value;
}

bool expect(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

// The date part at `at`; the problem in words when it is not a day of the
// calendar.
ParsedMoment read_day(std::string_view text, std::size_t& at, std::string_view form) {
  const auto year = digits(text, at, 4, 4);
  const bool dash1 = expect(text, at, '-');
  const auto month = digits(text, at, 2, 2);
  const bool dash2 = expect(text, at, '-');
  const auto day = digits(text, at, 2, 2);
  if (!year || !dash1 || !month || !dash2 || !day)
    return {std::nullopt, "is not of the form " + std::string(form)};
  namespace ch = std::chrono;
  const ch::year_month_day date{ch::year{*year}, ch::month{static_cast<unsigned>(*month)},
                                ch::day{static_cast<unsigned>(*day)}};
  // The month is checked before the day, so "2024-13-01" blames the month. date.ok() then rejects
  // "2023-02-29" as day 29 not in that month.
  if (!date.month().ok()) return {std::nullopt, "month " + std::to_string(*month) + " is not 1..12"};
  if (!date.ok())
    return {std::nullopt, "day " + std::to_string(*day) + " is not in that month"};
  if (*year < first_phone_year || *year > last_phone_year)
    return {std::nullopt, "year " + std::to_string(*year) + " is not " +
                              std::to_string(first_phone_year) + ".." +
                              std::to_string(last_phone_year) +
                              ", the years a phone's organizer entry holds"};
  return {base::DateTime{*year, *month, *day, 0, 0, 0}, {}};
}

}  // namespace

ParsedMoment read_date(std::string_view text) {
  text = trim(text);
  std::size_t at = 0;
  ParsedMoment parsed = read_day(text, at, "YYYY-MM-DD");
  // A valid date followed by more text, such as "2024-01-01x", is a form fault.
  if (parsed.moment && at != text.size()) return {std::nullopt, "is not of the form YYYY-MM-DD"};
  return parsed;
}

ParsedMoment read_moment(std::string_view text) {
  text = trim(text);
  constexpr std::string_view form = "YYYY-MM-DD HH:MM";
  std::size_t at = 0;
  ParsedMoment parsed = read_day(text, at, form);
  if (!parsed.moment) return parsed;
  // ISO 8601 puts a T between the date and the time.
  if (!expect(text, at, ' ') && !expect(text, at, 'T')) return {std::nullopt, "is not of the form " + std::string(form)};
  const auto hour = digits(text, at, 2, 2);
  const bool colon = expect(text, at, ':');
  const auto minute = digits(text, at, 2, 2);
  std::optional<int> second = 0;
  // Seconds are optional. A colon with no two digits after it makes second empty, which is then a
  // form fault.
  if (at < text.size() && expect(text, at, ':')) second = digits(text, at, 2, 2);
  if (!hour || !colon || !minute || !second || at != text.size())
    return {std::nullopt, "is not of the form " + std::string(form)};
  // Ranges are checked after the form, so "2024-01-01 24:00" reports hour 24 rather than a bad
  // form.
  if (*hour > 23) return {std::nullopt, "hour " + std::to_string(*hour) + " is not 00..23"};
  if (*minute > 59) return {std::nullopt, "minute " + std::to_string(*minute) + " is not 00..59"};
  if (*second > 59) return {std::nullopt, "second " + std::to_string(*second) + " is not 00..59"};
  parsed.moment->hour = *hour;
  parsed.moment->minute = *minute;
  parsed.moment->second = *second;
  return parsed;
}

base::DateTime parse_moment(std::string_view text, std::string_view what) {
  const ParsedMoment parsed = read_moment(text);
  if (!parsed.moment)
    throw UsageError(std::string(what) + ": \"" + printable(text) + "\" " + parsed.problem);
  return *parsed.moment;
}

std::optional<base::DateTime> parse_date(std::string_view text) { return read_date(text).moment; }

base::DateTime add_minutes(const base::DateTime& moment, int64_t minutes) {
  // Going through seconds carries across midnight, month and year ends; negative minutes go back.
  return base::from_seconds(base::to_seconds(moment) + minutes * 60);
}

std::optional<std::u16string> utf8_to_utf16(std::string_view text) {
  // ICU takes lengths as int32_t.
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  // The first call has no buffer and only measures: U_BUFFER_OVERFLOW_ERROR is the expected
  // result, while ill-formed UTF-8 fails here.
  u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  // The buffer is exactly the measured length with no room for a terminator; ICU reports that as a
  // warning, not a failure.
  std::u16string out(static_cast<std::size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8(out.data(), length, &length, text.data(), static_cast<int32_t>(text.size()),
                &status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

std::optional<std::size_t> first_bad_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  // Only the first INT32_MAX bytes are checked.
  const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  int32_t at = 0;
  while (at < length) {
    const int32_t start = at;
    UChar32 c = 0;
    // U8_NEXT sets c negative for an ill-formed sequence and moves past it; start keeps the offset
    // of its first byte.
    U8_NEXT(bytes, at, length, c);
    if (c < 0) return static_cast<std::size_t>(start);
  }
  return std::nullopt;
}

void require_utf8(std::string_view text, std::string_view what) {
  const auto bad = first_bad_utf8(text);
  if (!bad) return;
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(static_cast<uint8_t>(text[*bad])));
  // The byte is counted from 1: "caf" followed by byte 0xE9 reports byte 4 (0xE9).
  throw UsageError(std::string(what) + ": byte " + std::to_string(*bad + 1) + " (" + hex +
                   ") is not UTF-8; give the text in UTF-8");
}

std::string printable(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  std::string out;
  out.reserve(text.size());
  char buffer[16];
  int32_t at = 0;
  while (at < length) {
    const int32_t start = at;
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (c < 0) {
      // Each byte of a sequence that is not UTF-8 on its own.
      for (int32_t i = start; i < at; ++i) {
        std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(bytes[i]));
        out += buffer;
      }
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(c));
      out += buffer;
    } else if ((c >= 0x80 && c < 0xA0) || (c >= 0x2028 && c <= 0x202E) ||
               (c >= 0x2066 && c <= 0x2069)) {
      // C1 controls, line separators and bidirectional overrides, which
      // would move or hide what follows.
      std::snprintf(buffer, sizeof buffer, "\\u{%04X}", static_cast<unsigned>(c));
      out += buffer;
    } else {
      // Copies the original bytes of the character rather than encoding it again.
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
    }
  }
  return out;
}

std::string lower(std::string_view text) {
  std::string out(text);
  // Works byte by byte through tolower, so multi-byte characters are left as they are in the C
  // locale.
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
    // '#' starts a comment only where a word would start, so "a#b" stays one word.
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
        // A backslash escapes only a quote or a backslash; any other backslash is kept. "a\"b\\c"
        // in quotes gives a"b\c.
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
