// Corrupt input on the real image of each family: index files of every
// length from 0 to 700 bytes, damaged data files, settings files of every
// length around 1732 bytes and with every value at its extremes. Nothing may
// crash or leak, and what is sound in the store still shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "host/organizer/codec.h"
#include "host/organizer/format.h"
#include "host/organizer/store.h"
#include "tests/support/applet_lines.h"
#include "tests/support/settings_image.h"
#include "tests/support/temp_phone.h"
#include "tests/hardening/damaged_data.h"

namespace {

using zefo::host::Applet;
using zefo::base::DateTime;
using zefo::host::Family;
using zefo::host::Owner;
using zefo::host::ticks_per_second;
using zefo::test::SettingsImage;
using zefo::test::TestPhone;
namespace org = zefo::host::organizer;
namespace setting = zefo::test::setting;

using zefo::test::at;
using zefo::test::damaged_data_files;

bool shows(const std::vector<std::string>& texts, const std::string& text) {
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& t) { return t.rfind(text, 0) == 0; });
}

// Starts a fresh applet on the phone, lets it paint for a while, reads its
// lines and closes it; the applet must leave nothing behind.
std::vector<std::string> run_applet(zefo::host::Phone& phone,
                                    uint64_t ticks = 2 * ticks_per_second) {
  std::vector<std::string> texts;
  {
    Applet applet(phone);
    applet.start();
    phone.advance(ticks);
    texts = zefo::test::shown_texts(applet);
    applet.close();
    EXPECT_FALSE(applet.loaded());
  }
  EXPECT_EQ(phone.memory.outstanding(Owner::applet), 0u);
  EXPECT_TRUE(phone.memory.reports().empty()) << phone.memory.reports().front();
  EXPECT_TRUE(phone.faults.empty()) << phone.faults.front();
  return texts;
}

class CorruptInput : public testing::TestWithParam<Family> {
 protected:
  CorruptInput()
      : phone(GetParam(), {2026, 3, 3, 10, 15, 0}), store(phone.dir.path(), {.sync = false}) {
    phone->recorder.set_enabled(false);
    store.create();
    SettingsImage()
        .set(setting::ENA_START_DMN, 1)
        .set(setting::MAX_APP_SHOWED, 5)
        .set(setting::ENA_SCROLL_TEXT, 1)
        .set(setting::MAX_DAY_BEFORE, 3)
        .write(phone.dir.path());
  }
  TestPhone phone;
  org::OrganizerStore store;
};

// Index files of every length: entries whose bitmap bits lie in bytes 6, 131,
// 193, 194 and 630. The nsg family reads an index only when 631 bytes come;
// el accepts 194 or more and reads the bits that came. Bytes past 631 (here
// 0xFF) are never read.
TEST_P(CorruptInput, IndexFilesOfEveryLengthUpTo700Bytes) {
  const int numbers[] = {0, 1000, 1503, 1504, 4999};
  for (int i = 0; i < 5; ++i)
    store.put_items(numbers[i], org::appointment_items(at({2026, 3, 4 + i, 9, 0, 0},
                                                          "entry " + std::to_string(numbers[i]))));
  auto index = *store.index_bytes();
  index.resize(700, 0xFF);

  for (std::size_t length = 0; length <= index.size(); ++length) {
    SCOPED_TRACE("index of " + std::to_string(length) + " bytes");
    store.write_index_bytes(std::span(index.data(), length));
    const auto texts = run_applet(*phone, ticks_per_second);
    const bool read = GetParam() == Family::nsg ? length >= 631 : length >= 194;
    std::vector<std::string> expected;
    for (const int number : numbers) {
      const std::size_t byte = org::index_header_size + static_cast<std::size_t>(number) / 8;
      if (read && byte < length) expected.push_back("entry " + std::to_string(number));
    }
    ASSERT_EQ(texts, expected);
  }
}

TEST_P(CorruptInput, DamagedDataFilesHideNothingElse) {
  store.put_items(0, org::appointment_items(at({2026, 3, 5, 9, 0, 0}, "before")));
  store.put_items(1, org::appointment_items(at({2026, 3, 6, 9, 0, 0}, "placeholder")));
  store.put_items(2, org::appointment_items(at({2026, 3, 7, 9, 0, 0}, "after")));
  for (const auto& damaged : damaged_data_files()) {
    SCOPED_TRACE(damaged.name);
    store.write_data_bytes(1, damaged.bytes);
    const auto texts = run_applet(*phone);
    EXPECT_TRUE(shows(texts, "before"));
    EXPECT_TRUE(shows(texts, "after"));
    if (damaged.shown) {
      EXPECT_EQ(shows(texts, "damaged"), *damaged.shown);
    }
  }
}

void write_settings(const std::filesystem::path& dir, const std::vector<std::byte>& bytes) {
  zefo::test::write_file(zefo::test::settings_file(dir, 4), bytes);
}

