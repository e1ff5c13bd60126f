// Random weekly and monthly rules in one zone, with EXDATEs written in
// another, imported for a phone in a third: the appointments' starts equal an
// expansion done here by hand with a second zone implementation (the date
// library over the system's zone files), which reads local times by the same
// rules (a time the clocks skip with the offset before the jump, a time they
// pass twice as the first of the two).
#include <date/tz.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tools/ical/ical_import.h"

namespace {

using namespace std::chrono;
using zefo::tool::ical::import_text;
using zefo::tool::ical::Options;

constexpr std::array<const char*, 6> zones = {"America/New_York", "Europe/Berlin",
                                              "Australia/Sydney", "Asia/Kolkata",
                                              "America/Santiago", "UTC"};
constexpr std::array<const char*, 7> day_words = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};

date::sys_seconds read_local(const date::time_zone* zone, date::local_seconds local) {
  const date::local_info info = zone->get_info(local);
  // For a skipped time and for a repeated one, `first` is the offset before the change.
  return date::sys_seconds{local.time_since_epoch() - info.first.offset};
}

date::local_seconds local_of(const date::time_zone* zone, date::sys_seconds moment) {
  return date::zoned_time<seconds>(zone, moment).get_local_time();
}

std::string ical_text(date::local_seconds local, bool utc) {
  const auto day = floor<date::days>(local);
  const date::year_month_day ymd(day);
  const date::hh_mm_ss<seconds> time(local - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02uT%02d%02d%02d%s", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), utc ? "Z" : "");
  return text;
}

std::string phone_text(date::local_seconds local) {
  const auto day = floor<date::days>(local);
  const date::year_month_day ymd(day);
  const date::hh_mm_ss<seconds> time(local - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()));
  return text;
}

// One random rule and the dates it yields, worked out here.
struct Rule {
  std::string rrule;
  std::vector<date::sys_days> dates;  // from DTSTART, COUNT of them
};

Rule random_rule(std::mt19937& random, date::sys_days base) {
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const int count = pick(3, 15);
  const int interval = pick(1, 3);
  Rule rule;
  if (pick(0, 1) == 0) {
    // Weekly on some days; weeks start on Monday.
    std::set<int> days;  // 0 = Monday
    for (int n = pick(1, 3); n > 0; --n) days.insert(pick(0, 6));
    std::string byday;
    for (const int d : days) {
      if (!byday.empty()) byday += ',';
      byday += day_words[d];
    }
    rule.rrule = std::string("FREQ=WEEKLY;INTERVAL=")
                     .append(std::to_string(interval))
                     .append(";BYDAY=")
                     .append(byday);
    auto weekday_of = [](date::sys_days d) {
      return static_cast<int>(date::weekday(d).iso_encoding()) - 1;
    };
    date::sys_days start = base;
    while (days.count(weekday_of(start)) == 0) start += date::days(1);
    const date::sys_days monday = start - date::days(weekday_of(start));
    for (int week = 0; static_cast<int>(rule.dates.size()) < count; week += interval)
      for (const int d : days) {
        const date::sys_days day = monday + date::days(7 * week + d);
        if (day >= start && static_cast<int>(rule.dates.size()) < count) rule.dates.push_back(day);
      }
  } else {
    // Monthly on a day of the month, or on the n-th (or last) weekday.
    const bool by_month_day = pick(0, 1) == 0;
    const int month_day = pick(1, 31);
    const int nth = std::array{1, 2, 3, 4, -1}[static_cast<std::size_t>(pick(0, 4))];
    const int weekday = pick(0, 6);
    rule.rrule = "FREQ=MONTHLY;INTERVAL=" + std::to_string(interval) +
                 (by_month_day ? ";BYMONTHDAY=" + std::to_string(month_day)
                               : ";BYDAY=" + std::to_string(nth) +
                                     day_words[static_cast<std::size_t>(weekday)]);
    auto in_month = [&](date::year_month ym) -> std::optional<date::sys_days> {
      const date::weekday wd{static_cast<unsigned>((weekday + 1) % 7)};
      if (by_month_day) {
        const date::year_month_day d = ym / date::day(static_cast<unsigned>(month_day));
        return d.ok() ? std::optional(date::sys_days(d)) : std::nullopt;
      }
      if (nth < 0) return date::sys_days(ym / date::weekday_last(wd));
      return date::sys_days(ym / wd[static_cast<unsigned>(nth)]);
    };
    date::year_month month = date::year_month_day(base).year() / date::year_month_day(base).month();
    std::optional<date::sys_days> start;
    for (; !start; month += date::months(1))
      if (const auto d = in_month(month); d && *d >= base) start = d;
    month -= date::months(1);
    for (; static_cast<int>(rule.dates.size()) < count; month += date::months(interval))
      if (const auto d = in_month(month); d && *d >= *start) rule.dates.push_back(*d);
  }
  rule.rrule += ";COUNT=" + std::to_string(count);
  return rule;
}

