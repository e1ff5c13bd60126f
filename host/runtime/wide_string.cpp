/*
 * Creates, reads and writes the firmware's wide strings, whose body starts with one length unit
 * followed by the characters. Every write goes through wide_append, which cuts at the capacity
 * without splitting a surrogate pair.
 */
#include "host/runtime/wide_string.h"

#include <algorithm>
#include <cstdint>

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
  // A negative capacity is taken as zero, giving a string with room for its length unit only.
  if (capacity < 0) capacity = 0;
  // Header and body in one block: the body holds the length unit and
  // `capacity` characters.
  const std::size_t size = sizeof(WString) + (static_cast<std::size_t>(capacity) + 1) * 2;
  // The block is the header plus (capacity + 1) two-byte units: for capacity 80, the body takes
  // 162 bytes.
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
  // A length unit above the capacity is read as the capacity, so a view never runs past the body.
  return std::min<uint32_t>(string->body[0], string->capacity);
}

std::u16string_view wide_view(const WString* string) {
  if (string == nullptr || string->body == nullptr) return {};
  return {reinterpret_cast<const char16_t*>(string->body + 1), wide_length(string)};
}

void wide_assign(WString* string, std::u16string_view text) {
  if (string == nullptr || string->body == nullptr) return;
  // Setting the length to zero first makes the append write from the start of the body.
  string->body[0] = 0;
  wide_append(string, text);
}

void wide_append(WString* string, std::u16string_view text) {
  if (string == nullptr || string->body == nullptr) return;
  const uint32_t length = wide_length(string);
  const uint32_t room = string->capacity - length;
  // Example: capacity 5 holding 3 units, and a 3-unit text whose second and third units form a
  // pair. Room is 2, so count is 2, and the pair check lowers it to 1.
  auto count = static_cast<uint32_t>(std::min<std::size_t>(room, text.size()));
  // A cut between the two halves of a surrogate pair would leave half a
  // character, which reads back as U+FFFD: cut before the pair instead.
  if (count > 0 && count < text.size() && is_high_surrogate(text[count - 1]) &&
      is_low_surrogate(text[count]))
    --count;
  std::copy_n(text.data(), count, reinterpret_cast<char16_t*>(string->body + 1 + length));
  string->body[0] = static_cast<uint16_t>(length + count);
}

}  // namespace zefo::host
