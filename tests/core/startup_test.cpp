// Start-up and shutdown of the applet as the loader runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "tests/support/settings_image.h"
#include "tests/support/temp_phone.h"

namespace {

using zefo::host::Applet;
using zefo::host::Family;
using zefo::host::Owner;
using zefo::host::Recorded;
using zefo::test::TestPhone;

std::size_t position_of(const std::vector<Recorded>& events, auto&& match) {
  const auto found = std::find_if(events.begin(), events.end(), match);
  return static_cast<std::size_t>(found - events.begin());
}

class Startup : public testing::TestWithParam<Family> {};

TEST_P(Startup, LoadsTheStoreBeforeTheProcessExistsAndNamesIt) {
  TestPhone phone(GetParam());
  const uintptr_t current_before = phone->processes.queue()->current;
  Applet applet(*phone);
  EXPECT_EQ(applet.start(), 0);

  const auto& events = phone->recorder.events();
  const auto index_open = position_of(events, [](const Recorded& e) {
    return e.what == "open" && e.str("path") == "0:\\System\\apo\\app\\main";
  });
  const auto creation =
      position_of(events, [](const Recorded& e) { return e.what == "create_process"; });
  ASSERT_LT(creation, events.size());
  EXPECT_LT(index_open, creation);

  const auto* process = phone->processes.find(applet.process_id());
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(process->name, u"Zefo");
  EXPECT_TRUE(process->lock_held_at_creation);
  EXPECT_EQ(process->created_with_current, phone->processes.queue()->first);
  EXPECT_EQ(phone->processes.queue()->current, current_before);
  EXPECT_EQ(phone->processes.lock_depth(), 0);

  // The reload timer follows the default period of 10 minutes; scrolling
  // starts after one second.
  const auto timers = zefo::test::events(*phone, "timer_start");
  ASSERT_EQ(timers.size(), 2u);
  EXPECT_EQ(timers[0].num("ticks"), 10 * 12960);
  EXPECT_EQ(timers[1].num("ticks"), 216);
  // The allocation gauge after a start-up on an empty store.
  EXPECT_EQ(*applet.global_as<int32_t>("max_alloc"), 19);
  // The trace buffer: the applet's first block, 100 bytes, kept in `res`.
  auto blocks = phone->memory.blocks();
  std::sort(blocks.begin(), blocks.end(),
            [](const auto& a, const auto& b) { return a.second.serial < b.second.serial; });
  const auto first = std::find_if(blocks.begin(), blocks.end(), [](const auto& block) {
    return block.second.owner == zefo::host::Owner::applet;
  });
  ASSERT_NE(first, blocks.end());
  EXPECT_EQ(first->second.size, 100u);
  EXPECT_EQ(first->first, *applet.global_as<char*>("res"));
  // Then the head record and its two strings, the settings load (its buffer
  // released again: one allocation missing from the ledger), the lines.
  std::vector<uint64_t> serials;
  for (auto it = first; it != blocks.end(); ++it)
    if (it->second.owner == zefo::host::Owner::applet) serials.push_back(it->second.serial);
  ASSERT_GE(serials.size(), 5u);
  for (std::size_t i = 1; i <= 3; ++i) EXPECT_EQ(serials[i], serials[0] + i) << i;
  EXPECT_EQ(serials[4], serials[3] + 2);
  applet.close();
}

TEST_P(Startup, CloseReleasesEverythingAndUnloadsTheImageLast) {
  TestPhone phone(GetParam());
  Applet applet(*phone);
  applet.start();
  const std::pair applet_timers{applet.global_as<TimerRecord>("mytmr"),
                                applet.global_as<TimerRecord>("tmr_scroll")};
  phone->advance(5 * 216);
  phone->recorder.clear();
  // What the applet still holds as each timer is stopped: everything it held
  // before the close began.
  const std::size_t held = phone->memory.outstanding(Owner::applet);
  std::vector<std::size_t> held_at_stops;
  phone->recorder.set_sink([&](const Recorded& e) {
    if (e.what == "timer_stop") held_at_stops.push_back(phone->memory.outstanding(Owner::applet));
  });
  applet.close();
  phone->recorder.set_sink(nullptr);
  EXPECT_EQ(held_at_stops, (std::vector<std::size_t>{held, held}));

  EXPECT_FALSE(applet.loaded());
  EXPECT_EQ(phone->memory.outstanding(Owner::applet), 0u);
  EXPECT_TRUE(phone->memory.reports().empty());
  EXPECT_TRUE(phone->faults.empty()) << phone->faults.front();
  EXPECT_EQ(phone->timers.armed_count(), 0u);
  // The close handler stops both timers before anything is freed, the
  // teardown deletes both, and the image block is the last thing released.
  const auto timer_of = [&](const Recorded& e) { return e.num("timer"); };
  const std::set<int64_t> both = {
      static_cast<int64_t>(reinterpret_cast<uintptr_t>(applet_timers.first)),
      static_cast<int64_t>(reinterpret_cast<uintptr_t>(applet_timers.second))};
  const auto& events = phone->recorder.events();
  ASSERT_GE(events.size(), 5u);
  EXPECT_EQ(events[0].what, "timer_stop");
  EXPECT_EQ(events[1].what, "timer_stop");
  EXPECT_EQ((std::set{timer_of(events[0]), timer_of(events[1])}), both);
  std::set<int64_t> deleted;
  for (const auto& e : zefo::test::events(*phone, "timer_delete")) deleted.insert(timer_of(e));
  EXPECT_EQ(deleted, both);
  EXPECT_EQ(events.back().what, "release_image");
  EXPECT_EQ(zefo::test::events(*phone, "release_image").size(), 1u);
  // Nothing of the image runs any more.
  phone->advance(60 * 12960);
  EXPECT_TRUE(phone->faults.empty());
}

TEST_P(Startup, TeardownDeletesATimerThatIsNotArmed) {
  TestPhone phone(GetParam());
  zefo::test::SettingsImage().set(zefo::test::setting::RCNFQ_PERIOD, 0).write(phone.dir.path());
  Applet applet(*phone);
  applet.start();
  EXPECT_FALSE(phone->timers.armed(applet.global_as<TimerRecord>("mytmr")));
  EXPECT_TRUE(phone->timers.armed(applet.global_as<TimerRecord>("tmr_scroll")));
  applet.close();
  EXPECT_EQ(zefo::test::events(*phone, "timer_delete").size(), 2u);
  EXPECT_FALSE(applet.loaded());
}

TEST_P(Startup, NoTimerFiresBetweenCloseAndTeardown) {
  TestPhone phone(GetParam());
  phone->set_teardown_delay(3 * 12960);
  Applet applet(*phone);
  applet.start();
  phone->advance(12960);
  phone->recorder.clear();
  applet.close();
  // The scroll timer would have fired many times in these minutes.
  phone->advance(2 * 12960);
  EXPECT_TRUE(zefo::test::events(*phone, "timer_start").empty());
  EXPECT_TRUE(applet.loaded());
  // What the teardown finds: the gauge down to the image block itself.
  EXPECT_EQ(*applet.global_as<int32_t>("max_alloc"), 1);
  phone->advance(2 * 12960);
  EXPECT_FALSE(applet.loaded());
  EXPECT_EQ(phone->memory.outstanding(Owner::applet), 0u);
  EXPECT_TRUE(phone->faults.empty());
}

TEST_P(Startup, EveryLoadStartsWithFreshGlobals) {
  TestPhone phone(GetParam());
  {
    Applet first(*phone);
    first.start();
    phone->advance(20 * 216);
    EXPECT_NE(*first.global_as<uint32_t>("scroll_pos"), 0u);
    // A second image placed while the first still runs has its own globals.
    Applet second(*phone);
    EXPECT_EQ(*second.global_as<uint32_t>("scroll_pos"), 0u);
    first.close();
  }
  Applet again(*phone);
  EXPECT_EQ(*again.global_as<uint32_t>("scroll_pos"), 0u);
  EXPECT_EQ(*again.global_as<int32_t>("max_alloc"), 0);
  again.start();
  again.close();
  EXPECT_EQ(phone->memory.outstanding(Owner::applet), 0u);
}

INSTANTIATE_TEST_SUITE_P(Families, Startup, testing::Values(Family::nsg, Family::el),
                         testing::PrintToStringParamName());

}  // namespace
