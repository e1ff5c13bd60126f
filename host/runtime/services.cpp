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
#include "host/runtime/bounds.h"
#include "host/runtime/faults.h"
#include "host/runtime/format.h"
#include "host/runtime/format_services.h"
#include "host/runtime/gate.h"
#include "host/runtime/wide_string.h"

using zefo::host::Owner;
using zefo::host::Phone;
using zefo::host::Process;
using zefo::host::Recorded;

namespace {

// Each service has passed the gate (runtime/gate.h) before it gets here,
// which counted it for the watchdog; its helpers reach the phone uncounted.
inline Phone& phone() {
  return Phone::in_service();
}

void record(uint32_t svc, const char* what, Recorded::Args args = {}) {
  auto& recorder = phone().recorder;
  if (!recorder.active()) return;
  recorder.record(Recorded{phone().now_ticks(), svc, what, std::move(args)});
}

bool in_bounds(uint32_t svc, const char* service, const char* name, const void* address,
               std::size_t size) {
  return zefo::host::range_ok(phone(), svc, service, name, address, size);
}

// A range the service stores into.
bool writable(uint32_t svc, const char* service, const char* name, void* address,
              std::size_t size) {
  return zefo::host::range_ok(phone(), svc, service, name, address, size,
                              zefo::host::Access::write);
}

// Copies a formatted text into a caller's byte buffer, never past `size`
// bytes; the buffer must hold what is stored.
int32_t store_text(uint32_t svc, const char* service, char* buffer, std::size_t size,
                   const std::string& text) {
  if (buffer == nullptr || size == 0) return 0;
  const std::size_t count = std::min(text.size(), size - 1);
  if (!writable(svc, service, "buffer", buffer, count + 1)) return 0;
  std::memcpy(buffer, text.data(), count);
  buffer[count] = '\0';
  return static_cast<int32_t>(count);
}

std::string arg(const char* name, const void* address) {
  return std::string(name) + "=" + zefo::host::address_text(address);
}

// Why `address` is not the start of a live block. Only runs on a fault, so a
// walk over every block is cheap enough.
std::string not_a_block(const void* address) {
  const auto at = reinterpret_cast<uintptr_t>(address);
  for (const auto& [block, info] : phone().memory.blocks()) {
    const auto start = reinterpret_cast<uintptr_t>(block);
    if (at > start && at < start + info.size)
      return "inside a live block, " + std::to_string(at - start) + " bytes past its start";
  }
  if (phone().in_image(address)) return "inside the applet image, not its block start";
  if (phone().in_gone_image(address)) return "inside an image that is gone";
  return "not the start of a live block (released already, or never allocated)";
}

// A timer record: the gate's record check, after the one thing it leaves to
// each service, what a missing record means (for a timer: a fault).
bool timer_record_ok(uint32_t svc, const char* service, const TimerRecord* timer) {
  if (timer == nullptr) {
    phone().fault(svc, service, "timer=0", "no timer record");
    return false;
  }
  return zefo::host::record_ok(phone(), svc, service, "timer record", timer, sizeof(TimerRecord));
}

// A wide string must be one the firmware created (a live wide-string block)
// or a static one the applet laid out (its markers in place), and its body
// must hold its capacity. A null one is passed over quietly once an
// allocation failed: that is what the failure left.
// The firmware's own layout: the body inside the string's block.
bool body_in_block(const WString* string, const void* own, const zefo::host::BlockInfo& info) {
  const std::size_t body_size = (std::size_t{string->capacity} + 1) * 2;
  const auto* start = static_cast<const std::byte*>(own);
  const auto* body = reinterpret_cast<const std::byte*>(string->body);
  return body >= start && body <= start + info.size &&
         body_size <= static_cast<std::size_t>(start + info.size - body);
}

bool wide_ok(uint32_t svc, const char* service, const WString* string) {
  std::string problem;
  // The applet's own record: on the ARM CPU the service sees a host-layout
  // copy of it.
  const void* own = phone().own_record(string);
  if (string == nullptr) {
    if (phone().memory.failed_allocations() > 0) return false;
    problem = "no wide string";
  } else if (const auto* info = phone().memory.info(own)) {
    if (info->kind == zefo::host::BlockKind::wide_string) {
      // The firmware's own layout is settled here; anything else goes to the
      // general check.
      if (body_in_block(string, own, *info)) return true;
      return in_bounds(svc, service, "wide string body", string->body,
                       (std::size_t{string->capacity} + 1) * 2);
    }
    problem = "a memory block, not a wide string";
  } else if (const std::size_t size = phone().memory.released_around(own); size != 0) {
    problem = "a wide string released already";
  } else if (!zefo::host::record_ok(phone(), svc, service, "wide string record", string,
                                    sizeof(WString))) {
    return false;  // its markers may not even be read
  } else if (string->marker1 == WSTRING_MARKER1 && string->marker2 == WSTRING_MARKER2) {
    return in_bounds(svc, service, "wide string body", string->body,
                     (std::size_t{string->capacity} + 1) * 2);
  } else {
    problem = "not a wide string the firmware or the applet created (" + not_a_block(own) + ")";
  }
  phone().fault(svc, service, arg("string", own), problem);
  return false;
}

}  // namespace

