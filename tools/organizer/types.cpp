/*
 * Maps appointment type codes to and from command-line words, decimal numbers and iCalendar
 * category names, using a linear search of one table of six codes.
 */
#include "tools/organizer/types.h"

#include <array>
#include <string>

#include "host/organizer/format.h"
#include "tools/common/text.h"

namespace zefo::tool {

namespace {
namespace type = host::organizer::type;
struct Word {
  uint8_t code;
  std::string_view word;
  std::string_view category;
};
constexpr std::array<Word, 6> words{{
    {type::reminder, "REMIND", "reminder"},
    {type::voice, "VOICE", "voice"},
    {type::meeting, "MEET", "meeting"},
    {type::holiday, "HOLI", "holiday"},
    {type::birthday, "BIRTH", "birthday"},
    {type::call, "CALL", "call"},
}};
}  // namespace

std::optional<uint8_t> parse_type(std::string_view text) {
  text = trim(text);
  // The text is trimmed, then compared with the word ignoring case, or with the code's decimal
  // form exactly; for example " meet " gives type::meeting and "0x4" gives nothing.
  for (const Word& w : words)
    if (iequals(text, w.word) || text == std::to_string(w.code)) return w.code;
  return std::nullopt;
}

std::string_view type_word(uint8_t code) {
  for (const Word& w : words)
    if (w.code == code) return w.word;
  // A code that is not in the table gives "?".
  return "?";
}

std::optional<uint8_t> category_type(std::string_view category) {
  category = trim(category);
  // A category may be the category name or the short word, ignoring case, so "MEET" and "meeting"
  // give the same code; numbers are not accepted here.
  for (const Word& w : words)
    if (iequals(category, w.category) || iequals(category, w.word)) return w.code;
  return std::nullopt;
}

}  // namespace zefo::tool
