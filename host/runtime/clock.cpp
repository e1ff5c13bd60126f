#include "host/runtime/clock.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace zefo::host {

// Howard Hinnant's civil-date algorithms (public domain).
int64_t days_from_civil(int year, int month, int day) {
  const int64_t y = static_cast<int64_t>(year) - (month <= 2);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

DateTime civil_from_days(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  DateTime out;
  out.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  out.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  out.year = static_cast<int>(yoe + era * 400 + (out.month <= 2));
  return out;
}

int64_t to_seconds(const DateTime& m) {
  return days_from_civil(m.year, m.month, m.day) * 86400 + int64_t{m.hour} * 3600 +
         int64_t{m.minute} * 60 + m.second;
}

DateTime from_seconds(int64_t seconds) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  DateTime out = civil_from_days(days);
  out.hour = static_cast<int>(rest / 3600);
  out.minute = static_cast<int>(rest / 60 % 60);
  out.second = static_cast<int>(rest % 60);
  return out;
}

namespace {
bool take_number(std::string_view& text, std::size_t digits, int& value) {
  if (text.size() < digits) return false;
  const auto* end = text.data() + digits;
  auto [ptr, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc{} || ptr != end) return false;
  text.remove_prefix(digits);
  return true;
}
bool take_char(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}
}  // namespace

std::optional<DateTime> parse_date_time(std::string_view text) {
  DateTime m;
  if (!take_number(text, 4, m.year) || !take_char(text, '-') || !take_number(text, 2, m.month) ||
      !take_char(text, '-') || !take_number(text, 2, m.day))
    return std::nullopt;
  if (!take_char(text, ' ') && !take_char(text, 'T')) return std::nullopt;
  if (!take_number(text, 2, m.hour) || !take_char(text, ':') || !take_number(text, 2, m.minute))
    return std::nullopt;
  if (!text.empty() && (!take_char(text, ':') || !take_number(text, 2, m.second)))
    return std::nullopt;
  if (!text.empty()) return std::nullopt;
  if (m.month < 1 || m.month > 12 || m.day < 1 || m.hour > 23 || m.minute > 59 || m.second > 59)
    return std::nullopt;
  // An impossible day (31 April) does not survive the round trip.
  if (civil_from_days(days_from_civil(m.year, m.month, m.day)).day != m.day) return std::nullopt;
  return m;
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

DateTime Clock::now() const {
  return from_seconds(start_seconds_ + static_cast<int64_t>(ticks_ / ticks_per_second));
}

void Clock::set(const DateTime& moment) {
  start_seconds_ = to_seconds(moment) - static_cast<int64_t>(ticks_ / ticks_per_second);
}

}  // namespace zefo::host
