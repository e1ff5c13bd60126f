// Runtime services of the phone firmware, each named for its role with its
// service number beside it (the numbers also stand in services.h).
#pragma once

#include "firmware/records.h"

#ifdef __cplusplus
extern "C" {
#endif

// Memory
/* 0x0014 */ void* fw_alloc(uint32_t size);
/* 0x0015 */ void fw_release(void* block);
/* 0x8015 */ ReleaseRoutine fw_release_routine(void);
/* 0x011D */ void fw_zero(void* block, int32_t count);
/* 0x011E */ void fw_copy(void* destination, const void* source, int32_t count);

// Files. Paths are "N:\dir\file"; every call takes a 32-bit error word the
// firmware may set and the applet never reads.
#define FW_OPEN_READ 0x0000u
#define FW_OPEN_WRITE 0x0001u
#define FW_OPEN_READ_WRITE 0x0002u
#define FW_OPEN_CREATE 0x0100u
#define FW_OPEN_TRUNCATE 0x0200u
#define FW_OPEN_BINARY 0x8000u
#define FW_MODE_READ 0x0080u
#define FW_MODE_WRITE 0x0100u
#define FW_SEEK_START 0
#define FW_SEEK_END 2
/* 0x000A */ int32_t fw_open(const char* path, uint32_t flags, uint32_t mode, uint32_t* err);
/* 0x000B */ int32_t fw_read(int32_t handle, void* buffer, int32_t count, uint32_t* err);
/* 0x000C */ int32_t fw_write(int32_t handle, const void* buffer, int32_t count, uint32_t* err);
/* 0x000D */ int32_t fw_close(int32_t handle, uint32_t* err);
/* 0x000F */ int32_t fw_seek(int32_t handle, int32_t offset, int32_t origin, uint32_t* err,
                             uint32_t* err2);

// Byte strings: %d, %02d, %u and %s; the result is always zero-terminated.
/* 0x0016 */ int32_t fw_format(char* buffer, const char* format, ...);
/* 0x011B */ int32_t fw_format_bounded(char* buffer, int32_t size, const char* format, ...);

// Wide strings. Nothing is ever written past a string's capacity: what does
// not fit is cut.
/* 0x0125 */ WString* fw_ws_create(int32_t capacity);
/* 0x0129 */ void fw_ws_release(WString* string);
/* 0x0123 */ int32_t fw_ws_length(const WString* string);
/* 0x011F */ void fw_ws_copy(WString* destination, const WString* source);
/* 0x0121 */ void fw_ws_append(WString* destination, const WString* source);
/* 0x001C */ void fw_ws_append_char(WString* string, int32_t code);
/* 0x0124 */ int32_t fw_ws_format(WString* string, const char* format, ...);

// Date, time and arithmetic
/* 0x00B4 */ void fw_now(DateRecord* date, TimeRecord* time);
/* 0x00B8 */ int32_t fw_divide(int32_t divisor, int32_t dividend);

// Timers, one-shot, in ticks of 1/216 s
/* 0x004D */ void fw_timer_start(TimerRecord* timer, int32_t ticks, TimerCallback callback);
/* 0x01A6 */ int32_t fw_timer_armed(TimerRecord* timer);
/* 0x0144 */ void fw_timer_stop(TimerRecord* timer);
/* 0x018C */ void fw_timer_delete(TimerRecord* timer);

// Processes
/* 0x0146 */ void fw_sched_lock(void);
/* 0x0147 */ void fw_sched_unlock(void);
/* 0x8106 */ RootRecord* fw_root(void);
/* 0x0108 */ ProcessRecord* fw_find_process(uint32_t process_id);
/* 0x0107 */ int32_t fw_create_process(const ProcessDescriptor* descriptor, void* data,
                                      int32_t parent);
/* 0x0171 */ void fw_run_after_close(DeferredRoutine routine);
/* 0x0148 */ void fw_message_box(int32_t flags, const char* text);

// Organizer entry decoder
/* 0x016D */ int32_t fw_entry_decode(DecodedEntry* entry, const void* data, int32_t length,
                                     int32_t max_items);
/* 0x016E */ void fw_entry_release(DecodedEntry* entry, ReleaseRoutine release);
/* 0x016F */ int32_t fw_entry_tag_kind(int32_t tag);

#ifdef __cplusplus
}
#endif
