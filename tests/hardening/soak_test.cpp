// A soak over simulated days on the real image: an idle message every second
// (each one paints, with scrolling on), a store load every minute, the
// organizer changing underneath every hour, the settings changed once a day.
// Between loads the applet holds exactly its 19 resident blocks (trace
// buffer; head record and its two strings; five line slots and their two
// strings each), its peak does not grow from day to day, and close leaves
// nothing behind.
//
// A month (30 days) in the plain build, about 20 s of CPU time, nearly all of
// it the store loads through the file services (nothing is rasterised: no
// picture is asked for); three days under the sanitizers, which slow those
// loads several times over. ZEFO_SOAK_DAYS chooses another length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "host/organizer/store.h"
#include "tests/support/applet_lines.h"
#include "tests/support/settings_image.h"
#include "tests/support/temp_phone.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZEFO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEFO_SANITIZED 1
#endif
#endif

namespace {

using zefo::host::Applet;
using zefo::base::DateTime;
using zefo::host::Family;
using zefo::host::Owner;
using zefo::host::ticks_per_minute;
using zefo::test::SettingsImage;
using zefo::test::TestPhone;
namespace org = zefo::host::organizer;
namespace setting = zefo::test::setting;

constexpr std::size_t kResidentBlocks = 19;
constexpr int kMinutesPerDay = 24 * 60;

int soak_days() {
  if (const char* days = std::getenv("ZEFO_SOAK_DAYS")) return std::atoi(days);
#ifdef ZEFO_SANITIZED
  return 3;
#else
  return 30;
#endif
}

// "Hour 0042:", four digits wide, so that a text's length depends only on
// the hour of the day and the peak can be compared from day to day.
std::string hour_name(int h) {
  std::string digits = std::to_string(h);
  return "Hour " + std::string(4 - std::min<std::size_t>(4, digits.size()), '0') + digits + ":";
}

// The appointment of hour `h` of the soak: one every hour, an hour long,
// with texts of lengths that repeat every day.
org::Appointment appointment_of_hour(const DateTime& start_of_soak, int h) {
  org::Appointment a;
  a.start =
      zefo::base::from_seconds(zefo::base::to_seconds(start_of_soak) + int64_t{h} * 3600 + 15 * 60);
  a.end = zefo::base::from_seconds(zefo::base::to_seconds(a.start) + 3600);
  a.text = hour_name(h) + std::string(static_cast<std::size_t>(h % 24) * 3, '.');
  a.type_code = static_cast<uint8_t>(1u << (h % 6));
  return a;
}

SettingsImage settings_of_day(int day) {
  return SettingsImage()
      .set(setting::ENA_START_DMN, 1)
      .set(setting::MAX_APP_SHOWED, day % 2 == 0 ? 5 : 3)
      .set(setting::RCNFQ_PERIOD, 1)
      .set(setting::ENA_SCROLL_TEXT, 1)
      .set(setting::ENA_SHOW_CUR_APP, day % 3 != 1)
      .set(setting::ENA_SHOW_APP_TYPE, day % 2)
      .set(setting::ENA_BOTTOM_ALLIGN, day % 4 == 3)
      .set(setting::MAX_DAY_BEFORE, 1);
}

TEST(Soak, DaysOfMessagesReloadsAndChangesHoldExactlyTheResidentBlocks) {
  const int days = soak_days();
  const DateTime start{2026, 3, 2, 0, 0, 0};
  TestPhone phone(Family::nsg, start);
  phone->recorder.set_enabled(false);
  org::OrganizerStore store(phone.dir.path(), {.sync = false});
  store.create();
  // The organizer always holds the next 30 hours.
  std::vector<int> entries;
  for (int h = 0; h < 30; ++h) entries.push_back(store.add(appointment_of_hour(start, h)));
  settings_of_day(0).write(phone.dir.path());
  auto& memory = phone->memory;
  const std::size_t firmware_before = memory.outstanding(Owner::firmware);

  Applet applet(*phone);
  applet.start();
  std::size_t first_day_peak = 0;
  for (int minute = 1; minute <= days * kMinutesPerDay; ++minute) {
    phone->advance(ticks_per_minute);
    ASSERT_EQ(memory.outstanding(Owner::applet), kResidentBlocks) << "minute " << minute;
    ASSERT_EQ(memory.outstanding(Owner::firmware), firmware_before) << "minute " << minute;
    if (minute % 60 == 30) {
      // The hour that just ended leaves the organizer; one more hour ahead
      // comes in (at the lowest free number, so numbers get reused).
      const int hour = minute / 60;
      store.remove(entries.front());
      entries.erase(entries.begin());
      entries.push_back(store.add(appointment_of_hour(start, hour + 30)));
    }
    if (minute % kMinutesPerDay == 12 * 60 + 7) {
      const int day = minute / kMinutesPerDay + 1;
      settings_of_day(day).write(phone.dir.path());
      phone->send_settings_changed(zefo::test::settings_phone_path(4));
      ASSERT_EQ(phone->message_boxes.size(), static_cast<std::size_t>(day));
    }
    if (minute % 60 == 0) {
      // The next hour's appointment is always on a line.
      const auto texts = zefo::test::shown_texts(applet);
      const std::string next = hour_name(minute / 60);
      ASSERT_TRUE(std::any_of(texts.begin(), texts.end(),
                              [&](const std::string& t) { return t.rfind(next, 0) == 0; }))
          << "minute " << minute << ": no \"" << next << "\"";
    }
    if (minute == kMinutesPerDay) first_day_peak = memory.peak_bytes(Owner::applet);
  }
  if (days > 1) {
    EXPECT_LE(memory.peak_bytes(Owner::applet), first_day_peak);
  }
  EXPECT_TRUE(memory.reports().empty()) << memory.reports().front();
  EXPECT_TRUE(phone->faults.empty()) << phone->faults.front();
  applet.close();
  EXPECT_EQ(memory.outstanding(Owner::applet), 0u);
  EXPECT_EQ(memory.outstanding(Owner::firmware), firmware_before);
}

}  // namespace
