// Host-side access to the firmware's wide strings (see firmware/records.h for
// the layout): creation through the phone's heap, reading and writing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "firmware/records.h"
#include "host/runtime/memory.h"

namespace zefo::host {

// A new empty wide string with room for `capacity` characters, or nullptr when
// memory fails. The header and body live in one tracked block.
WString* create_wide_string(Memory& memory, int32_t capacity, Owner owner);
bool release_wide_string(Memory& memory, WString* string);

std::u16string_view wide_view(const WString* string);
uint32_t wide_length(const WString* string);
// Replaces the text; cut at the capacity.
void wide_assign(WString* string, std::u16string_view text);
// Appends; cut at the capacity.
void wide_append(WString* string, std::u16string_view text);

}  // namespace zefo::host
