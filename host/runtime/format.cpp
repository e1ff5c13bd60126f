/*
 * Implements the firmware's small printf over any argument source: every format_text overload ends
 * in format_text_into, which copies literal runs whole, reads an optional zero flag and width,
 * converts one argument per conversion into a small stack buffer, and pads on the left.
 */
#include "host/runtime/format.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

namespace zefo::host {

VaArguments::VaArguments(va_list args) {
  // The list is copied here and the copy ended by the destructor, so the caller's own list is not
  // advanced.
  va_copy(args_, args);
}
VaArguments::~VaArguments() {
  va_end(args_);
}
int VaArguments::next_int() {
  return va_arg(args_, int);
}
unsigned VaArguments::next_unsigned() {
  return va_arg(args_, unsigned);
}
const char* VaArguments::next_string() {
  return va_arg(args_, const char*);
}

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
  format_text_into(out, format, args, string_ok);
  return out;
}

void format_text_into(std::string& out, const char* format, va_list args, StringCheck string_ok) {
  VaArguments source(args);
  format_text_into(out, format, source, string_ok);
}

void format_text_into(std::string& out, const char* format, FormatArguments& args,
                      StringCheck string_ok) {
  out.clear();
  if (format == nullptr) return;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      // The text up to the next conversion in one piece: most formats are
      // trace lines and paths, mostly literal.
      const char* run_end = std::strchr(p, '%');
      if (run_end == nullptr) run_end = p + std::strlen(p);
      out.append(p, static_cast<std::size_t>(run_end - p));
      // Back one, since the loop's ++p then lands on the next '%' or on the terminator.
      p = run_end - 1;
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
    // Numbers and characters are put together here; a text is appended as
    // it stands (no copy: every file path and trace line comes through).
    char number[16];
    std::string_view piece;
    switch (*p) {
      case 'd':
      case 'i':
        piece = {number, static_cast<std::size_t>(
                             std::to_chars(number, std::end(number), args.next_int()).ptr - number)};
        break;
      case 'u':
        piece = {number, static_cast<std::size_t>(
                             std::to_chars(number, std::end(number), args.next_unsigned()).ptr -
                             number)};
        break;
      case 'x':
        piece = {number, static_cast<std::size_t>(
                             std::to_chars(number, std::end(number), args.next_unsigned(), 16).ptr -
                             number)};
        break;
      case 'c':
        number[0] = static_cast<char>(args.next_int());
        piece = {number, 1};
        break;
      case 's': {
        const char* text = args.next_string();
        // A null text prints (null) and one the check refuses prints nothing; either way a text is
        // padded with spaces, never zeros.
        piece = text == nullptr ? "(null)" : string_ok(text) ? text : "";
        zero = false;
        break;
      }
      case '%':
        out.push_back('%');
        // A %% consumes no argument and ignores any width given.
        continue;
      default:
        // Not ours: keep the text as written and consume no argument.
        out.append(start, *p == '\0' ? p : p + 1);
        if (*p == '\0') return;
        continue;
    }
    // Width only pads; a piece longer than the width is never cut.
    if (static_cast<int>(piece.size()) < width) {
      const std::size_t pad = width - piece.size();
      // With %05d and -42, pad is 2 and the sign goes first, giving -0042.
      if (zero && !piece.empty() && piece[0] == '-') {
        out.push_back('-');
        piece.remove_prefix(1);
      }
      out.append(pad, zero ? '0' : ' ');
    }
    out += piece;
  }
}

}  // namespace zefo::host
