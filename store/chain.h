// Appointment records and the showed chain: during a store load, five records
// hung from the head record keep the five earliest appointments that have not
// ended, in start order (equal starts in order of offering).
#pragma once

#include <stdint.h>

#include "firmware/runtime.h"

namespace zefo {

struct AppRecord {
  AppRecord* next;
  WString* text;
  WString* type_label;
  int32_t start_year;  // 0 marks an empty record
  int32_t start_month;
  int32_t start_day;
  int32_t start_hour;
  int32_t start_minute;
  int32_t end_year;
  int32_t end_month;
  int32_t end_day;
  int32_t end_hour;
  int32_t end_minute;
};

constexpr int32_t kChainLength = 5;
constexpr int32_t kChainTextCapacity = 80;
constexpr int32_t kHeadTextCapacity = 5;

// Only the head's `next` is used; it leads to chain position 0.
extern AppRecord* top_app;

int32_t CheckDate(const AppRecord* record, int32_t year, int32_t month, int32_t day, int32_t hour,
                  int32_t minute);
int32_t CheckEndDate(const AppRecord* record, int32_t year, int32_t month, int32_t day,
                     int32_t hour, int32_t minute);
void AddApp(const AppRecord* record);
void AppAppend(AppRecord* slot, const AppRecord* record, int32_t depth);
void AppCopy(AppRecord* destination, const AppRecord* source);
void ClearThisApp(AppRecord* record);
void InitTopApp(void);
void FreeTopApp(void);
void InitShowedApp(void);
void ClearApp(void);
void FreeShowedAPP(void);

// The chain record at a position (0 to 4), or nullptr when the chain could
// not be built whole.
AppRecord* chain_record(int32_t position);

}  // namespace zefo
