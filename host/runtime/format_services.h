// The formatting services (0x16, 0x11B, 0x124) with their arguments from any
// source: the C entry points hand over a variadic call's, the ARM bridge the
// emulated CPU's. One implementation, so that each format is checked and
// counted in one place on both CPUs.
#pragma once

#include <cstdint>

#include "host/runtime/format.h"

struct WString;

namespace zefo::host {

int32_t format_service(char* buffer, const char* format, FormatArguments& args);
int32_t format_bounded_service(char* buffer, int32_t size, const char* format,
                               FormatArguments& args);
int32_t ws_format_service(WString* string, const char* format, FormatArguments& args);

}  // namespace zefo::host