TEST(IcalExpansionProperty, StartsEqualAnIndependentExpansion) {
  std::mt19937 random(20260305);
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  for (int round = 0; round < 1000; ++round) {
    const date::time_zone* series_zone =
        date::locate_zone(zones[static_cast<std::size_t>(pick(0, 4))]);
    const std::string exdate_zone_name = zones[static_cast<std::size_t>(pick(0, 5))];
    const date::time_zone* exdate_zone = date::locate_zone(exdate_zone_name);
    const std::string phone_zone_name = zones[static_cast<std::size_t>(pick(0, 5))];
    const date::time_zone* phone_zone = date::locate_zone(phone_zone_name);

    // Every other round starts in the days before one of the series zone's
    // clock changes, at a time in the early morning when clocks change.
    const bool near_change = round % 2 == 0;
    date::sys_days base = date::sys_days(date::year(2026) / 1 / 1) + date::days(pick(0, 364));
    if (near_change) {
      const date::sys_info next = series_zone->get_info(date::sys_seconds(base.time_since_epoch()));
      if (next.end < date::sys_days(date::year(2030) / 1 / 1))
        base = floor<date::days>(next.end) - date::days(pick(0, 10));
    }
    const Rule rule = random_rule(random, base);
    const seconds time_of_day =
        hours(near_change ? pick(0, 3) : pick(0, 23)) + minutes(15 * pick(0, 3));
    std::vector<date::sys_seconds> moments;
    for (const date::sys_days day : rule.dates)
      moments.push_back(
          read_local(series_zone, date::local_days(day.time_since_epoch()) + time_of_day));

    // About a third of the instances excluded, each written as the other
    // zone's wall time (or in UTC), which names the instance it reads as.
    std::string exdates;
    std::set<date::sys_seconds> excluded;
    for (const date::sys_seconds moment : moments) {
      if (pick(0, 2) != 0) continue;
      const bool utc = exdate_zone_name == "UTC";
      const date::local_seconds wall = local_of(exdate_zone, moment);
      exdates += utc ? "EXDATE:" + ical_text(wall, true) + "\r\n"
                     : "EXDATE;TZID=" + exdate_zone_name + ":" + ical_text(wall, false) + "\r\n";
      excluded.insert(utc ? moment : read_local(exdate_zone, wall));
    }

    Options options;
    options.zone = phone_zone_name;
    const date::year_month_day from(base - date::days(pick(0, 40)));
    options.from = {static_cast<int>(from.year()),
                    static_cast<int>(static_cast<unsigned>(from.month())),
                    static_cast<int>(static_cast<unsigned>(from.day())),
                    0,
                    0,
                    0};
    options.days = pick(20, 500);
    const date::sys_seconds window_first =
        read_local(phone_zone, date::local_days(date::sys_days(from).time_since_epoch()));
    const date::sys_seconds window_end =
        read_local(phone_zone, date::local_days(date::sys_days(from).time_since_epoch()) +
                                   date::days(options.days));

    std::vector<std::string> expected;
    for (const date::sys_seconds moment : moments)
      if (excluded.count(moment) == 0 && moment < window_end && moment + minutes(30) > window_first)
        expected.push_back(phone_text(local_of(phone_zone, moment)));

    const std::string start =
        ical_text(date::local_days(rule.dates.front().time_since_epoch()) + time_of_day, false);
    const std::string text =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//zefo tests//EN\r\nBEGIN:VEVENT\r\n"
        "UID:rule@zefo\r\nSUMMARY:Rule\r\nDTSTART;TZID=" +
        std::string(series_zone->name()) + ":" + start +
        "\r\nDURATION:PT30M\r\nRRULE:" + rule.rrule + "\r\n" + exdates +
        "END:VEVENT\r\nEND:VCALENDAR\r\n";
    const auto result = import_text(text, options);
    std::vector<std::string> imported;
    for (const auto& instance : result.instances) {
      char moment[32];
      const auto& s = instance.appointment.start;
      std::snprintf(moment, sizeof moment, "%04d-%02d-%02d %02d:%02d", s.year, s.month, s.day,
                    s.hour, s.minute);
      imported.push_back(moment);
    }
    ASSERT_EQ(imported, expected) << "round " << round << ", phone in " << phone_zone_name
                                  << ", window " << options.days << " days from " << from << "\n"
                                  << text;
  }
}

}  // namespace
