/*
 * Keeps kLineCount display slots, each holding a time string, a text string and a status, and
 * refills them from the chain records. InitMSApp allocates the slots and FreeMsApp releases them,
 * both keeping max_alloc in step. PrepareRedrawMS, run between those two calls, rebuilds every
 * allocated slot, stores the widest shown time and text in time_length and text_length, and sets
 * skip_empty_app. ReversCount picks the slot for each chain position.
 */
#include "display/lines.h"

#include "core/trace.h"
#include "firmware/display.h"
#include "settings/config.h"
#include "store/calendar.h"
#include "store/chain.h"

namespace zefo {

MsLine* ms_app[kLineCount];
int32_t time_length;
int32_t text_length;
int32_t skip_empty_app;

int32_t get_string_width(const WString* text, int32_t font) {
  return fw_text_width(text, font) + 1;
}

// With bottom alignment and five lines shown, position 0 maps to slot 4 and position 4 to slot 0.
// A later position goes negative and wraps by adding kLineCount.
int32_t ReversCount(int32_t position) {
  if (CONFIG_C.ENA_BOTTOM_ALLIGN == 0) return position;
  int32_t slot = static_cast<int32_t>(lines_shown()) - position - 1;
  if (slot < 0) slot += kLineCount;
  return slot;
}

// A slot whose allocation failed stays null and is skipped by PrepareRedrawMS and FreeMsApp; the
// gauge counts only what was created.
void InitMSApp(void) {
  for (int32_t i = 0; i < kLineCount; ++i) {
    MsLine* line = static_cast<MsLine*>(fw_alloc(sizeof(MsLine)));
    gauge_created(line);
    ms_app[i] = line;
    if (line == nullptr) continue;
    line->text = fw_ws_create(kLineTextCapacity);
    gauge_created(line->text);
    line->when = fw_ws_create(kLineTextCapacity);
    gauge_created(line->when);
    line->status = LINE_EMPTY;
  }
}

void FreeMsApp(void) {
  ZEFO_TRACE("  Free ms_app begin");
  for (int32_t i = 0; i < kLineCount; ++i) {
    MsLine* line = ms_app[i];
    if (line == nullptr) continue;
    gauge_released(line->text);
    fw_ws_release(line->text);
    gauge_released(line->when);
    fw_ws_release(line->when);
    fw_release(line);
    max_alloc--;
    ms_app[i] = nullptr;
  }
}

static void format_time(WString* into, int32_t hour, int32_t minute) {
  fw_ws_format(into, minute < 10 ? "%d:0%d" : "%d:%d", hour, minute);
}

// Raises `widest` to the width of `text` when its slot is one of the shown.
static void widen(int32_t& widest, const WString* text, int32_t slot) {
  const int32_t width = get_string_width(text, static_cast<int32_t>(CONFIG_C.TXT_FONT));
  // A negative slot, once cast to unsigned, is never below lines_shown().
  if (widest < width && static_cast<uint32_t>(slot) < lines_shown()) widest = width;
}

// Stands in for a chain record that could not be had: an empty record.
static const AppRecord kMissingRecord = {};

void PrepareRedrawMS(void) {
  skip_empty_app = 0;
  WString* time_scratch = fw_ws_create(kLineTextCapacity);
  gauge_created(time_scratch);

  int32_t widest_time = 0;
  int32_t widest_text = 0;
  int32_t count = 0;
  const uint32_t max_day_before = CONFIG_C.MAX_DAY_BEFORE;
  const uint32_t show_current = CONFIG_C.ENA_SHOW_CUR_APP;

  for (int32_t i = 0; i < kChainLength; ++i) {
    const AppRecord* record = chain_record(i);
    if (record == nullptr) record = &kMissingRecord;
    const int32_t s = ReversCount(i);
    MsLine* line = ms_app[s];
    // The record still counts even though its slot could not be had.
    if (line == nullptr) {
      if (record->start_year != 0) count++;
      continue;
    }

    gauge_released(line->text);
    fw_ws_release(line->text);
    // The slot holds the whole text and type word, however long: measure
    // them by their lengths rather than through a bounded scratch string.
    const bool with_type = CONFIG_C.ENA_SHOW_APP_TYPE != 0;
    const int32_t label_length = fw_ws_length(record->type_label);
    int32_t length = fw_ws_length(record->text);
    if (with_type) length += label_length;
    // The four extra units cover the three separator characters with one to spare: a text of 10
    // and a label of 5 ask for 19 and use 18.
    line->text = fw_ws_create(length + 4);
    gauge_created(line->text);
    fw_ws_append(line->text, record->text);
    if (with_type && label_length != 0) {
      fw_ws_append_char(line->text, ' ');
      fw_ws_append_char(line->text, '/');
      fw_ws_append(line->text, record->type_label);
      fw_ws_append_char(line->text, '/');
    }

    gauge_released(line->when);
    fw_ws_release(line->when);
    DateRecord date;
    TimeRecord time;
    fw_now(&date, &time);
    // A record starting on today's date at 9:05 shows 9:05 and is LINE_TODAY; one starting on 12
    // March on another day shows 12/3.
    if (record->start_day == date.day && record->start_month == date.month &&
        record->start_year == date.year) {
      format_time(time_scratch, record->start_hour, record->start_minute);
      line->status = LINE_TODAY;
    } else {
      fw_ws_format(time_scratch, "%d/%d", record->start_day, record->start_month);
      line->status = LINE_OTHER_DAY;
    }
    // When both checks give these results, the end time replaces the start time.
    if (show_current != 0 &&
        CheckEndDate(record, date.year, date.month, date.day, time.hour, time.minute) == 0 &&
        CheckDate(record, date.year, date.month, date.day, time.hour, time.minute) == 1) {
      format_time(time_scratch, record->end_hour, record->end_minute);
      line->status = LINE_NOW;
    }
    if (max_day_before != 0) {
      int32_t year = date.year;
      getNextDay(date.day, date.month, year, static_cast<int32_t>(max_day_before));
      if (CheckDate(record, year, date.month, date.day, time.hour, time.minute) == 0) {
        line->status = LINE_REMOTE;
        // Taking one off before this record's own increment below leaves a hidden remote record
        // uncounted. With count at 0 the decrement is skipped, so that record counts.
        if (CONFIG_C.ENA_SHOW_RMT_APP == 0 && count != 0) count--;
      }
    }
    line->when = fw_ws_create(kLineTextCapacity);
    gauge_created(line->when);
    fw_ws_append(line->when, time_scratch);

    // Only slots below lines_shown() widen the columns, and these widths set the scroll timer's
    // limit.
    widen(widest_time, line->when, s);
    widen(widest_text, line->text, s);
    if (record->start_year != 0) count++;
  }
  time_length = widest_time;
  text_length = widest_text;
  gauge_released(time_scratch);
  fw_ws_release(time_scratch);
  // Five lines shown and three records counted give a skip_empty_app of 2. A count at or above the
  // lines shown leaves the 0 set at the start.
  if (static_cast<uint32_t>(count) < lines_shown())
    skip_empty_app = static_cast<int32_t>(lines_shown()) - count;
}

}  // namespace zefo
