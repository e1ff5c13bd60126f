// Calendar moments as the phone and the tools keep them: a proleptic
// Gregorian date and a wall time, in no zone. The calendar arithmetic is
// std::chrono's.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zefo::base {

struct DateTime {
  int year = 2026;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  auto operator<=>(const DateTime&) const = default;
};

// The moment's date as a day of std::chrono's calendar, and back (at 00:00).
// A month or day out of range counts on: 32 January is 1 February.
std::chrono::sys_days day_of(const DateTime& moment);
DateTime from_day(std::chrono::sys_days day);
// Seconds since 1970-01-01 00:00, and back.
int64_t to_seconds(const DateTime& moment);
DateTime from_seconds(int64_t seconds);
// "YYYY-MM-DD HH:MM:SS".
std::string to_string(const DateTime& moment);
// The host's local time, for a default start only.
DateTime local_now();

}  // namespace zefo::base
