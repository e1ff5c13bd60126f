// The organizer's entry decoder behind firmware services 0x16D, 0x16E and
// 0x16F, over an explicit heap so that tests and fuzz targets can run it
// without a phone.
//
// A decoded entry lives in one firmware block, so that handing it back is a
// single call of the release routine:
//
//   block --> [EntryItem x count][WString header per text][text bodies][raw data]
//              ^ DecodedEntry.items
//
// Texts (kinds 5 and 7) become WStrings whose capacity is their length;
// every other item's data is a copy of its bytes followed by one zero byte,
// so a type code is a zero-terminated byte string.
#pragma once

#include <cstdint>

#include "firmware/records.h"
#include "host/runtime/memory.h"

namespace zefo::host::organizer {

enum DecodeStatus : int32_t {
  decode_ok = 0,         // every declared item decoded, or max_items reached
  decode_malformed = 1,  // the items before the fault were decoded
  decode_no_memory = 2,  // nothing decoded
  decode_no_record = 3,  // no DecodedEntry to fill
};

// DecodedEntry.decoder_word of an entry this decoder filled.
inline constexpr uint16_t decoded_marker = 0x5A45;

// Fills `entry` from `length` encoded bytes, at most `max_items` items. Never
// reads past `length`; a negative length counts as 0.
int32_t decode_entry(Memory& memory, DecodedEntry* entry, const void* data, int32_t length,
                     int32_t max_items);

// The service's view: `data` follows a data file's 8-byte header in the
// reader's 64 KiB buffer and `file_size` is the whole file's size, header
// included. Decodes no further than the file filled: its size less the header,
// the payload size our own header gives, and the end of the buffer.
int32_t decode_file_entry(Memory& memory, DecodedEntry* entry, const void* data, int32_t file_size,
                          int32_t max_items);

// Hands the entry's block to `release` and clears the entry; an entry this
// decoder did not fill (all zero, say) is left alone.
void release_entry(DecodedEntry* entry, ReleaseRoutine release);

}  // namespace zefo::host::organizer
