// The misuses the misbehaving test applet knows, by number: shared by the
// applet and its tests.
#pragma once

// Numbers each misuse the misbehaving applet can be told to commit, shared by the applet and its
// tests so both sides agree on the values. allowed_quiet is fixed at 0, and each later misuse
// takes the next number in the order listed. misuse_many_timer_count sits in its own anonymous
// enum beside it.
enum Misuse {
  allowed_quiet = 0,
  misuse_zero_past_block,
  misuse_zero_top_gui,
  misuse_format_into_palette,
  misuse_copy_from_past_block,
  misuse_wide_body_past_block,
  misuse_wide_create_negative,
  misuse_message_box_no_text,
  misuse_huge_allocation,
  misuse_lock_held,
  misuse_handle_left_open,
  misuse_read_closed_handle,
  misuse_write_other_file,
  misuse_items_released_as_memory,
  misuse_decoded_twice,
  misuse_entry_never_released,
  misuse_leak_at_close,
  misuse_timer_armed_at_close,
  misuse_wide_after_release,
  misuse_block_after_release,
  misuse_timer_in_released_block,
  misuse_release_routine_recursion,
  misuse_endless_loop,
  misuse_endless_services,
  misuse_endless_timer,
  misuse_many_timers,
  misuse_draw_released_text,
  misuse_draw_with_released_colour,
  misuse_error_word_released,
  misuse_misaligned_timer,
  misuse_misaligned_date,
  misuse_format_unterminated,
  misuse_store_past_block,
  misuse_store_past_block_left,
  misuse_format_released_argument,
  misuse_timer_record_after_release,
};

enum { misuse_many_timer_count = 17 };
