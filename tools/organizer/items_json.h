// Explicit organizer items from JSON, for tests that need entries the
// organizer itself would not write (items in any order, skip flags, unknown
// tags, repeated items):
//
//   [{"tag": 9, "code": 4}, {"tag": 17, "text": "Standup"},
//    {"tag": 22, "datetime": "2026-03-05 09:05"}, {"tag": 26, "datetime": "2026-03-05 09:20"},
//    {"tag": 13, "alarm": 10}, {"tag": 99, "hex": "0102ff", "skip": 1}]
//
// Each item has a tag (0..255), an optional skip flag (0..255) and exactly one
// of: "text" (UTF-8, stored as UTF-16), "datetime", "code" (type code),
// "alarm" (minutes before the start), "hex" (raw data bytes).
#pragma once

#include <string_view>
#include <vector>

#include "host/organizer/codec.h"

namespace zefo::tool {

// Throws Failure naming the item (by index) and the field at fault.
std::vector<host::organizer::Item> items_from_json(std::string_view json);

}  // namespace zefo::tool
