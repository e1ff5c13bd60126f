// Every firmware service the applet may import, by number and name: the one
// place to review what crosses the seam. runtime.h and display.h declare the
// signatures; a test proves that each name here is declared there and that the
// images import nothing else.
#pragma once

// X-macro table of (service number, name) pairs. A user defines X and expands the list, as
// arm_services.cpp does with ZEFO_ARM_STUB to emit one swi stub per entry. Each number must equal
// the one beside the declaration in runtime.h or display.h, because the stub hands it straight to
// the software interrupt.
#define ZEFO_RUNTIME_SERVICES(X)           \
  X(0x000A, fw_open)                       \
  X(0x000B, fw_read)                       \
  X(0x000C, fw_write)                      \
  X(0x000D, fw_close)                      \
  X(0x000F, fw_seek)                       \
  X(0x0014, fw_alloc)                      \
  X(0x0015, fw_release)                    \
  X(0x0016, fw_format)                     \
  X(0x001C, fw_ws_append_char)             \
  X(0x004D, fw_timer_start)                \
  X(0x00B4, fw_now)                        \
  X(0x00B8, fw_divide)                     \
  X(0x0107, fw_create_process)             \
  X(0x0108, fw_find_process)               \
  X(0x011B, fw_format_bounded)             \
  X(0x011D, fw_zero)                       \
  X(0x011E, fw_copy)                       \
  X(0x011F, fw_ws_copy)                    \
  X(0x0121, fw_ws_append)                  \
  X(0x0123, fw_ws_length)                  \
  X(0x0124, fw_ws_format)                  \
  X(0x0125, fw_ws_create)                  \
  X(0x0129, fw_ws_release)                 \
  X(0x0144, fw_timer_stop)                 \
  X(0x0146, fw_sched_lock)                 \
  X(0x0147, fw_sched_unlock)               \
  X(0x0148, fw_message_box)                \
  X(0x016D, fw_entry_decode)               \
  X(0x016E, fw_entry_release)              \
  X(0x016F, fw_entry_tag_kind)             \
  X(0x0171, fw_run_after_close)            \
  X(0x018C, fw_timer_delete)               \
  X(0x01A6, fw_timer_armed)                \
  X(0x8015, fw_release_routine)            \
  X(0x8106, fw_root)

// Display services, expanded after the runtime ones.
#define ZEFO_DISPLAY_SERVICES(X)           \
  X(0x0025, fw_canvas_redraw)              \
  X(0x0043, fw_keypad_unlocked)            \
  X(0x012E, fw_palette_colour)             \
  X(0x0135, fw_gui_is_top)                 \
  X(0x014C, fw_draw_text)                  \
  X(0x014D, fw_top_gui)                    \
  X(0x014F, fw_gui_item_data)              \
  X(0x01B4, fw_draw_line)                  \
  X(0x01C5, fw_font_height)                \
  X(0x0207, fw_draw_text_scrolled)         \
  X(0x0208, fw_text_width)                 \
  X(0x80F1, fw_idle_canvas)                \
  X(0x8188, fw_screen_width)

// The full list, runtime entries before display ones. The firmware fuzz seeds name services by
// their position in this order (open 0, close 3, alloc 5, zero 15, ws_create 21). Inserting or
// reordering runtime entries therefore shifts what those seeds call.
#define ZEFO_SERVICES(X) ZEFO_RUNTIME_SERVICES(X) ZEFO_DISPLAY_SERVICES(X)
