// The store load: reads the organizer's index and data files, has every entry
// decoded by the firmware, keeps the five earliest unfinished appointments and
// rebuilds the screen lines from them.
#pragma once

#include <stdint.h>

namespace zefo {

constexpr int32_t kEntryCount = 5000;
constexpr int32_t kIndexSize = 631;
constexpr int32_t kIndexBitmapOffset = 6;
// The shortest index the el firmware writes: 194 bytes cover entries 0 to 1503.
constexpr int32_t kShortestIndex = 194;
constexpr int32_t kFileBufferSize = 65536;
constexpr int32_t kDataHeaderSize = 8;
constexpr int32_t kMaxItems = 40;
constexpr int32_t kPathSize = 128;

// Item kinds and tags the reader uses.
constexpr int32_t KIND_TYPE_CODE = 3;
constexpr int32_t KIND_TEXT = 5;
constexpr int32_t KIND_DATETIME = 6;
constexpr uint8_t TAG_TEXT = 17;
constexpr uint8_t TAG_START = 22;
constexpr uint8_t TAG_LABEL = 25;
constexpr uint8_t TAG_END = 26;

// Date-time items store the year less this.
constexpr int32_t kYearBase = 1792;

void LoadApp(void);

}  // namespace zefo
