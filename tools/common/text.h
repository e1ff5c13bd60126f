// Small text helpers shared by the commands: durations, moments, case
// folding, JSON strings, quoted words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/date_time.h"
#include "base/json_line.h"

namespace zefo::tool {

using base::json_string;

// "90s", "10m", "2h", "1d", "300t" (ticks), or a bare number of seconds; a
// sum such as "1m30s" is allowed. Nothing for anything else.
std::optional<uint64_t> parse_duration_ticks(std::string_view text);
// Why parse_duration_ticks refused the text, to follow it in a message:
// "is longer than ten years ..." or "is not a duration (90s, ...)".
std::string duration_problem(std::string_view text);

// The years a moment may have anywhere a user gives one (an appointment,
// the phone's clock, an import's window): an organizer entry keeps its year
// as one byte above 1792, and the applet reads no more.
inline constexpr int first_phone_year = 1792;
inline constexpr int last_phone_year = 2047;

// The one reader of moments the user gives (the command line, --items, the
// page, scenario scripts): "YYYY-MM-DD HH:MM", or with ":SS", or ISO 8601's
// "YYYY-MM-DDTHH:MM[:SS]"; checked as a calendar moment through std::chrono
// and within the phone's years. What is wrong, in words, when it is no
// moment ("month 13 is not 1..12").
struct ParsedMoment {
  std::optional<base::DateTime> moment;
  std::string problem;
};
ParsedMoment read_moment(std::string_view text);
ParsedMoment read_date(std::string_view text);  // "YYYY-MM-DD", at 00:00

// Throws UsageError naming `what` and the text when it is not a real moment.
base::DateTime parse_moment(std::string_view text, std::string_view what);
// "YYYY-MM-DD"; nothing when it is not a real date.
std::optional<base::DateTime> parse_date(std::string_view text);
// The moment `minutes` later (earlier when negative), by std::chrono.
base::DateTime add_minutes(const base::DateTime& moment, int64_t minutes);

// UTF-8 text as UTF-16, through ICU; nothing when the text is not well-formed
// UTF-8 (an overlong form, a surrogate, a cut sequence, a stray byte).
std::optional<std::u16string> utf8_to_utf16(std::string_view text);
// The offset of the first byte that is not well-formed UTF-8; nothing when
// the whole text is.
std::optional<std::size_t> first_bad_utf8(std::string_view text);
// Throws UsageError "WHAT: byte N (0xHH) is not UTF-8 ..." for text given on
// the command line that is not UTF-8.
void require_utf8(std::string_view text, std::string_view what);

// Text from a file or the command line as it is safe to print on a
// terminal: control characters (C0, DEL, C1) and bytes that are not UTF-8
// escaped as \n, \t, \xHH or \u{HHHH}; everything else as it is.
std::string printable(std::string_view text);

std::string lower(std::string_view text);
bool iequals(std::string_view a, std::string_view b);
std::string_view trim(std::string_view text);

// Splits a line into words: blanks separate, double quotes group (with \" and
// \\ inside), '#' outside quotes starts a comment. Throws std::invalid_argument
// for an unclosed quote.
std::vector<std::string> split_words(std::string_view line);

}  // namespace zefo::tool