bool zefo::host::wide_string_ok(uint32_t svc, const char* service, const WString* string) {
  // A live wide string the firmware created, as the painter hands over on
  // every call, passes here without building anything.
  if (string != nullptr) {
    const void* own = phone().own_record(string);
    const auto* info = phone().memory.info(own);
    if (info != nullptr && info->kind == zefo::host::BlockKind::wide_string &&
        body_in_block(string, own, *info))
      return true;
  }
  return wide_ok(svc, service, string);
}

namespace {

// A handle used after its close, or one never given out, is a fault; false
// then.
bool handle_ok(uint32_t svc, const char* service, int32_t handle) {
  const auto& files = phone().files;
  if (files.issued(handle) && !files.closed(handle)) return true;
  // Most often the -1 of an open that failed, used without looking.
  phone().fault(svc, service, "handle=" + std::to_string(handle),
                files.closed(handle) ? "a handle closed already"
                                     : "a handle this phone never gave out");
  return false;
}

// An armed timer whose record lies in a block about to go would fire into
// freed memory: a fault, and the timer goes with the block.
void disarm_timers_in(uint32_t svc, const char* service, void* block) {
  const auto* info = phone().memory.info(block);
  if (info == nullptr) return;
  const auto* begin = static_cast<const std::byte*>(block);
  const std::size_t armed = phone().timers.armed_in_records(begin, begin + info->size);
  if (armed == 0) return;
  phone().fault(svc, service, arg("block", block),
                "releases a block of " + std::to_string(info->size) + " bytes holding " +
                    std::to_string(armed) + " armed timer(s)");
  phone().timers.stop_in_records(begin, begin + info->size);
}

void release_through_routine(void* block) {
  if (block == nullptr) return;
  // The applet calls the routine directly, not through a service entry: it
  // counts for the watchdog here.
  phone().count_service();
  if (phone().memory.owns(block)) {
    disarm_timers_in(0x8015, "release_routine", block);
    phone().guard_intact(0x8015, "release_routine", block);
    const auto* info = phone().memory.info(block);
    phone().memory.release(block, info->kind);
    return;
  }
  if (auto* applet = zefo::host::Applet::find_by_address(block)) {
    if (block == applet->block_start()) {
      // Only the block start gets here, so the address adds nothing, and it
      // differs between the host and the ARM placement of the same image.
      record(0x8015, "release_image");
      applet->mark_released();
      return;
    }
    phone().fault(0x8015, "release_routine", arg("block", block),
                  "inside the applet image, not its block start (the address of ELF_BEGIN)");
    return;
  }
  phone().fault(0x8015, "release_routine", arg("block", block), not_a_block(block));
}

// A fresh timer record is all zero; anything else never started is no timer.
bool zero_record(const TimerRecord* timer) {
  for (uint32_t word : timer->words)
    if (word != 0) return false;
  return true;
}

void stop_timer(uint32_t svc, const char* service, TimerRecord* timer) {
  if (!timer_record_ok(svc, service, timer)) return;
  auto& timers = phone().timers;
  if (!timers.ever_started(timer) && !zero_record(timer))
    phone().fault(svc, service, arg("timer", timer), "record was never started");
  timers.stop(timer);
}

// The error word a file service hands back, in the caller's memory: checked
// as any other range, and stored without assuming its alignment.
void store_error(uint32_t svc, const char* service, uint32_t* err, bool failed) {
  if (err == nullptr || !writable(svc, service, "error word", err, sizeof(uint32_t))) return;
  const uint32_t value = failed ? 1 : 0;
  std::memcpy(err, &value, sizeof value);
}

// A record the firmware fills in: the whole of it in the applet's memory,
// at an address its fields can be stored at.
template <typename Record>
bool record_in_bounds(uint32_t svc, const char* service, const char* name, Record* record) {
  if (record == nullptr) return false;
  if (reinterpret_cast<uintptr_t>(record) % alignof(Record) != 0) {
    phone().fault(svc, service, arg(name, record),
                  std::string(name) + " record not aligned to " + std::to_string(alignof(Record)) +
                      " bytes");
    return false;
  }
  return writable(svc, service, name, record, sizeof(Record));
}

// An applet's format with its %s arguments checked as the format itself is.
// The text lives in one buffer until the next format: every trace line and
// file path of the store load comes through here. The buffer is never
// destroyed, because an applet torn down by a static object's destructor at
// exit still formats its trace lines.
const std::string& format_applet_text(uint32_t svc, const char* service, const char* format,
                                      zefo::host::FormatArguments& args) {
  static std::string& text = *new std::string;
  zefo::host::format_text_into(text, format, args, [&](const char* string) {
    return zefo::host::text_ok(phone(), svc, service, "format argument", string);
  });
  return text;
}

}  // namespace

