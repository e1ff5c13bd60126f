#include "host/runtime/format.h"

#include <cstdint>
#include <cstdio>

namespace zefo::host {

std::string format_text(const char* format, va_list args) {
  std::string out;
  if (format == nullptr) return out;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      out.push_back(*p);
      continue;
    }
    const char* start = p;
    ++p;
    bool zero = false;
    if (*p == '0') {
      zero = true;
      ++p;
    }
    int width = 0;
    while (*p >= '0' && *p <= '9' && width < 100) width = width * 10 + (*p++ - '0');
    std::string piece;
    char number[32];
    switch (*p) {
      case 'd':
      case 'i':
        std::snprintf(number, sizeof number, "%d", va_arg(args, int));
        piece = number;
        break;
      case 'u':
        std::snprintf(number, sizeof number, "%u", va_arg(args, unsigned));
        piece = number;
        break;
      case 'x':
        std::snprintf(number, sizeof number, "%x", va_arg(args, unsigned));
        piece = number;
        break;
      case 'c':
        piece.push_back(static_cast<char>(va_arg(args, int)));
        break;
      case 's': {
        const char* text = va_arg(args, const char*);
        piece = text != nullptr ? text : "(null)";
        zero = false;
        break;
      }
      case '%':
        out.push_back('%');
        continue;
      default:
        // Not ours: keep the text as written and consume no argument.
        out.append(start, *p == '\0' ? p : p + 1);
        if (*p == '\0') return out;
        continue;
    }
    if (static_cast<int>(piece.size()) < width) {
      const std::size_t pad = width - piece.size();
      if (zero && !piece.empty() && piece[0] == '-')
        piece.insert(1, pad, '0');
      else
        piece.insert(0, pad, zero ? '0' : ' ');
    }
    out += piece;
  }
  return out;
}

}  // namespace zefo::host
