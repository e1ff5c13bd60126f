// The screen lines: five slots rebuilt from the showed chain at the end of
// every store load, with their time-or-date texts, statuses and the widest
// entry of each column. The painter only lays out what is here.
#pragma once

#include <stdint.h>

#include "firmware/runtime.h"

namespace zefo {

enum : int32_t {
  LINE_EMPTY = 0,
  LINE_NOW = 1,
  LINE_TODAY = 2,
  LINE_OTHER_DAY = 3,
  LINE_REMOTE = 4,
};

struct MsLine {
  WString* text;  // the appointment's text, then " /TYPE/" when asked for
  WString* when;  // start time, end time (in progress) or start day/month
  int32_t status;
};

constexpr int32_t kLineCount = 5;
constexpr int32_t kLineTextCapacity = 80;

extern MsLine* ms_app[kLineCount];
extern int32_t time_length;     // widest `when` of the shown slots, plus one
extern int32_t text_length;     // widest `text` of the shown slots, plus one
extern int32_t skip_empty_app;  // shown rows the painter leaves out

void InitMSApp(void);
void FreeMsApp(void);
void PrepareRedrawMS(void);
int32_t ReversCount(int32_t position);
int32_t get_string_width(const WString* text, int32_t font);

}  // namespace zefo