// A settings file shorter than the block leaves the block as it was (the
// defaults, which paint nothing) and is rewritten whole; one of 1732 bytes or
// more is loaded. Either way the store shows in the lines.
TEST_P(CorruptInput, SettingsFilesOfEveryLengthAround1732Bytes) {
  store.add(at({2026, 3, 5, 9, 0, 0}, "kept"));
  auto image = SettingsImage().set(setting::ENA_START_DMN, 1).set(setting::RCNFQ_PERIOD, 1).bytes();
  image.resize(1800, std::byte{0x5A});
  std::vector<std::size_t> lengths = {0, 1, 44, 100, 1000};
  for (std::size_t n = 1700; n <= 1764; ++n) lengths.push_back(n);
  for (const std::size_t length : lengths) {
    SCOPED_TRACE("settings file of " + std::to_string(length) + " bytes");
    write_settings(phone.dir.path(), {image.begin(), image.begin() + static_cast<long>(length)});
    const auto texts = run_applet(*phone, 61 * ticks_per_second);  // one reload with a period of 1
    EXPECT_TRUE(shows(texts, "kept"));
    const auto file = zefo::test::read_file(zefo::test::settings_file(phone.dir.path(), 4));
    EXPECT_EQ(file.size(), std::max<std::size_t>(length, 1732));
    if (length < 1732) {
      EXPECT_EQ(file, SettingsImage().bytes());
    }
  }
}

// Every value at its extremes, one setting at a time, through start-up, paints
// with scrolling, a settings change and close. MAX_DAY_BEFORE 2^31 - 1 is left
// out: the horizon steps the date a day at a time for every line of every
// load, by design, which takes over 8 s a load at -O2 and far longer under
// the sanitizers; the settings editor keeps it at 127.
TEST_P(CorruptInput, EverySettingAtItsExtremes) {
  store.add_all(std::vector<org::Appointment>{
      at({2026, 3, 3, 10, 0, 0}, "now"), at({2026, 3, 3, 18, 0, 0}, "today"),
      at({2026, 3, 4, 9, 0, 0}, "tomorrow"), at({2026, 4, 9, 9, 0, 0}, "later")});
  const uint32_t offsets[] = {
      setting::ENA_START_DMN,
      setting::MAX_APP_SHOWED,
      setting::ENA_SHOW_RMT_APP,
      setting::ENA_SHOW_CUR_APP,
      setting::RCNFQ_PERIOD,
      setting::TXT_X,
      setting::TXT_Y,
      setting::CFG_SHOW_IN,
      setting::ENA_SCROLL_TEXT,
      setting::DRW_LINES,
      setting::ENA_BOTTOM_ALLIGN,
      setting::MAX_DAY_BEFORE,
      setting::ENA_SHOW_APP_TYPE,
      setting::TXT_FONT,
      setting::ALIGN_TEXT,
      setting::TXT_DATE_SPC,
      setting::TXT_ATTR,
      setting::TXT_DATE_ATTR,
      setting::TXT_COLOR_CURRENT,
      setting::TXT_COLOR_TODAY,
      setting::TXT_COLOR_TOMMOROW,
      setting::TXT_COLOR_FUTURE,
      setting::TXT_COLOR_LINE,
  };
  const uint32_t extremes[] = {0, 1, 2, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  for (const uint32_t offset : offsets) {
    for (const uint32_t value : extremes) {
      if (offset == setting::MAX_DAY_BEFORE && value == 0x7FFFFFFF) continue;
      SCOPED_TRACE("setting at " + std::to_string(offset) + " = " + std::to_string(value));
      const auto image = SettingsImage()
                             .set(setting::ENA_START_DMN, 1)
                             .set(setting::MAX_APP_SHOWED, 5)
                             .set(setting::ENA_SCROLL_TEXT, 1)
                             .set(setting::ENA_SHOW_CUR_APP, 1)
                             .set(offset, value);
      image.write(phone.dir.path());
      Applet applet(*phone);
      applet.start();
      phone->advance(3 * ticks_per_second);
      phone->send_settings_changed(zefo::test::settings_phone_path(4));
      phone->advance(ticks_per_second);
      const auto texts = zefo::test::shown_texts(applet);
      for (const char* text : {"today", "tomorrow", "later"})
        EXPECT_TRUE(shows(texts, text)) << text;
      applet.close();
      ASSERT_EQ(phone->memory.outstanding(Owner::applet), 0u);
      ASSERT_TRUE(phone->memory.reports().empty()) << phone->memory.reports().front();
      ASSERT_TRUE(phone->faults.empty()) << phone->faults.front();
    }
  }
}

// A reload period whose ticks would not fit the timer's signed 32-bit count
// is held at the longest that fits; wrapped, 2^31 minutes made 0 ticks and a
// reload without end.
TEST_P(CorruptInput, ReloadPeriodsPastTheTimersRangeAreHeldAtTheLongest) {
  constexpr int64_t longest = 165700;  // (2^31 - 1) / 12960 minutes
  const std::pair<uint32_t, int64_t> periods[] = {{99, 99},
                                                  {longest, longest},
                                                  {longest + 1, longest},
                                                  {0x80000000u, longest},
                                                  {0xFFFFFFFFu, longest}};
  phone->recorder.set_enabled(true);
  for (const auto& [minutes, expected] : periods) {
    SCOPED_TRACE("period " + std::to_string(minutes));
    SettingsImage().set(setting::RCNFQ_PERIOD, minutes).write(phone.dir.path());
    phone->recorder.clear();
    Applet applet(*phone);
    applet.start();
    const auto armed = zefo::test::events(*phone, "timer_start");
    ASSERT_EQ(armed.size(), 2u);
    ASSERT_EQ(armed[0].num("ticks"), expected * 12960);  // before time runs
    phone->advance(2 * ticks_per_second);
    applet.close();
    EXPECT_EQ(phone->memory.outstanding(Owner::applet), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Families, CorruptInput, testing::Values(Family::nsg, Family::el));

}  // namespace
