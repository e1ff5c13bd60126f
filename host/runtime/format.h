// The firmware's small printf: %d %i %u %x %s %c %% with optional zero flag
// and width (so %02d), nothing else. Unknown conversions are copied as text;
// a %s with a null pointer prints "(null)".
#pragma once

#include <cstdarg>
#include <string>

#include "host/phone/function_ref.h"

namespace zefo::host {

// Where the arguments come from, one at a time in the format's order: a C
// variadic call on the host, an emulated CPU's registers and stack otherwise.
class FormatArguments {
 public:
  virtual ~FormatArguments() = default;
  virtual int next_int() = 0;
  virtual unsigned next_unsigned() = 0;
  virtual const char* next_string() = 0;
};

// The arguments of a C variadic call (a copy of the list, ended with it).
class VaArguments final : public FormatArguments {
 public:
  explicit VaArguments(va_list args);
  ~VaArguments() override;
  VaArguments(const VaArguments&) = delete;
  VaArguments& operator=(const VaArguments&) = delete;
  int next_int() override;
  unsigned next_unsigned() override;
  const char* next_string() override;

 private:
  va_list args_;
};

// Whether a %s argument may be read; one that may not prints as nothing.
using StringCheck = FunctionRef<bool(const char*)>;

std::string format_text(const char* format, va_list args);
std::string format_text(const char* format, va_list args, StringCheck string_ok);
std::string format_text(const char* format, FormatArguments& args);
std::string format_text(const char* format, FormatArguments& args, StringCheck string_ok);
// The same into `out`, cleared first: a caller that formats for every entry
// keeps one buffer rather than a new string each time.
void format_text_into(std::string& out, const char* format, va_list args, StringCheck string_ok);
void format_text_into(std::string& out, const char* format, FormatArguments& args,
                      StringCheck string_ok);

}  // namespace zefo::host
