#include "host/runtime/wide_string.h"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <stdexcept>

namespace zefo::host {

namespace {
bool is_high_surrogate(char16_t unit) {
  return unit >= 0xD800 && unit < 0xDC00;
}
bool is_low_surrogate(char16_t unit) {
  return unit >= 0xDC00 && unit < 0xE000;
}
}  // namespace

WString* create_wide_string(Memory& memory, int32_t capacity, Owner owner) {
  if (capacity < 0) capacity = 0;
  // Header and body in one block: the body holds the length unit and
  // `capacity` characters.
  const std::size_t size = sizeof(WString) + (static_cast<std::size_t>(capacity) + 1) * 2;
  void* block = memory.allocate(size, owner, BlockKind::wide_string);
  if (block == nullptr) return nullptr;
  auto* string = static_cast<WString*>(block);
  string->body = reinterpret_cast<uint16_t*>(static_cast<std::byte*>(block) + sizeof(WString));
  string->marker1 = WSTRING_MARKER1;
  string->marker2 = WSTRING_MARKER2;
  string->reserved = 0;
  string->capacity = static_cast<uint32_t>(capacity);
  string->body[0] = 0;
  return string;
}

bool release_wide_string(Memory& memory, WString* string) {
  return memory.release(string, BlockKind::wide_string);
}

uint32_t wide_length(const WString* string) {
  if (string == nullptr || string->body == nullptr) return 0;
  return std::min<uint32_t>(string->body[0], string->capacity);
}

std::u16string_view wide_view(const WString* string) {
  if (string == nullptr || string->body == nullptr) return {};
  return {reinterpret_cast<const char16_t*>(string->body + 1), wide_length(string)};
}

void wide_assign(WString* string, std::u16string_view text) {
  if (string == nullptr || string->body == nullptr) return;
  string->body[0] = 0;
  wide_append(string, text);
}

void wide_append(WString* string, std::u16string_view text) {
  if (string == nullptr || string->body == nullptr) return;
  const uint32_t length = wide_length(string);
  const uint32_t room = string->capacity - length;
  auto count = static_cast<uint32_t>(std::min<std::size_t>(room, text.size()));
  // A cut between the two halves of a surrogate pair would leave half a
  // character, which reads back as U+FFFD: cut before the pair instead.
  if (count > 0 && count < text.size() && is_high_surrogate(text[count - 1]) &&
      is_low_surrogate(text[count]))
    --count;
  std::copy_n(text.data(), count, reinterpret_cast<char16_t*>(string->body + 1 + length));
  string->body[0] = static_cast<uint16_t>(length + count);
}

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

}  // namespace zefo::host
