// UTF-8 and UTF-16 text, each way. Ill-formed input is not refused: each
// maximal ill-formed part becomes one U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace zefo::base {

std::u16string utf8_to_utf16(std::string_view utf8);
std::string utf16_to_utf8(std::u16string_view utf16);

}  // namespace zefo::base
