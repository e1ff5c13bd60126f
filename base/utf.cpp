#include "base/utf.h"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <climits>
#include <cstdint>
#include <stdexcept>

namespace zefo::base {

// Both directions go through ICU, which follows Unicode's rules for what is
// ill-formed: an overlong form, a surrogate or a code point past U+10FFFF in
// UTF-8, and a lone surrogate in UTF-16, each become U+FFFD, one for each
// maximal ill-formed part, never a character the bytes did not spell.
std::u16string utf8_to_utf16(std::string_view utf8) {
  if (utf8.empty()) return {};
  if (utf8.size() > static_cast<std::size_t>(INT32_MAX)) throw std::length_error("text too long");
  std::u16string out(utf8.size(), u'\0');  // UTF-16 never needs more units than UTF-8 bytes
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, utf8.data(),
                       static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("UTF-8: ") + u_errorName(status));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string utf16_to_utf8(std::u16string_view utf16) {
  if (utf16.empty()) return {};
  if (utf16.size() > static_cast<std::size_t>(INT32_MAX / 3)) throw std::length_error("text too long");
  std::string out(utf16.size() * 3, '\0');  // at most three bytes for each unit
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, utf16.data(),
                     static_cast<int32_t>(utf16.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("UTF-16: ") + u_errorName(status));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

}  // namespace zefo::base
