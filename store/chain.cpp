/*
 * Keeps the showed chain: the head record top_app, whose next leads to five linked records. During
 * a store load these are filled with the earliest appointments that have not ended. AddApp places
 * one offered record by its start, shifting later records down through AppAppend and AppCopy. The
 * init, clear and free functions build, empty and release the head and the chain.
 */
#include "store/chain.h"

#include "core/trace.h"
#include "settings/config.h"

namespace zefo {

AppRecord* top_app;

// A moment compares as (year, month * 31 + day, hour * 60 + minute).
static int32_t before(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                      int32_t y, int32_t m, int32_t d, int32_t h, int32_t min) {
  // Returns 1 only when the first moment is strictly earlier than the second; equal moments give
  // 0, and years decide first.
  if (y < year) return 0;
  if (year < y) return 1;
  // Folding month and day as month * 31 + day keeps their order, since no day exceeds 31: January
  // 31 gives 62 and February 1 gives 63.
  const int32_t a = month * 31 + day;
  const int32_t b = m * 31 + d;
  if (a < b) return 1;
  if (b < a) return 0;
  return hour * 60 + minute < h * 60 + min ? 1 : 0;
}

int32_t CheckDate(const AppRecord* r, int32_t y, int32_t m, int32_t d, int32_t h, int32_t min) {
  return before(r->start_year, r->start_month, r->start_day, r->start_hour, r->start_minute, y, m,
                d, h, min);
}

// Uses a strict comparison, so an appointment that ends at the current minute does not count as
// ended yet.
int32_t CheckEndDate(const AppRecord* r, int32_t y, int32_t m, int32_t d, int32_t h,
                     int32_t min) {
  return before(r->end_year, r->end_month, r->end_day, r->end_hour, r->end_minute, y, m, d, h,
                min);
}

// Position 0 is the head's next. A missing head or a chain cut short yields nullptr.
AppRecord* chain_record(int32_t position) {
  AppRecord* record = top_app != nullptr ? top_app->next : nullptr;
  for (int32_t i = 0; i < position && record != nullptr; ++i) record = record->next;
  return record;
}

void AddApp(const AppRecord* record) {
  ZEFO_TRACE("  AddApp");
  // All five positions are gathered before anything changes, so a short chain is left untouched.
  AppRecord* chain[kChainLength];
  for (int32_t i = 0; i < kChainLength; ++i) {
    chain[i] = chain_record(i);
    if (chain[i] == nullptr) return;  // the chain could not be built
  }
  // A record without a start is no appointment, even when its end lies ahead:
  // inserting it would shift the chain without filling the gap.
  if (record->start_year == 0) return;

  DateRecord date;
  TimeRecord time;
  // This single moment is the one both the ended test and the in-progress test are made against.
  fw_now(&date, &time);
  const int32_t y = date.year, m = date.month, d = date.day, h = time.hour, min = time.minute;
  if (CheckDate(record, y, m, d, h, min) != 0) {
    if (CheckEndDate(record, y, m, d, h, min) != 0) return;  // ended
    if (CONFIG_C.ENA_SHOW_CUR_APP == 0) return;              // in progress, not wanted
  }
  // The record goes to the first position that is empty or that starts strictly later. An equal
  // start therefore goes after the one already placed, and a record later than all five is
  // dropped.
  for (int32_t i = 0; i < kChainLength; ++i) {
    const AppRecord* at = chain[i];
    if (at->start_year == 0 || CheckDate(record, at->start_year, at->start_month, at->start_day,
                                         at->start_hour, at->start_minute) != 0) {
      AppAppend(chain[i], record, i);
      return;
    }
  }
}

// The recursion runs down to depth 4, so each position is copied into the next one before it is
// overwritten. The content of position 4 is lost.
void AppAppend(AppRecord* slot, const AppRecord* record, int32_t depth) {
  ZEFO_TRACE("    AppAppend, i = %d", depth);
  // Move this position down first, deepest first; position 4 falls off.
  if (depth < kChainLength - 1 && slot->next != nullptr) AppAppend(slot->next, slot, depth + 1);
  // An empty record is never copied, so shifting an empty slot leaves the position below it
  // unchanged.
  if (record->start_year != 0) AppCopy(slot, record);
}

// The destination's strings are replaced by new ones sized to the source's length plus one, and
// all ten date fields are copied. The next field is not copied, so the chain's links stay as they
// are.
void AppCopy(AppRecord* destination, const AppRecord* source) {
  ZEFO_TRACE("  APPcopy");
  gauge_released(destination->text);
  fw_ws_release(destination->text);
  gauge_released(destination->type_label);
  fw_ws_release(destination->type_label);
  destination->text = fw_ws_create(fw_ws_length(source->text) + 1);
  gauge_created(destination->text);
  destination->type_label = fw_ws_create(fw_ws_length(source->type_label) + 1);
  gauge_created(destination->type_label);
  fw_ws_append(destination->text, source->text);
  fw_ws_append(destination->type_label, source->type_label);
  destination->start_year = source->start_year;
  destination->start_month = source->start_month;
  destination->start_day = source->start_day;
  destination->start_hour = source->start_hour;
  destination->start_minute = source->start_minute;
  destination->end_year = source->end_year;
  destination->end_month = source->end_month;
  destination->end_day = source->end_day;
  destination->end_hour = source->end_hour;
  destination->end_minute = source->end_minute;
}

void ClearThisApp(AppRecord* record) {
  ZEFO_TRACE("  Clear this app");
  // Only the dates are zeroed; the strings and next stay. A start_year of 0 is what marks the
  // record empty.
  if (record == nullptr) return;
  record->start_year = record->start_month = record->start_day = 0;
  record->start_hour = record->start_minute = 0;
  record->end_year = record->end_month = record->end_day = 0;
  record->end_hour = record->end_minute = 0;
}

void InitTopApp(void) {
  top_app = static_cast<AppRecord*>(fw_alloc(sizeof(AppRecord)));
  gauge_created(top_app);
  if (top_app == nullptr) return;
  top_app->next = nullptr;
  top_app->text = fw_ws_create(kHeadTextCapacity);
  gauge_created(top_app->text);
  top_app->type_label = fw_ws_create(kHeadTextCapacity);
  gauge_created(top_app->type_label);
}

void FreeTopApp(void) {
  if (top_app == nullptr) return;
  gauge_released(top_app->text);
  fw_ws_release(top_app->text);
  gauge_released(top_app->type_label);
  fw_ws_release(top_app->type_label);
  fw_release(top_app);
  max_alloc--;
  top_app = nullptr;
}

static AppRecord* new_chain_record(void) {
  AppRecord* record = static_cast<AppRecord*>(fw_alloc(sizeof(AppRecord)));
  gauge_created(record);
  if (record == nullptr) return nullptr;
  record->next = nullptr;
  record->text = fw_ws_create(kChainTextCapacity);
  gauge_created(record->text);
  record->type_label = fw_ws_create(kChainTextCapacity);
  gauge_created(record->type_label);
  return record;
}

void InitShowedApp(void) {
  if (top_app == nullptr) return;
  AppRecord* first = new_chain_record();
  AppRecord* previous = first;
  // A failed record stops the loop and leaves the chain shorter than five. chain_record then
  // yields nullptr, and AddApp does nothing for the whole load.
  for (int32_t i = 1; i < kChainLength && previous != nullptr; ++i) {
    AppRecord* record = new_chain_record();
    previous->next = record;
    previous = record;
  }
  top_app->next = first;
}

void ClearApp(void) {
  for (int32_t i = 0; i < kChainLength; ++i) {
    AppRecord* record = chain_record(i);
    if (record == nullptr) return;
    // The renewed strings leave the gauge as it is.
    fw_ws_release(record->text);
    fw_ws_release(record->type_label);
    record->text = fw_ws_create(kChainTextCapacity);
    record->type_label = fw_ws_create(kChainTextCapacity);
    record->start_year = record->start_month = record->start_day = 0;
    record->start_hour = record->start_minute = 0;
    record->end_year = record->end_month = record->end_day = 0;
    record->end_hour = record->end_minute = 0;
  }
}

void FreeShowedAPP(void) {
  ZEFO_TRACE("  Free showed app begin");
  if (top_app == nullptr) return;
  fw_sched_lock();
  AppRecord* record = top_app->next;
  fw_sched_unlock();
  for (int32_t i = 0; i < kChainLength && record != nullptr; ++i) {
    gauge_released(record->text);
    fw_ws_release(record->text);
    gauge_released(record->type_label);
    fw_ws_release(record->type_label);
    // The last record's next is not followed, so at most five records are released.
    AppRecord* next = i < kChainLength - 1 ? record->next : nullptr;
    fw_release(record);
    max_alloc--;
    record = next;
  }
  // With next cleared, chain_record yields nullptr until InitShowedApp runs again.
  top_app->next = nullptr;
  ZEFO_TRACE("  +FreeApp end");
}

}  // namespace zefo
