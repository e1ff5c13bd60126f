// The runtime services as the applet sees them: thin C entry points over the
// current phone.
#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <span>
#include <string>

#include "firmware/runtime.h"
#include "host/loader/loader.h"
#include "host/phone/phone.h"
#include "host/runtime/format.h"
#include "host/runtime/wide_string.h"

using zefo::host::Owner;
using zefo::host::Phone;
using zefo::host::Recorded;

namespace {

Phone& phone() { return Phone::current(); }

void record(uint32_t svc, const char* what, Recorded::Args args = {}) {
  auto& recorder = phone().recorder;
  if (!recorder.active()) return;
  recorder.record(Recorded{phone().now_ticks(), svc, what, std::move(args)});
}

// Copies a formatted text into a caller's byte buffer, never past `size`
// bytes nor past the end of the block the buffer lies in when the phone
// allocated it.
int32_t store_text(char* buffer, std::size_t size, const std::string& text) {
  if (buffer == nullptr || size == 0) return 0;
  if (const auto* info = phone().memory.info(buffer)) size = std::min(size, info->size);
  const std::size_t count = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), count);
  buffer[count] = '\0';
  return static_cast<int32_t>(count);
}

void release_through_routine(void* block) {
  if (block == nullptr) return;
  if (phone().memory.owns(block)) {
    const auto* info = phone().memory.info(block);
    phone().memory.release(block, info->kind);
    return;
  }
  if (auto* applet = zefo::host::Applet::find_by_address(block)) {
    applet->mark_released();
    return;
  }
  phone().fault("release routine handed an unknown block");
}

}  // namespace

