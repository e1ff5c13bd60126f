// Allocation failure everywhere: the whole life of the applet on its real
// image (start-up with its store load, paints with scrolling, a settings
// change with its reload, close) once for every allocation it makes, with
// that allocation failing, and once more with every allocation from it on
// failing (memory running out). Every run must end with nothing of the
// applet's left on the phone's heap, no double or foreign release, no fault
// the phone noticed, and the image unloaded; the sanitizer build adds that
// nothing was read or written out of bounds.
#include <gtest/gtest.h>

#include <string>

#include "host/organizer/store.h"
#include "tests/support/settings_image.h"
#include "tests/support/temp_phone.h"

namespace {

using zefo::host::Applet;
using zefo::host::Family;
using zefo::host::Owner;
using zefo::host::ticks_per_second;
using zefo::test::SettingsImage;
using zefo::test::TestPhone;
namespace org = zefo::host::organizer;
namespace setting = zefo::test::setting;

enum class Injection { none, one, from };

struct Outcome {
  uint64_t allocations = 0;  // made by the run, failed ones included
  uint64_t failed = 0;
};

// Seven appointments (two more than the lines hold), one in progress, of
// every type, with texts that scroll; every setting that adds work is on.
void prepare(const std::filesystem::path& dir) {
  org::OrganizerStore store(dir, {.sync = false});
  store.create();
  const uint8_t types[] = {org::type::meeting, org::type::call,  org::type::birthday,
                           org::type::holiday, org::type::voice, org::type::reminder,
                           org::type::meeting};
  for (int i = 0; i < 7; ++i) {
    org::Appointment a;
    a.start = {2026, 3, 3 + i, i == 0 ? 10 : 9, 0, 0};
    a.end = {2026, 3, 3 + i, 11, 30, 0};
    a.text = "Appointment " + std::to_string(i) + " with a text long enough to scroll sideways";
    a.type_code = types[i];
    store.add(a);
  }
  SettingsImage()
      .set(setting::ENA_START_DMN, 1)
      .set(setting::MAX_APP_SHOWED, 5)
      .set(setting::ENA_SHOW_CUR_APP, 1)
      .set(setting::ENA_SHOW_RMT_APP, 1)
      .set(setting::ENA_SCROLL_TEXT, 1)
      .set(setting::ENA_SHOW_APP_TYPE, 1)
      .set(setting::MAX_DAY_BEFORE, 3)
      .write(dir);
}

Outcome run(Family family, Injection injection, uint64_t k) {
  TestPhone phone(family, {2026, 3, 3, 10, 15, 0});
  prepare(phone.dir.path());
  auto& memory = phone->memory;
  const uint64_t before = memory.allocations_made();
  const std::size_t firmware_before = memory.outstanding(Owner::firmware);
  if (injection == Injection::one) memory.fail_allocation(before + k);
  if (injection == Injection::from) memory.fail_from(before + k);

  Applet applet(*phone);
  applet.start();
  phone->advance(2 * ticks_per_second);  // paints and a scroll step
  SettingsImage()
      .set(setting::ENA_START_DMN, 1)
      .set(setting::MAX_APP_SHOWED, 4)
      .set(setting::ENA_SCROLL_TEXT, 1)
      .set(setting::ENA_BOTTOM_ALLIGN, 1)
      .write(phone.dir.path());
  phone->send_settings_changed(zefo::test::settings_phone_path(4));
  phone->advance(2 * ticks_per_second);
  applet.close();

  const std::string where =
      std::string(injection == Injection::one ? "allocation " : "allocations from ") +
      std::to_string(k) + " failing";
  EXPECT_FALSE(applet.loaded()) << where;
  EXPECT_EQ(memory.outstanding(Owner::applet), 0u) << where;
  EXPECT_EQ(memory.outstanding(Owner::firmware), firmware_before) << where;
  EXPECT_TRUE(memory.reports().empty()) << where << ": " << memory.reports().front();
  EXPECT_TRUE(phone->faults.empty()) << where << ": " << phone->faults.front();
  return {memory.allocations_made() - before, memory.failed_allocations()};
}

class AllocationFailure : public testing::TestWithParam<Family> {};

TEST_P(AllocationFailure, EveryAllocationFailingInTurnLeavesNothingBehind) {
  const uint64_t total = run(GetParam(), Injection::none, 0).allocations;
  // Start-up's 19 resident blocks, three loads' working blocks, the decoder's.
  ASSERT_GT(total, 60u);
  RecordProperty("allocations", static_cast<int>(total));
  for (uint64_t k = 1; k <= total; ++k) {
    const Outcome outcome = run(GetParam(), Injection::one, k);
    ASSERT_EQ(outcome.failed, 1u) << "allocation " << k << " was never asked for";
    if (testing::Test::HasFailure()) break;
  }
}

TEST_P(AllocationFailure, RunningOutOfMemoryAtAnyPointLeavesNothingBehind) {
  const uint64_t total = run(GetParam(), Injection::none, 0).allocations;
  for (uint64_t k = 1; k <= total; ++k) {
    const Outcome outcome = run(GetParam(), Injection::from, k);
    ASSERT_GE(outcome.failed, 1u) << "allocations from " << k << " were never asked for";
    if (testing::Test::HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Families, AllocationFailure, testing::Values(Family::nsg, Family::el));

}  // namespace
