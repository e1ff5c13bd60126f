// The firmware's small printf: %d %i %u %x %s %c %% with optional zero flag
// and width (so %02d), nothing else. Unknown conversions are copied as text;
// a %s with a null pointer prints "(null)".
#pragma once

#include <cstdarg>
#include <string>

namespace zefo::host {

std::string format_text(const char* format, va_list args);

}  // namespace zefo::host
