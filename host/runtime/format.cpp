#include "host/runtime/format.h"

#include <cstdint>
#include <cstdio>

namespace zefo::host {

namespace {

class VaArguments final : public FormatArguments {
 public:
  explicit VaArguments(va_list args) { va_copy(args_, args); }
  ~VaArguments() override { va_end(args_); }
  int next_int() override { return va_arg(args_, int); }
  unsigned next_unsigned() override { return va_arg(args_, unsigned); }
  const char* next_string() override { return va_arg(args_, const char*); }

 private:
  va_list args_;
};

}  // namespace

std::string format_text(const char* format, va_list args) {
  VaArguments source(args);
  return format_text(format, source);
}

std::string format_text(const char* format, va_list args, StringCheck string_ok) {
  VaArguments source(args);
  return format_text(format, source, string_ok);
}

std::string format_text(const char* format, FormatArguments& args) {
  return format_text(format, args, [](const char*) { return true; });
}

std::string format_text(const char* format, FormatArguments& args, StringCheck string_ok) {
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
        std::snprintf(number, sizeof number, "%d", args.next_int());
        piece = number;
        break;
      case 'u':
        std::snprintf(number, sizeof number, "%u", args.next_unsigned());
        piece = number;
        break;
      case 'x':
        std::snprintf(number, sizeof number, "%x", args.next_unsigned());
        piece = number;
        break;
      case 'c':
        piece.push_back(static_cast<char>(args.next_int()));
        break;
      case 's': {
        const char* text = args.next_string();
        piece = text == nullptr ? "(null)" : string_ok(text) ? text : "";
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
