#include "base/date_time.h"

#include <cstdio>
#include <ctime>

namespace zefo::base {

namespace ch = std::chrono;

ch::sys_days day_of(const DateTime& m) {
  // Months and days out of range count on from the year's first month and
  // the month's first day (month 13 is January of the next year, 0 April is
  // 31 March), so that every value has its one defined day.
  const ch::year_month month = ch::year{m.year} / ch::January + ch::months{m.month - 1};
  return ch::sys_days{month / ch::day{1}} + ch::days{m.day - 1};
}

DateTime from_day(ch::sys_days day) {
  const ch::year_month_day date{day};
  DateTime out;
  out.year = static_cast<int>(date.year());
  out.month = static_cast<int>(static_cast<unsigned>(date.month()));
  out.day = static_cast<int>(static_cast<unsigned>(date.day()));
  return out;
}

int64_t to_seconds(const DateTime& m) {
  const ch::sys_seconds at =
      day_of(m) + ch::hours{m.hour} + ch::minutes{m.minute} + ch::seconds{m.second};
  return at.time_since_epoch().count();
}

DateTime from_seconds(int64_t seconds) {
  const ch::sys_seconds at{ch::seconds{seconds}};
  const ch::sys_days day = ch::floor<ch::days>(at);
  const ch::hh_mm_ss time{at - day};
  DateTime out = from_day(day);
  out.hour = static_cast<int>(time.hours().count());
  out.minute = static_cast<int>(time.minutes().count());
  out.second = static_cast<int>(time.seconds().count());
  return out;
}

std::string to_string(const DateTime& m) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", m.year, m.month, m.day, m.hour,
                m.minute, m.second);
  return text;
}

DateTime local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

}  // namespace zefo::base
