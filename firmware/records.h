// Records the firmware hands to the applet or reads from it.
//
// Where the firmware fixes a byte layout the struct follows it field by field;
// the static_asserts at the end prove the offsets on the 32-bit phone. On a
// 64-bit host the pointer fields grow, which is harmless: both sides of the
// seam compile against this one header.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define ZEFO_PHONE_ABI (UINTPTR_MAX == 0xFFFFFFFFu)

// Wide string header. The body holds capacity + 1 UTF-16 units; unit 0 is the
// length in characters, the characters follow from unit 1.
//
//   +0 body ---> [len][c1][c2]...[c_capacity]
//   +4 marker  0x55AACCCC
//   +8 marker  0x3333AA55
//  +12 reserved
//  +16 capacity in characters
struct WString {
  uint16_t* body;
  uint32_t marker1;
  uint32_t marker2;
  uint32_t reserved;
  uint32_t capacity;
};

#define WSTRING_MARKER1 0x55AACCCCu
#define WSTRING_MARKER2 0x3333AA55u

struct MessageRecord {
  uint32_t sender;  // +0
  uint32_t code;    // +4
  uint32_t param;   // +8
  void* data;       // +12: for the settings-changed message, the file's path
};

struct QueueRecord {
  uint32_t reserved;  // +0
  uintptr_t current;  // +4: the process whose turn it is
  uintptr_t first;    // +8: head of the process queue
};

struct RootRecord {
  uint32_t reserved;         // +0
  uint32_t idle_process_id;  // +4
  QueueRecord* queue;        // +8
};

struct ProcessRecord {
  uint32_t firmware_words[11];  // +0 .. +40, the firmware's own
  int32_t gui_id;               // +44
};

// A timer belongs to the firmware; the applet only provides the storage.
struct TimerRecord {
  uint32_t words[4];
};

struct DateRecord {
  int32_t year;    // +0
  uint8_t month;   // +4, 1 to 12
  uint8_t day;     // +5
  uint8_t pad[2];  // +6
};

struct TimeRecord {
  uint8_t hour;     // +0
  uint8_t minute;   // +1
  uint8_t second;   // +2
  uint8_t pad;      // +3
  uint32_t millis;  // +4
};

struct EntryItem {
  uint16_t decoder_word;  // +0
  uint8_t skip;           // +2: 1 = pass the item over
  uint8_t tag;            // +3
  uint32_t length;        // +4: bytes of data, the decoder's own
  void* data;             // +8
};

struct DecodedEntry {
  uint16_t decoder_word;     // +0
  int16_t count;             // +2
  uint32_t decoder_data[2];  // +4
  EntryItem* items;          // +12
  uint32_t decoder_tail[3];  // +16 .. +28
};

// A GUI's item data record (read by the nsg build): the canvas sits at +0x18.
struct GuiItemData {
  uint32_t firmware_words[6];
  void* canvas;  // +0x18
};

typedef int (*MessageHandler)(void* process_data, const MessageRecord* message);
typedef void (*ProcessHook)(void* process_data);
typedef void (*TimerCallback)(void);
typedef void (*ReleaseRoutine)(void* block);
typedef void (*DeferredRoutine)(void);

// Process descriptor handed to process creation; all fields are 32-bit words
// on the phone, and the name is a wide string header built in place.
struct ProcessDescriptor {
  MessageHandler on_message;  // +0
  ProcessHook on_create;      // +4
  uint32_t reserved[4];       // +8, +12, +16, +20
  ProcessHook on_close;       // +24
  uint32_t data_size;         // +28
  uint32_t state_count;       // +32
  const int32_t* states;      // +36
  WString name;               // +40 body, +44 +48 markers, +52, +56 capacity
};

#if ZEFO_PHONE_ABI
static_assert(sizeof(WString) == 20, "wide string header");
static_assert(offsetof(WString, capacity) == 16, "wide string capacity");
static_assert(offsetof(MessageRecord, code) == 4, "message code");
static_assert(offsetof(MessageRecord, data) == 12, "message data");
static_assert(offsetof(RootRecord, idle_process_id) == 4, "root idle id");
static_assert(offsetof(RootRecord, queue) == 8, "root queue");
static_assert(offsetof(QueueRecord, current) == 4, "queue current");
static_assert(offsetof(QueueRecord, first) == 8, "queue first");
static_assert(offsetof(ProcessRecord, gui_id) == 44, "process gui id");
static_assert(sizeof(TimerRecord) == 16, "timer record");
static_assert(sizeof(DateRecord) == 8, "date record");
static_assert(offsetof(DateRecord, year) == 0, "date year");
static_assert(offsetof(DateRecord, month) == 4, "date month");
static_assert(offsetof(DateRecord, day) == 5, "date day");
static_assert(sizeof(TimeRecord) == 8, "time record");
static_assert(offsetof(TimeRecord, hour) == 0, "time hour");
static_assert(offsetof(TimeRecord, minute) == 1, "time minute");
static_assert(sizeof(DecodedEntry) == 28, "decoded entry");
static_assert(offsetof(DecodedEntry, count) == 2, "decoded entry count");
static_assert(offsetof(DecodedEntry, items) == 12, "decoded entry items");
static_assert(sizeof(EntryItem) == 12, "entry item");
static_assert(offsetof(EntryItem, skip) == 2, "entry item skip");
static_assert(offsetof(EntryItem, tag) == 3, "entry item tag");
static_assert(offsetof(EntryItem, data) == 8, "entry item data");
static_assert(offsetof(GuiItemData, canvas) == 0x18, "item data canvas");
static_assert(offsetof(ProcessDescriptor, on_message) == 0, "desc message");
static_assert(offsetof(ProcessDescriptor, on_create) == 4, "desc create");
static_assert(offsetof(ProcessDescriptor, reserved) == 8, "desc reserved");
static_assert(offsetof(ProcessDescriptor, on_close) == 24, "desc close");
static_assert(offsetof(ProcessDescriptor, data_size) == 28, "desc data size");
static_assert(offsetof(ProcessDescriptor, state_count) == 32, "desc states");
static_assert(offsetof(ProcessDescriptor, states) == 36, "desc state table");
static_assert(offsetof(ProcessDescriptor, name) + offsetof(WString, body) == 40, "name body");
static_assert(offsetof(ProcessDescriptor, name) + offsetof(WString, marker1) == 44, "name marker");
static_assert(offsetof(ProcessDescriptor, name) + offsetof(WString, marker2) == 48, "name marker");
static_assert(offsetof(ProcessDescriptor, name) + offsetof(WString, reserved) == 52, "name reserved");
static_assert(offsetof(ProcessDescriptor, name) + offsetof(WString, capacity) == 56, "name capacity");
static_assert(sizeof(ProcessDescriptor) == 60, "descriptor size");
#endif