bool zefo::host::is_firmware_release_routine(const void* code) {
  return code == reinterpret_cast<const void*>(&release_through_routine);
}

extern "C" {

void* fw_alloc(uint32_t size) {
  if (zefo::host::service_gate(0x14, "alloc") == nullptr) return nullptr;
  phone().memory.set_stamp(phone().now_ticks(), 0x14);
  return phone().memory.allocate(size, Owner::applet);
}

void fw_release(void* block) {
  if (zefo::host::service_gate(0x15, "release") == nullptr) return;
  if (block == nullptr) return;
  auto& memory = phone().memory;
  const auto* info = memory.info(block);
  if (info == nullptr)
    phone().fault(0x15, "release", arg("block", block), not_a_block(block));
  else if (info->kind != zefo::host::BlockKind::memory)
    phone().fault(0x15, "release", arg("block", block), "a wide string, released as memory");
  else if (info->owner == Owner::firmware) {
    // Decoded entries go back through their own service (0x16E).
    phone().fault(0x15, "release", arg("block", block),
                  "a block the firmware handed out (a decoded entry's items), released as memory");
    return;
  }
  disarm_timers_in(0x15, "release", block);
  phone().guard_intact(0x15, "release", block);
  memory.release(block);
}

ReleaseRoutine fw_release_routine(void) {
  if (zefo::host::service_gate(0x8015, "release_routine") == nullptr) return nullptr;
  return &release_through_routine;
}

void fw_zero(void* block, int32_t count) {
  if (zefo::host::service_gate(0x11D, "zero") == nullptr) return;
  if (block == nullptr || count <= 0) return;
  const auto size = static_cast<std::size_t>(count);
  if (writable(0x11D, "zero", "block", block, size)) std::memset(block, 0, size);
}

void fw_copy(void* destination, const void* source, int32_t count) {
  if (zefo::host::service_gate(0x11E, "copy") == nullptr) return;
  if (destination == nullptr || source == nullptr || count <= 0) return;
  const auto size = static_cast<std::size_t>(count);
  if (in_bounds(0x11E, "copy", "source", source, size) &&
      writable(0x11E, "copy", "destination", destination, size))
    std::memmove(destination, source, size);
}

int32_t fw_open(const char* path, uint32_t flags, uint32_t mode, uint32_t* err) {
  if (zefo::host::service_gate(0xA, "open") == nullptr) return -1;
  if (path == nullptr) {
    phone().fault(0x0A, "open", "path=0", "no path");
    return -1;
  }
  if (!zefo::host::text_ok(phone(), 0x0A, "open", "path", path)) {
    store_error(0x0A, "open", err, true);
    return -1;
  }
  const bool writing = (flags & (3u | FW_OPEN_CREATE | FW_OPEN_TRUNCATE)) != 0;
  if (writing && (mode & FW_MODE_WRITE) == 0)
    phone().fault(0x0A, "open",
                  "path=" + std::string(path) + " flags=" + std::to_string(flags) +
                      " mode=" + std::to_string(mode),
                  "opened for writing with a mode that does not permit writing");
  if (writing && !phone().own_settings_file(path)) {
    phone().fault(0x0A, "open", "path=" + std::string(path) + " flags=" + std::to_string(flags),
                  "opened for writing, and not the applet's own settings file");
    store_error(0x0A, "open", err, true);
    return -1;
  }
  const int32_t handle = phone().files.open(path, flags, mode);
  store_error(0x0A, "open", err, handle < 0);
  // The store load opens a file an entry: its event is put together only
  // when someone records.
  if (phone().recorder.active())
    record(0x0A, "open",
           {{"path", std::string(path)},
            {"flags", int64_t{flags}},
            {"mode", int64_t{mode}},
            {"handle", int64_t{handle}}});
  return handle;
}

int32_t fw_read(int32_t handle, void* buffer, int32_t count, uint32_t* err) {
  if (zefo::host::service_gate(0xB, "read") == nullptr) return -1;
  if (buffer == nullptr || count < 0) return -1;
  if (!writable(0x0B, "read", "buffer", buffer, static_cast<std::size_t>(count))) return -1;
  if (!handle_ok(0x0B, "read", handle)) return -1;
  const int32_t got = phone().files.read(
      handle, std::span(static_cast<std::byte*>(buffer), static_cast<std::size_t>(count)));
  store_error(0x0B, "read", err, got < 0);
  return got;
}

int32_t fw_write(int32_t handle, const void* buffer, int32_t count, uint32_t* err) {
  if (zefo::host::service_gate(0xC, "write") == nullptr) return -1;
  if (buffer == nullptr || count < 0) return -1;
  if (!in_bounds(0x0C, "write", "buffer", buffer, static_cast<std::size_t>(count))) return -1;
  if (!handle_ok(0x0C, "write", handle)) return -1;
  const int32_t put = phone().files.write(
      handle, std::span(static_cast<const std::byte*>(buffer), static_cast<std::size_t>(count)));
  store_error(0x0C, "write", err, put < count);
  return put;
}

int32_t fw_close(int32_t handle, uint32_t* err) {
  if (zefo::host::service_gate(0xD, "close") == nullptr) return -1;
  if (!handle_ok(0x0D, "close", handle)) return -1;
  const int32_t result = phone().files.close(handle);
  store_error(0x0D, "close", err, result < 0);
  return result;
}

int32_t fw_seek(int32_t handle, int32_t offset, int32_t origin, uint32_t* err, uint32_t* err2) {
  if (zefo::host::service_gate(0xF, "seek") == nullptr) return -1;
  if (!handle_ok(0x0F, "seek", handle)) return -1;
  const int32_t position = phone().files.seek(handle, offset, origin);
  store_error(0x0F, "seek", err, position < 0);
  store_error(0x0F, "seek", err2, position < 0);
  return position;
}

int32_t fw_format(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  zefo::host::VaArguments source(args);
  va_end(args);
  return zefo::host::format_service(buffer, format, source);
}

int32_t fw_format_bounded(char* buffer, int32_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  zefo::host::VaArguments source(args);
  va_end(args);
  return zefo::host::format_bounded_service(buffer, size, format, source);
}

WString* fw_ws_create(int32_t capacity) {
  if (zefo::host::service_gate(0x125, "ws_create") == nullptr) return nullptr;
  if (capacity < 0) {
    phone().fault(0x125, "ws_create", "capacity=" + std::to_string(capacity), "negative capacity");
    return nullptr;
  }
  phone().memory.set_stamp(phone().now_ticks(), 0x125);
  return zefo::host::create_wide_string(phone().memory, capacity, Owner::applet);
}

void fw_ws_release(WString* string) {
  if (zefo::host::service_gate(0x129, "ws_release") == nullptr) return;
  if (string == nullptr) return;
  const auto* info = phone().memory.info(string);
  if (info == nullptr || info->kind != zefo::host::BlockKind::wide_string) {
    phone().fault(0x129, "ws_release", arg("string", string),
                  info != nullptr ? "a memory block, not a wide string" : not_a_block(string));
    return;
  }
  phone().guard_intact(0x129, "ws_release", string);
  zefo::host::release_wide_string(phone().memory, string);
}

int32_t fw_ws_length(const WString* string) {
  if (zefo::host::service_gate(0x123, "ws_length") == nullptr) return 0;
  if (!wide_ok(0x123, "ws_length", string)) return 0;
  return static_cast<int32_t>(zefo::host::wide_length(string));
}

void fw_ws_copy(WString* destination, const WString* source) {
  if (zefo::host::service_gate(0x11F, "ws_copy") == nullptr) return;
  if (!wide_ok(0x11F, "ws_copy", destination) || !wide_ok(0x11F, "ws_copy", source)) return;
  if (destination == source) return;
  zefo::host::wide_assign(destination, zefo::host::wide_view(source));
}

void fw_ws_append(WString* destination, const WString* source) {
  if (zefo::host::service_gate(0x121, "ws_append") == nullptr) return;
  if (!wide_ok(0x121, "ws_append", destination) || !wide_ok(0x121, "ws_append", source)) return;
  const std::u16string copy(zefo::host::wide_view(source));
  zefo::host::wide_append(destination, copy);
}

void fw_ws_append_char(WString* string, int32_t code) {
  if (zefo::host::service_gate(0x1C, "ws_append_char") == nullptr) return;
  if (!wide_ok(0x1C, "ws_append_char", string)) return;
  const char16_t unit = static_cast<char16_t>(code);
  zefo::host::wide_append(string, std::u16string_view(&unit, 1));
}

int32_t fw_ws_format(WString* string, const char* format, ...) {
  va_list args;
  va_start(args, format);
  zefo::host::VaArguments source(args);
  va_end(args);
  return zefo::host::ws_format_service(string, format, source);
}

void fw_now(DateRecord* date, TimeRecord* time) {
  if (zefo::host::service_gate(0xB4, "now") == nullptr) return;
  if (!record_in_bounds(0xB4, "now", "date", date)) date = nullptr;
  if (!record_in_bounds(0xB4, "now", "time", time)) time = nullptr;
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
  if (zefo::host::service_gate(0xB8, "divide") == nullptr) return 0;
  if (divisor == 0) return 0;
  if (divisor == -1) return dividend == INT32_MIN ? INT32_MIN : -dividend;
  return dividend / divisor;
}

void fw_timer_start(TimerRecord* timer, int32_t ticks, TimerCallback callback) {
  if (zefo::host::service_gate(0x4D, "timer_start") == nullptr) return;
  if (!timer_record_ok(0x4D, "timer_start", timer)) return;
  if (callback == nullptr) {
    phone().fault(0x4D, "timer_start", arg("timer", timer), "no callback");
    return;
  }
  if (!zefo::host::callback_ok(phone(), 0x4D, "timer_start", "callback",
                               reinterpret_cast<const void*>(callback)))
    return;
  const uint64_t delay = static_cast<uint32_t>(ticks);
  if (phone().timers.armed(timer))
    phone().fault(0x4D, "timer_start", arg("timer", timer) + " ticks=" + std::to_string(delay),
                  "timer already armed");
  phone().timers.start(timer, phone().now_ticks() + delay, callback);
  record(0x4D, "timer_start",
         {{"timer", static_cast<int64_t>(reinterpret_cast<uintptr_t>(timer))},
          {"ticks", static_cast<int64_t>(delay)}});
}

int32_t fw_timer_armed(TimerRecord* timer) {
  if (zefo::host::service_gate(0x1A6, "timer_armed") == nullptr) return 0;
  if (!timer_record_ok(0x1A6, "timer_armed", timer)) return 0;
  return phone().timers.armed(timer) ? 1 : 0;
}

void fw_timer_stop(TimerRecord* timer) {
  if (zefo::host::service_gate(0x144, "timer_stop") == nullptr) return;
  stop_timer(0x144, "timer_stop", timer);
  record(0x144, "timer_stop",
         {{"timer", static_cast<int64_t>(reinterpret_cast<uintptr_t>(timer))}});
}

void fw_timer_delete(TimerRecord* timer) {
  if (zefo::host::service_gate(0x18C, "timer_delete") == nullptr) return;
  stop_timer(0x18C, "timer_delete", timer);
  record(0x18C, "timer_delete",
         {{"timer", static_cast<int64_t>(reinterpret_cast<uintptr_t>(timer))}});
}

void fw_sched_lock(void) {
  if (zefo::host::service_gate(0x146, "sched_lock") == nullptr) return;
  phone().processes.lock();
  record(0x146, "sched_lock");
}

void fw_sched_unlock(void) {
  if (zefo::host::service_gate(0x147, "sched_unlock") == nullptr) return;
  auto& processes = phone().processes;
  if (processes.lock_depth() == 1 && !processes.current_as_at_lock())
    phone().fault(0x147, "sched_unlock", "",
                  "the queue's current process is not the one it was when the lock was taken");
  if (!processes.unlock()) phone().fault(0x147, "sched_unlock", "", "lock not held");
  record(0x147, "sched_unlock");
}

RootRecord* fw_root(void) {
  if (zefo::host::service_gate(0x8106, "root") == nullptr) return nullptr;
  return phone().processes.root();
}

ProcessRecord* fw_find_process(uint32_t process_id) {
  if (zefo::host::service_gate(0x108, "find_process") == nullptr) return nullptr;
  return phone().processes.find_record(process_id);
}

int32_t fw_create_process(const ProcessDescriptor* descriptor, void* data, int32_t zero) {
  if (zefo::host::service_gate(0x107, "create_process") == nullptr) return 0;
  if (zero != 0) {
    // The phone's own call takes 0 there and nothing else.
    phone().fault(0x107, "create_process", "third=" + std::to_string(zero),
                  "third argument " + std::to_string(zero) + ", not 0");
    return 0;
  }
  if (descriptor == nullptr) return 0;
  if (!zefo::host::record_ok(phone(), 0x107, "create_process", "descriptor record", descriptor,
                             sizeof(ProcessDescriptor)))
    return 0;
  if (descriptor->data_size > zefo::host::Memory::capacity) {
    phone().fault(0x107, "create_process", "data_size=" + std::to_string(descriptor->data_size),
                  "process data of " + std::to_string(descriptor->data_size) +
                      " bytes, more than the phone's whole heap");
    return 0;
  }
  const WString& name = descriptor->name;
  if (name.body != nullptr && !in_bounds(0x107, "create_process", "name body", name.body,
                                         (std::size_t{name.capacity} + 1) * 2))
    return 0;
  if (!zefo::host::callback_ok(phone(), 0x107, "create_process", "message handler",
                               reinterpret_cast<const void*>(descriptor->on_message)) ||
      !zefo::host::callback_ok(phone(), 0x107, "create_process", "create handler",
                               reinterpret_cast<const void*>(descriptor->on_create)) ||
      !zefo::host::callback_ok(phone(), 0x107, "create_process", "close handler",
                               reinterpret_cast<const void*>(descriptor->on_close)))
    return 0;
  (void)data;  // the firmware's own 40 bytes: never read here
  // The process's record, data and name count against the applet's heap:
  // with no room left there is no process, as an allocation gets nothing.
  if (!phone().memory.charge(zefo::host::Processes::footprint(*descriptor))) return 0;
  auto& processes = phone().processes;
  const uint32_t id = processes.create(descriptor, processes.lock_depth() > 0);
  record(0x107, "create_process", {{"id", int64_t{id}}});
  Process* process = processes.find(id);
  if (!process->data.empty()) phone().lend(process->data.data(), process->data.size(), "process data");
  if (descriptor->on_create != nullptr)
    phone().call_pointer("create", reinterpret_cast<const void*>(descriptor->on_create),
                         processes.find(id)->data.data());
  return static_cast<int32_t>(id);
}

void fw_run_after_close(DeferredRoutine routine) {
  if (zefo::host::service_gate(0x171, "run_after_close") == nullptr) return;
  if (!zefo::host::callback_ok(phone(), 0x171, "run_after_close", "routine",
                               reinterpret_cast<const void*>(routine)))
    return;
  phone().set_deferred(routine);
}

void fw_message_box(int32_t flags, const char* text) {
  if (zefo::host::service_gate(0x148, "message_box") == nullptr) return;
  if (text == nullptr) {
    phone().fault(0x148, "message_box", "flags=" + std::to_string(flags) + " text=0", "no text");
    return;
  }
  if (!zefo::host::text_ok(phone(), 0x148, "message_box", "text", text)) return;
  const std::string shown = text;
  phone().message_boxes.push_back(shown);
  record(0x148, "message_box", {{"flags", int64_t{flags}}, {"text", shown}});
}

}  // extern "C"

