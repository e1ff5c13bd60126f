// The message handler and the two timers: reload and scrolling.
#pragma once

#include <stdint.h>

#include "firmware/runtime.h"

namespace zefo {

// The settings editor's message after it rewrote a settings file.
constexpr uint32_t MSG_RECONFIGURE = 0xDEAF;

// Timer ticks: 216 a second.
constexpr uint32_t kTicksPerMinute = 12960;
constexpr int32_t kFirstScrollTicks = 216;
constexpr int32_t kScrollStepTicks = 135;
constexpr int32_t kScrollPauseTicks = 1080;

extern TimerRecord mytmr;
extern TimerRecord tmr_scroll;
// Horizontal scroll offset in pixels, advanced by the scroll timer and read
// by the painter.
extern uint32_t scroll_pos;

// The reload timer's period in ticks: RCNFQ_PERIOD minutes. A period the
// settings editor never offers (it keeps 0 to 99) whose ticks would not fit
// the timer's signed 32-bit count is held at the longest that fits (165,700
// minutes), so that a product wrapped to 0 never arms a timer that reloads
// without end.
int32_t reload_period_ticks(void);

int MyCSM_onMessage(void* process_data, const MessageRecord* message);
void TimerReloadProc(void);
void scroll_timer_proc(void);

}  // namespace zefo
