// A small applet that breaks the firmware's contract on purpose, one misuse
// at a time, for the tests of the firmware model on both CPUs. The test sets
// `misuse` before main runs; main, the process's handlers and the timer do
// what that misuse asks. Built into an x86-64 host image and an ARM image,
// never installed.
#include <stddef.h>
#include <stdint.h>

#include "firmware/display.h"
#include "firmware/runtime.h"
#include "tests/misbehave/misuses.h"

namespace zefo {

uint32_t ELF_BEGIN;
int32_t misuse;
int32_t result;  // what a misuse saw, for the test to read

namespace {

TimerRecord timer;
TimerRecord timer2;
DecodedEntry entry;
uint16_t name_body[8];
const int32_t states[1] = {-11};
char text[32];
WString static_string = {nullptr, WSTRING_MARKER1, WSTRING_MARKER2, 0, 0};
// One entry as the organizer stores it: a foreign 8-byte header, then one
// item (tag 9, two bytes "A").
const uint8_t entry_file[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 9, 0, 2, 0, 'A', 0};
const char own_settings[] = "0:\\ZBin\\etc\\Misbehave.bcfg";

int on_message(void*, const MessageRecord*) {
  return 1;
}
void on_create(void*) {}
void on_close(void*) {
  switch (misuse) {
    case misuse_timer_armed_at_close:
      break;
    default:
      fw_timer_stop(&timer);
      break;
  }
}
void tick() {}
void spin_timer() {
  for (;;) fw_timer_armed(&timer);
}
void recursing_release(void*) {
  fw_entry_release(&entry, recursing_release);
}
// A release routine that frees the record being released, then hands the
// items back as the firmware's own routine would.
DecodedEntry* entry_in_block;
void record_freeing_release(void* items) {
  fw_release(entry_in_block);
  fw_release_routine()(items);
}
// An address no applet owns, on either CPU.
template <typename T>
T* stray() {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(0x1000));
}

// Deeper than any stack: it ends only at a depth no phone reaches.
int32_t recurse(int32_t depth) {
  // Indexed by a value known only at run time, so that the whole frame stays.
  volatile uint8_t frame[256];
  frame[depth % 256] = 1;
  if (depth == 0x7FFFFFFF) return 0;
  return recurse(depth + 1) + frame[depth % 256];
}
// Twice the ARM runner's stack in one frame; the host's phone thread has room.
// Not inlined, so that no other misuse shares the frame; indexed by a value
// known only at run time, so that all of it stays.
__attribute__((noinline)) int32_t huge_frame(uint32_t at) {
  volatile uint8_t big[2u << 20];
  big[at] = 1;
  return big[at];
}
// The address the misuse goes wrong at, for the test to find in the fault.
void note(const volatile void* address) {
  result = static_cast<int32_t>(reinterpret_cast<uintptr_t>(address));
}
using Code = void (*)();

ProcessDescriptor descriptor = {
    on_message, on_create, {0, 0, 0, 0}, on_close, 16, 1, states,
    {name_body, WSTRING_MARKER1, WSTRING_MARKER2, 0, 7},
};

void start_process() {
  char data[16];
  fw_sched_lock();
  fw_create_process(&descriptor, data, 0);
  fw_sched_unlock();
}

// Run under `zefo`, where no test sets `misuse`, the misuse comes from a
// file: its first four bytes, little-endian.
void misuse_from_file() {
  uint32_t error = 0;
  const int32_t handle =
      fw_open("0:\\ZBin\\etc\\Misbehave.misuse", FW_OPEN_READ, FW_MODE_READ, &error);
  if (handle < 0) return;
  uint8_t word[4] = {};
  if (fw_read(handle, word, sizeof word, &error) == 4)
    misuse = word[0] | word[1] << 8 | word[2] << 16 | word[3] << 24;
  fw_close(handle, &error);
}

void run() {
  if (misuse == allowed_quiet) misuse_from_file();
  switch (misuse) {
    case allowed_quiet: {
      // What the contract allows: deleting a zeroed timer record never
      // started, a wide string cut at its capacity, a bounded format.
      fw_timer_delete(&timer2);
      WString* string = fw_ws_create(3);
      fw_ws_format(string, "%s", "longer than three");
      result = fw_ws_length(string);
      fw_ws_release(string);
      fw_format_bounded(text, sizeof text, "%d", 12345);
      char* block = static_cast<char*>(fw_alloc(8));
      fw_zero(block, 8);
      fw_copy(block, text, 8);
      fw_release(block);
      break;
    }
    case misuse_store_past_block:
    case misuse_store_past_block_left: {
      // The applet's own stores into the two bytes just past a block of 10;
      // the block is released, or left for the close to find.
      if (misuse == misuse_store_past_block_left) start_process();
      char* block = static_cast<char*>(fw_alloc(10));
      block[10] = 'x';
      block[11] = 'y';
      if (misuse == misuse_store_past_block) fw_release(block);
      break;
    }
    case misuse_queue_changed_at_unlock: {
      // The queue's current word put back only after the scheduler runs again.
      QueueRecord* queue = fw_root()->queue;
      const uintptr_t saved = queue->current;
      fw_sched_lock();
      queue->current = saved + 4;
      fw_sched_unlock();
      queue->current = saved;
      break;
    }
    case misuse_descriptor_after_release:
    case misuse_huge_process_data: {
      // A descriptor in a block: released before the process is made, or
      // asking for more process data than the phone has.
      // (96 bytes, so that the block is the same size in both CPUs' layouts)
      auto* copy = static_cast<ProcessDescriptor*>(fw_alloc(96));
      fw_copy(copy, &descriptor, sizeof(ProcessDescriptor));
      if (misuse == misuse_huge_process_data) copy->data_size = 0x7FFFFFF0;
      else fw_release(copy);
      char data[16];
      result = fw_create_process(copy, data, 0);
      if (misuse == misuse_huge_process_data) fw_release(copy);
      break;
    }
    case misuse_timer_record_after_release: {
      auto* record = static_cast<TimerRecord*>(fw_alloc(sizeof(TimerRecord)));
      fw_zero(record, sizeof(TimerRecord));
      fw_release(record);
      fw_timer_start(record, 10, tick);
      break;
    }
    case misuse_format_released_argument: {
      char* words = static_cast<char*>(fw_alloc(8));
      words[0] = 'a';
      words[1] = 0;
      fw_release(words);
      fw_format(text, "%s", words);
      break;
    }
    case misuse_zero_past_block: {
      void* block = fw_alloc(65536);
      fw_zero(block, 65536 + 16);
      fw_release(block);
      break;
    }
    case misuse_zero_top_gui:
      fw_zero(fw_top_gui(), 65536);
      break;
    case misuse_format_into_palette:
      fw_format(reinterpret_cast<char*>(const_cast<uint8_t*>(fw_palette_colour(0))), "%s",
                "a text longer than a colour");
      break;
    case misuse_copy_from_past_block: {
      char* from = static_cast<char*>(fw_alloc(8));
      char* to = static_cast<char*>(fw_alloc(64));
      fw_copy(to, from, 24);
      fw_release(from);
      fw_release(to);
      break;
    }
    case misuse_wide_body_past_block: {
      static_string.body = static_cast<uint16_t*>(fw_alloc(8));
      static_string.body[0] = 0;
      static_string.capacity = 100;
      fw_ws_format(&static_string, "%s", "0123456789");
      fw_release(static_string.body);
      break;
    }
    case misuse_wide_create_negative:
      fw_ws_release(fw_ws_create(-7));
      break;
    case misuse_message_box_no_text:
      fw_message_box(0, nullptr);
      break;
    case misuse_huge_allocation:
      result = fw_alloc(0xFFFFFFF9u) == nullptr ? 0 : 1;
      break;
    case misuse_lock_held:
      fw_sched_lock();
      break;
    case misuse_handle_left_open: {
      uint32_t error = 0;
      fw_open(own_settings, FW_OPEN_READ, FW_MODE_READ, &error);
      break;
    }
    case misuse_read_closed_handle: {
      uint32_t error = 0;
      const int32_t handle = fw_open(own_settings, FW_OPEN_READ, FW_MODE_READ, &error);
      fw_close(handle, &error);
      fw_read(handle, text, 4, &error);
      fw_close(handle, &error);
      break;
    }
    case misuse_read_failed_open: {
      // The -1 of an open that failed, read from without looking.
      uint32_t error = 0;
      const int32_t handle =
          fw_open("0:\\ZBin\\etc\\Missing.bcfg", FW_OPEN_READ, FW_MODE_READ, &error);
      fw_read(handle, text, 4, &error);
      break;
    }
    case misuse_write_other_file: {
      uint32_t error = 0;
      const int32_t handle = fw_open("0:\\ZBin\\etc\\Other.bcfg", FW_OPEN_WRITE | FW_OPEN_CREATE,
                                     FW_MODE_READ | FW_MODE_WRITE, &error);
      if (handle >= 0) fw_close(handle, &error);
      break;
    }
    case misuse_items_released_as_memory:
      fw_entry_decode(&entry, entry_file + 8, sizeof entry_file, 4);
      fw_release(entry.items);
      break;
    case misuse_decoded_twice:
      fw_entry_decode(&entry, entry_file + 8, sizeof entry_file, 4);
      fw_entry_decode(&entry, entry_file + 8, sizeof entry_file, 4);
      fw_entry_release(&entry, fw_release_routine());
      break;
    case misuse_entry_never_released:
      start_process();
      fw_entry_decode(&entry, entry_file + 8, sizeof entry_file, 4);
      break;
    case misuse_leak_at_close:
      start_process();
      fw_alloc(100);
      break;
    case misuse_timer_armed_at_close:
      start_process();
      fw_timer_start(&timer, 1000, tick);
      break;
    case misuse_wide_after_release: {
      WString* string = fw_ws_create(10);
      fw_ws_release(string);
      fw_ws_append_char(string, 'x');
      break;
    }
    case misuse_draw_released_text: {
      WString* string = fw_ws_create(10);
      fw_ws_append_char(string, 'x');
      fw_ws_release(string);
      fw_draw_text(string, 0, 0, 50, 20, 1, 0, fw_palette_colour(0), fw_palette_colour(1));
      break;
    }
    case misuse_draw_with_released_colour: {
      auto* colour = static_cast<uint8_t*>(fw_alloc(4));
      fw_zero(colour, 4);
      fw_release(colour);
      fw_draw_line(0, 10, 50, 10, 1, colour, colour);
      break;
    }
    case misuse_error_word_released: {
      auto* error = static_cast<uint32_t*>(fw_alloc(4));
      fw_release(error);
      const int32_t handle = fw_open(own_settings, FW_OPEN_READ, FW_MODE_READ, error);
      fw_close(handle, nullptr);
      break;
    }
    case misuse_misaligned_timer: {
      static uint32_t words[8];
      auto* record = reinterpret_cast<TimerRecord*>(reinterpret_cast<char*>(words) + 2);
      fw_timer_start(record, 100, tick);
      break;
    }
    case misuse_misaligned_date: {
      static uint32_t words[4];
      DateRecord* date = reinterpret_cast<DateRecord*>(reinterpret_cast<char*>(words) + 1);
      fw_now(date, nullptr);
      break;
    }
    case misuse_format_unterminated: {
      auto* format = static_cast<char*>(fw_alloc(4));
      for (int i = 0; i < 4; ++i) format[i] = 'x';
      fw_format(text, format);
      fw_release(format);
      break;
    }
    case misuse_block_after_release: {
      char* block = static_cast<char*>(fw_alloc(16));
      fw_release(block);
      fw_zero(block, 16);
      break;
    }
    case misuse_timer_in_released_block: {
      auto* record = static_cast<TimerRecord*>(fw_alloc(sizeof(TimerRecord)));
      fw_zero(record, sizeof(TimerRecord));
      fw_timer_start(record, 100, tick);
      fw_release(record);
      break;
    }
    case misuse_release_routine_recursion:
      fw_entry_decode(&entry, entry_file + 8, sizeof entry_file, 4);
      fw_entry_release(&entry, recursing_release);
      break;
    case misuse_endless_loop:
      // The empty asm keeps the compiler from taking the loop for one that
      // ends (a loop without side effects may be assumed to).
      for (;;) asm volatile("");
    case misuse_endless_services:
      for (;;) fw_screen_width();
    case misuse_endless_timer:
      fw_timer_start(&timer, 10, spin_timer);
      break;
    case misuse_many_timers: {
      static TimerRecord timers[misuse_many_timer_count];
      for (auto& one : timers) fw_timer_start(&one, 5, tick);
      break;
    }
    case misuse_create_process_third_argument: {
      char data[16];
      fw_sched_lock();
      result = fw_create_process(&descriptor, data, 1);
      fw_sched_unlock();
      break;
    }
    case misuse_message_box_released_text: {
      char* words = static_cast<char*>(fw_alloc(8));
      words[0] = 0;
      fw_release(words);
      fw_message_box(1, words);
      break;
    }
    case misuse_message_box_stray_text:
      fw_message_box(1, stray<const char>());
      break;
    case misuse_decode_data_past_block:
    case misuse_decode_header_before_block: {
      // The data's 8-byte file header is read too: it must lie in the same
      // block as the payload, and the length may not run past the block.
      auto* file = static_cast<uint8_t*>(fw_alloc(16));
      fw_copy(file, entry_file, sizeof entry_file);
      if (misuse == misuse_decode_data_past_block)
        fw_entry_decode(&entry, file + 8, 64, 4);
      else
        fw_entry_decode(&entry, file + 4, 12, 4);
      fw_entry_release(&entry, fw_release_routine());
      fw_release(file);
      break;
    }
    case misuse_decode_into_released_record: {
      // (48 bytes: a decoded entry in either CPU's layout)
      auto* record = static_cast<DecodedEntry*>(fw_alloc(48));
      fw_release(record);
      fw_entry_decode(record, entry_file + 8, sizeof entry_file, 4);
      break;
    }
    case misuse_release_routine_frees_record:
      entry_in_block = static_cast<DecodedEntry*>(fw_alloc(48));
      fw_zero(entry_in_block, 48);
      fw_entry_decode(entry_in_block, entry_file + 8, sizeof entry_file, 4);
      fw_entry_release(entry_in_block, record_freeing_release);
      break;
    case misuse_timer_callback_into_data:
      fw_timer_start(&timer, 10, reinterpret_cast<TimerCallback>(reinterpret_cast<uintptr_t>(text)));
      break;
    case misuse_timer_callback_stray:
      fw_timer_start(&timer, 10, reinterpret_cast<TimerCallback>(stray<void>()));
      break;
    case misuse_run_after_close_into_data:
      fw_run_after_close(reinterpret_cast<DeferredRoutine>(reinterpret_cast<uintptr_t>(text)));
      break;
    case misuse_message_handler_into_data: {
      descriptor.on_message = reinterpret_cast<MessageHandler>(reinterpret_cast<uintptr_t>(text));
      start_process();
      break;
    }
    case misuse_wide_string_stray:
      result = fw_ws_length(stray<WString>());
      break;
    case misuse_timer_callback_wrong_state:
      // The callback's state bit flipped (ARM only: the host has no such bit).
      fw_timer_start(&timer, 10,
                     reinterpret_cast<TimerCallback>(reinterpret_cast<uintptr_t>(tick) ^ 1));
      break;
    case misuse_second_process_left_open:
      // Two processes; the phone's close reaches only the one it knows.
      start_process();
      start_process();
      break;
    case misuse_stray_callback_flood:
      // A million faulting calls, each with a callback value of its own.
      for (uint32_t i = 0; i < 1000000; ++i)
        fw_timer_start(&timer, 10, reinterpret_cast<TimerCallback>(0x1000 + 4 * i));
      break;
    case misuse_release_routine_stray:
      // A decoded entry handed back with a routine that is no code at all.
      fw_entry_decode(&entry, entry_file + 8, sizeof entry_file, 4);
      fw_entry_release(&entry, reinterpret_cast<ReleaseRoutine>(stray<void>()));
      fw_entry_release(&entry, fw_release_routine());
      break;
    case misuse_store_to_stray_address:
      *stray<volatile int32_t>() = 1;
      break;
    case misuse_store_into_own_code: {
      // One byte, so that no alignment check comes first.
      auto* code = reinterpret_cast<volatile uint8_t*>(reinterpret_cast<uintptr_t>(&tick) & ~uintptr_t{3});
      note(code);
      *code = 0;
      break;
    }
    case misuse_call_into_heap: {
      auto* block = static_cast<uint32_t*>(fw_alloc(16));
      fw_zero(block, 16);
      note(block);
      reinterpret_cast<Code>(reinterpret_cast<uintptr_t>(block))();
      fw_release(block);
      break;
    }
    case misuse_call_into_stack: {
      volatile uint32_t words[4] = {};
      note(words);
      reinterpret_cast<Code>(reinterpret_cast<uintptr_t>(words))();
      break;
    }
    case misuse_recursion_without_end:
      result = recurse(0);
      break;
    case misuse_huge_local_array:
      result = huge_frame(static_cast<uint32_t>(result));
      break;
    case misuse_zero_own_code:
      // The firmware's store, not the applet's: the code pages' protection
      // does not see it, the service must.
      fw_zero(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(&tick) & ~uintptr_t{3}), 4);
      break;
    case misuse_format_into_own_code: {
      char* code = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(&tick) & ~uintptr_t{3});
      fw_format(code, "%s", "x");
      break;
    }
    default:
      break;
  }
}

}  // namespace
}  // namespace zefo

extern "C" __attribute__((visibility("default"))) int main() {
  zefo::run();
  return 0;
}
