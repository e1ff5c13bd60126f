#include "host/runtime/wide_string.h"

#include <algorithm>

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

std::u16string utf8_to_utf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    char32_t code = 0xFFFD;
    std::size_t length = 1;
    if (c < 0x80) {
      code = c;
    } else if ((c >> 5) == 0x6) {
      length = 2;
    } else if ((c >> 4) == 0xE) {
      length = 3;
    } else if ((c >> 3) == 0x1E) {
      length = 4;
    }
    if (length > 1) {
      if (i + length > utf8.size()) {
        length = 1;
      } else {
        code = c & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
          const auto next = static_cast<unsigned char>(utf8[i + k]);
          if ((next >> 6) != 0x2) {
            code = 0xFFFD;
            length = k;
            break;
          }
          code = (code << 6) | (next & 0x3F);
        }
      }
    }
    i += length;
    if (code >= 0x10000 && code <= 0x10FFFF) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(code > 0x10FFFF ? u'\uFFFD' : static_cast<char16_t>(code));
    }
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t code = utf16[i];
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code < 0xE000) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

}  // namespace zefo::host
