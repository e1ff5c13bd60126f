// Appointment type codes by number or word, as the command line and the
// iCalendar categories name them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zefo::tool {

// "1", "2", "4", "8", "16", "32" or REMIND, VOICE, MEET, HOLI, BIRTH, CALL in
// any case; nothing for anything else.
std::optional<uint8_t> parse_type(std::string_view text);
// The short word for a code ("MEET"), or the number for an unknown one.
std::string_view type_word(uint8_t code);
// An iCalendar category ("Meeting", "holiday", "BIRTHDAY", "call", "voice")
// as a type code; nothing for a category that maps to none.
std::optional<uint8_t> category_type(std::string_view category);

}  // namespace zefo::tool
