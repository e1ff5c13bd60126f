// The store load: reads the organizer's index and data files, has every entry
// decoded by the firmware, keeps the five earliest unfinished appointments and
// rebuilds the screen lines from them.
#pragma once

#include <stdint.h>

#include "firmware/records.h"

namespace zefo {

struct AppRecord;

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

// What the reader takes from one decoded entry: the last text item, the
// type word in force at the last label item, the last start and end. The
// text points into the decoded items and lasts as long as they do.
struct EntryReading {
  const WString* text;        // nullptr: no text item
  const char* type_word;      // nullptr: no label item, or a type code without a word
  int32_t unknown_type_code;  // the code that abandoned the entry
  int32_t start_year;         // 0: no start
  int32_t start_month;
  int32_t start_day;
  int32_t start_hour;
  int32_t start_minute;
  int32_t end_year;  // 0: no end
  int32_t end_month;
  int32_t end_day;
  int32_t end_hour;
  int32_t end_minute;
};

// The firmware's kind of an item tag (the decoder's table).
typedef int32_t (*TagKindLookup)(int32_t tag);

// Non-zero when the reader reads a data file of this size: one shorter than
// its header or larger than the buffer is passed over.
int32_t DataFileReadable(int32_t size);

// Picks a decoded entry's items as the store reader does, into `reading`,
// and into `scratch`'s text and label as it goes when a scratch record is
// given. Returns 0 when a type code the applet does not know abandons the
// entry (it is then not offered), 1 when the entry is offered.
int32_t ReadDecodedEntry(const DecodedEntry* entry, TagKindLookup tag_kind, EntryReading* reading,
                         AppRecord* scratch);

void LoadApp(void);

}  // namespace zefo