extern "C" {

void* fw_alloc(uint32_t size) { return phone().memory.allocate(size, Owner::applet); }

void fw_release(void* block) { phone().memory.release(block); }

ReleaseRoutine fw_release_routine(void) { return &release_through_routine; }

void fw_zero(void* block, int32_t count) {
  if (block != nullptr && count > 0) std::memset(block, 0, static_cast<std::size_t>(count));
}

void fw_copy(void* destination, const void* source, int32_t count) {
  if (destination != nullptr && source != nullptr && count > 0)
    std::memmove(destination, source, static_cast<std::size_t>(count));
}

int32_t fw_open(const char* path, uint32_t flags, uint32_t mode, uint32_t* err) {
  if (path == nullptr) return -1;
  const int32_t handle = phone().files.open(path, flags, mode);
  if (err != nullptr) *err = handle < 0 ? 1 : 0;
  record(0x0A, "open", {{"path", std::string(path)}, {"flags", int64_t{flags}},
                        {"mode", int64_t{mode}}, {"handle", int64_t{handle}}});
  return handle;
}

int32_t fw_read(int32_t handle, void* buffer, int32_t count, uint32_t* err) {
  if (buffer == nullptr || count < 0) return -1;
  const int32_t got = phone().files.read(
      handle, std::span(static_cast<std::byte*>(buffer), static_cast<std::size_t>(count)));
  if (err != nullptr) *err = got < 0 ? 1 : 0;
  return got;
}

int32_t fw_write(int32_t handle, const void* buffer, int32_t count, uint32_t* err) {
  if (buffer == nullptr || count < 0) return -1;
  const int32_t put = phone().files.write(
      handle, std::span(static_cast<const std::byte*>(buffer), static_cast<std::size_t>(count)));
  if (err != nullptr) *err = put < count ? 1 : 0;
  return put;
}

int32_t fw_close(int32_t handle, uint32_t* err) {
  const int32_t result = phone().files.close(handle);
  if (err != nullptr) *err = result < 0 ? 1 : 0;
  return result;
}

int32_t fw_seek(int32_t handle, int32_t offset, int32_t origin, uint32_t* err, uint32_t* err2) {
  const int32_t position = phone().files.seek(handle, offset, origin);
  if (err != nullptr) *err = position < 0 ? 1 : 0;
  if (err2 != nullptr) *err2 = position < 0 ? 1 : 0;
  return position;
}

int32_t fw_format(char* buffer, const char* format, ...) {
  ++phone().formats;
  va_list args;
  va_start(args, format);
  const std::string text = zefo::host::format_text(format, args);
  va_end(args);
  return store_text(buffer, SIZE_MAX, text);
}

int32_t fw_format_bounded(char* buffer, int32_t size, const char* format, ...) {
  ++phone().formats;
  if (size <= 0) return 0;
  va_list args;
  va_start(args, format);
  const std::string text = zefo::host::format_text(format, args);
  va_end(args);
  return store_text(buffer, static_cast<std::size_t>(size), text);
}

WString* fw_ws_create(int32_t capacity) {
  return zefo::host::create_wide_string(phone().memory, capacity, Owner::applet);
}

void fw_ws_release(WString* string) {
  if (string != nullptr) zefo::host::release_wide_string(phone().memory, string);
}

int32_t fw_ws_length(const WString* string) {
  return static_cast<int32_t>(zefo::host::wide_length(string));
}

void fw_ws_copy(WString* destination, const WString* source) {
  if (destination == source) return;
  zefo::host::wide_assign(destination, zefo::host::wide_view(source));
}

void fw_ws_append(WString* destination, const WString* source) {
  const std::u16string copy(zefo::host::wide_view(source));
  zefo::host::wide_append(destination, copy);
}

void fw_ws_append_char(WString* string, int32_t code) {
  const char16_t unit = static_cast<char16_t>(code);
  zefo::host::wide_append(string, std::u16string_view(&unit, 1));
}

int32_t fw_ws_format(WString* string, const char* format, ...) {
  ++phone().formats;
  va_list args;
  va_start(args, format);
  const std::string text = zefo::host::format_text(format, args);
  va_end(args);
  // Byte strings are taken as Latin-1, one character a byte.
  std::u16string wide(text.begin(), text.end());
  for (std::size_t i = 0; i < text.size(); ++i) wide[i] = static_cast<unsigned char>(text[i]);
  zefo::host::wide_assign(string, wide);
  return static_cast<int32_t>(zefo::host::wide_length(string));
}

void fw_now(DateRecord* date, TimeRecord* time) {
  const auto now = phone().clock.now();
  if (date != nullptr) {
    date->year = now.year;
    date->month = static_cast<uint8_t>(now.month);
    date->day = static_cast<uint8_t>(now.day);
  }
  if (time != nullptr) {
    time->hour = static_cast<uint8_t>(now.hour);
    time->minute = static_cast<uint8_t>(now.minute);
    time->second = static_cast<uint8_t>(now.second);
    time->millis = 0;
  }
}

int32_t fw_divide(int32_t divisor, int32_t dividend) {
  if (divisor == 0) return 0;
  if (divisor == -1) return dividend == INT32_MIN ? INT32_MIN : -dividend;
  return dividend / divisor;
}

void fw_timer_start(TimerRecord* timer, int32_t ticks, TimerCallback callback) {
  if (timer == nullptr || callback == nullptr) return;
  const uint64_t delay = static_cast<uint32_t>(ticks);
  phone().timers.start(timer, phone().now_ticks() + delay, callback);
  record(0x4D, "timer_start",
         {{"timer", static_cast<int64_t>(reinterpret_cast<uintptr_t>(timer))},
          {"ticks", static_cast<int64_t>(delay)}});
}

int32_t fw_timer_armed(TimerRecord* timer) { return phone().timers.armed(timer) ? 1 : 0; }

void fw_timer_stop(TimerRecord* timer) {
  phone().timers.stop(timer);
  record(0x144, "timer_stop", {{"timer", static_cast<int64_t>(reinterpret_cast<uintptr_t>(timer))}});
}

void fw_timer_delete(TimerRecord* timer) {
  phone().timers.stop(timer);
  record(0x18C, "timer_delete",
         {{"timer", static_cast<int64_t>(reinterpret_cast<uintptr_t>(timer))}});
}

void fw_sched_lock(void) { phone().processes.lock(); }

void fw_sched_unlock(void) {
  if (!phone().processes.unlock()) phone().fault("scheduler lock released while not held");
}

RootRecord* fw_root(void) { return phone().processes.root(); }

ProcessRecord* fw_find_process(uint32_t process_id) {
  return phone().processes.find_record(process_id);
}

int32_t fw_create_process(const ProcessDescriptor* descriptor, void*, int32_t) {
  if (descriptor == nullptr) return 0;
  auto& processes = phone().processes;
  const uint32_t id = processes.create(descriptor, processes.lock_depth() > 0);
  record(0x107, "create_process", {{"id", int64_t{id}}});
  if (descriptor->on_create != nullptr) descriptor->on_create(processes.find(id)->data.data());
  return static_cast<int32_t>(id);
}

void fw_run_after_close(DeferredRoutine routine) { phone().set_deferred(routine); }

void fw_message_box(int32_t flags, const char* text) {
  const std::string shown = text != nullptr ? text : "";
  phone().message_boxes.push_back(shown);
  record(0x148, "message_box", {{"flags", int64_t{flags}}, {"text", shown}});
}

}  // extern "C"