// The three formatting services, on whichever CPU: the arguments come from
// a C variadic call or from an emulated CPU's registers and stack, and are
// counted and checked here alone.
int32_t zefo::host::format_service(char* buffer, const char* format, FormatArguments& args) {
  if (service_gate(0x16, "format") == nullptr) return 0;
  ++phone().formats;
  if (!text_ok(phone(), 0x16, "format", "format", format)) return 0;
  const std::string& text = format_applet_text(0x16, "format", format, args);
  return store_text(0x16, "format", buffer, SIZE_MAX, text);
}

int32_t zefo::host::format_bounded_service(char* buffer, int32_t size, const char* format,
                                           FormatArguments& args) {
  if (service_gate(0x11B, "format_bounded") == nullptr) return 0;
  ++phone().formats;
  if (size <= 0) return 0;
  if (!text_ok(phone(), 0x11B, "format_bounded", "format", format)) return 0;
  const std::string& text = format_applet_text(0x11B, "format_bounded", format, args);
  return store_text(0x11B, "format_bounded", buffer, static_cast<std::size_t>(size), text);
}

int32_t zefo::host::ws_format_service(WString* string, const char* format,
                                      FormatArguments& args) {
  if (service_gate(0x124, "ws_format") == nullptr) return 0;
  ++phone().formats;
  if (!wide_ok(0x124, "ws_format", string)) return 0;
  if (!text_ok(phone(), 0x124, "ws_format", "format", format)) return 0;
  const std::string& text = format_applet_text(0x124, "ws_format", format, args);
  // Byte strings are taken as Latin-1, one character a byte. One buffer,
  // reused and never destroyed, as for the text itself.
  static std::u16string& wide = *new std::u16string;
  wide.resize(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) wide[i] = static_cast<unsigned char>(text[i]);
  wide_assign(string, wide);
  return static_cast<int32_t>(wide_length(string));
}
