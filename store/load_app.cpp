#include "store/load_app.h"

#include "core/trace.h"
#include "display/lines.h"
#include "firmware/runtime.h"
#include "store/chain.h"

namespace zefo {

static const char kIndexPath[] = "0:\\System\\apo\\app\\main";
static const char kDataPathFormat[] = "0:\\System\\apo\\app\\data\\%02d\\%02d\\%02d";

// The type word of a type code; nullptr for "no word".
static const char* type_word(int32_t code) {
  switch (code) {
    case 2:
      return "VOICE";
    case 4:
      return "MEET";
    case 8:
      return "HOLI";
    case 16:
      return "BIRTH";
    case 32:
      return "CALL";
    default:
      return nullptr;
  }
}

// The scratch record's strings hold up to this many characters.
static constexpr int32_t kScratchTextCapacity = 80;

// A type code without a word empties the label as the firmware's strings are
// emptied: the label is handed back and a new one taken in its place.
static void empty_label(AppRecord* scratch) {
  gauge_released(scratch->type_label);
  fw_ws_release(scratch->type_label);
  scratch->type_label = fw_ws_create(kScratchTextCapacity);
  gauge_created(scratch->type_label);
}

static bool valid_type_code(int32_t code) {
  return code == 1 || code == 2 || code == 4 || code == 8 || code == 16 || code == 32;
}

static void set_moment(const uint8_t* data, int32_t& year, int32_t& month, int32_t& day,
                       int32_t& hour, int32_t& minute) {
  year = kYearBase + data[0];
  month = data[4];
  day = data[5];
  hour = data[8];
  minute = data[9];
}

int32_t DataFileReadable(int32_t size) {
  return size >= kDataHeaderSize && size <= kFileBufferSize ? 1 : 0;
}

// Field by field: the reading is also taken where no firmware serves the
// applet (a tool asking what it makes of an entry), so no service clears it.
static void clear_reading(EntryReading* reading) {
  reading->text = nullptr;
  reading->type_word = nullptr;
  reading->unknown_type_code = 0;
  reading->start_year = reading->start_month = reading->start_day = 0;
  reading->start_hour = reading->start_minute = 0;
  reading->end_year = reading->end_month = reading->end_day = 0;
  reading->end_hour = reading->end_minute = 0;
}

int32_t ReadDecodedEntry(const DecodedEntry* entry, TagKindLookup tag_kind, EntryReading* reading,
                         AppRecord* scratch) {
  clear_reading(reading);
  int32_t type_code = 0;
  const int32_t count = entry->items != nullptr ? entry->count : 0;
  for (int32_t j = 0; j < count; ++j) {
    const EntryItem& item = entry->items[j];
    if (item.skip == 1 || item.data == nullptr) continue;
    const int32_t kind = tag_kind(item.tag);
    if (kind == KIND_TYPE_CODE) {
      const int32_t code = *static_cast<const uint8_t*>(item.data);
      if (!valid_type_code(code)) {
        reading->unknown_type_code = code;
        return 0;
      }
      type_code = code;
    } else if (kind == KIND_TEXT && item.tag == TAG_TEXT) {
      reading->text = static_cast<const WString*>(item.data);
      if (scratch != nullptr) fw_ws_copy(scratch->text, reading->text);
    } else if (kind == KIND_TEXT && item.tag == TAG_LABEL) {
      // The word of the type code in force here: a code item further on in
      // the same entry does not change it.
      reading->type_word = type_word(type_code);
      if (scratch == nullptr) continue;
      if (reading->type_word != nullptr) {
        fw_ws_format(scratch->type_label, "%s", reading->type_word);
      } else {
        empty_label(scratch);
      }
    } else if (kind == KIND_DATETIME && item.tag == TAG_START) {
      set_moment(static_cast<const uint8_t*>(item.data), reading->start_year,
                 reading->start_month, reading->start_day, reading->start_hour,
                 reading->start_minute);
    } else if (kind == KIND_DATETIME && item.tag == TAG_END) {
      set_moment(static_cast<const uint8_t*>(item.data), reading->end_year, reading->end_month,
                 reading->end_day, reading->end_hour, reading->end_minute);
    }
  }
  return 1;
}

// The firmware's tag kinds for the applet's own reads.
static int32_t firmware_tag_kind(int32_t tag) { return fw_entry_tag_kind(tag); }

// Reads, decodes and offers entry i. Every entry starts from a clean scratch
// record, so that nothing of one appointment shows on another's line.
static void read_entry(int32_t i, AppRecord* scratch, uint8_t* buffer) {
  char path[kPathSize];
  fw_format_bounded(path, kPathSize, kDataPathFormat, i / 1681, (i % 1681) / 41, i % 41);
  uint32_t err;
  const int32_t handle = fw_open(path, FW_OPEN_BINARY, FW_MODE_READ, &err);
  if (handle == -1) return;

  DecodedEntry entry;
  fw_zero(&entry, sizeof entry);
  const int32_t size = fw_seek(handle, 0, FW_SEEK_END, &err, &err);
  fw_seek(handle, 0, FW_SEEK_START, &err, &err);
  // Larger than the buffer, shorter than the header, or cut short while
  // read: the entry is passed over rather than read past the buffer or
  // decoded from bytes the file never filled.
  if (DataFileReadable(size) == 0) {
    fw_close(handle, &err);
    return;
  }
  const int32_t got = fw_read(handle, buffer, size, &err);
  fw_close(handle, &err);
  if (got != size) return;

  ClearThisApp(scratch);
  fw_ws_format(scratch->text, "");
  fw_ws_format(scratch->type_label, "");
  // The decoder is handed the whole file's size: it knows its own header and
  // never reads past what the file filled.
  fw_entry_decode(&entry, buffer + kDataHeaderSize, got, kMaxItems);

  EntryReading reading;
  const int32_t offered = ReadDecodedEntry(&entry, firmware_tag_kind, &reading, scratch);
  fw_entry_release(&entry, fw_release_routine());
  if (offered == 0) return;  // abandoned: neither offered nor cleared
  scratch->start_year = reading.start_year;
  scratch->start_month = reading.start_month;
  scratch->start_day = reading.start_day;
  scratch->start_hour = reading.start_hour;
  scratch->start_minute = reading.start_minute;
  scratch->end_year = reading.end_year;
  scratch->end_month = reading.end_month;
  scratch->end_day = reading.end_day;
  scratch->end_hour = reading.end_hour;
  scratch->end_minute = reading.end_minute;
  AddApp(scratch);
  ClearThisApp(scratch);
}

static bool index_accepted(int32_t got) {
#if ZEFO_FAMILY_NSG
  return got == kIndexSize;
#else
  return got >= kShortestIndex;
#endif
}

void LoadApp(void) {
  InitShowedApp();
  ClearApp();
  WriteLog("----- zacatek appload");

  AppRecord* scratch = static_cast<AppRecord*>(fw_alloc(sizeof(AppRecord)));
  gauge_created(scratch);
  if (scratch != nullptr) {
    scratch->next = nullptr;
    scratch->text = fw_ws_create(kScratchTextCapacity);
    gauge_created(scratch->text);
    scratch->type_label = fw_ws_create(kScratchTextCapacity);
    gauge_created(scratch->type_label);
    ClearThisApp(scratch);
  }

  uint8_t* buffer = static_cast<uint8_t*>(fw_alloc(kFileBufferSize));
  if (buffer != nullptr) {
    max_alloc++;
    uint8_t index[kIndexSize];
    fw_zero(index, kIndexSize);
    uint32_t err;
    const int32_t handle = fw_open(kIndexPath, FW_OPEN_BINARY, FW_MODE_READ, &err);
    if (handle != -1) {
      const int32_t got = fw_read(handle, index, kIndexSize, &err);
      fw_close(handle, &err);
      if (index_accepted(got) && scratch != nullptr) {
        for (int32_t i = 0; i < kEntryCount; ++i) {
          if (index[kIndexBitmapOffset + i / 8] & (0x80 >> (i % 8))) read_entry(i, scratch, buffer);
        }
      }
    }
    fw_release(buffer);
    max_alloc--;
  }

  PrepareRedrawMS();

  if (scratch != nullptr) {
    gauge_released(scratch->text);
    fw_ws_release(scratch->text);
    gauge_released(scratch->type_label);
    fw_ws_release(scratch->type_label);
    fw_release(scratch);
    max_alloc--;
  }
  FreeShowedAPP();
}

}  // namespace zefo
