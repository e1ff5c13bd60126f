// Walking UTF-16 text by characters. A lone surrogate counts as U+FFFD.
#pragma once

#include <string_view>

namespace zefo::host {

template <typename Visit>
void for_each_character(std::u16string_view text, Visit&& visit) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      visit(static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00)));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      visit(U'\uFFFD');
    } else {
      visit(static_cast<char32_t>(unit));
    }
  }
}

}  // namespace zefo::host
