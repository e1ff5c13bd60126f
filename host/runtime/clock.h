// The phone's one virtual clock: a calendar moment at tick 0 plus ticks at 216
// a second. Nothing reads the host's wall clock except to pick a default start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zefo::host {

inline constexpr uint64_t ticks_per_second = 216;
inline constexpr uint64_t ticks_per_minute = 12960;

struct DateTime {
  int year = 2026;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  auto operator<=>(const DateTime&) const = default;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t days_from_civil(int year, int month, int day);
DateTime civil_from_days(int64_t days);
int64_t to_seconds(const DateTime& moment);
DateTime from_seconds(int64_t seconds);
// "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS"; nothing on a malformed or
// impossible moment.
std::optional<DateTime> parse_date_time(std::string_view text);
std::string to_string(const DateTime& moment);
// The host's local time, for a default start only.
DateTime local_now();

class Clock {
 public:
  explicit Clock(DateTime start = {}) : start_seconds_(to_seconds(start)) {}
  uint64_t ticks() const { return ticks_; }
  void advance_to(uint64_t ticks) { ticks_ = ticks; }
  DateTime now() const;
  // Moves the calendar so that now() is `moment`, without touching the ticks
  // (pending timers keep their distance in ticks).
  void set(const DateTime& moment);

 private:
  int64_t start_seconds_;
  uint64_t ticks_ = 0;
};

}  // namespace zefo::host
