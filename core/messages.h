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

int MyCSM_onMessage(void* process_data, const MessageRecord* message);
void TimerReloadProc(void);
void scroll_timer_proc(void);

}  // namespace zefo
