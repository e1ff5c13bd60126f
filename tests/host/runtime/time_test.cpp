// The virtual clock, one-shot timers and the order events run in.
#include <gtest/gtest.h>

#include "firmware/runtime.h"
#include "tests/support/temp_phone.h"

namespace {

using zefo::base::DateTime;
using zefo::test::TestPhone;

// Timer callbacks take no arguments, so they log through this global, which each test points at
// its own vector and clears when done.
std::vector<int>* fired = nullptr;
void first() { fired->push_back(1); }
void second() { fired->push_back(2); }

TEST(Clock, TicksBecomeCalendarTime) {
  TestPhone phone(zefo::host::Family::nsg, {2024, 2, 28, 23, 59, 30});
  // 216 * 30 ticks carry 23:59:30 on 28 February 2024 past midnight into the 29th, because 2024 is
  // a leap year.
  phone->advance(216 * 30);
  DateRecord date;
  TimeRecord time;
  fw_now(&date, &time);
  EXPECT_EQ(date.year, 2024);
  EXPECT_EQ(date.month, 2);
  EXPECT_EQ(date.day, 29);
  EXPECT_EQ(time.hour, 0);
  EXPECT_EQ(time.minute, 0);
  // Setting the clock replaces the calendar time outright, and now() reads back the same value.
  phone->clock.set({2025, 12, 31, 10, 0, 0});
  EXPECT_EQ(phone->clock.now(), (DateTime{2025, 12, 31, 10, 0, 0}));
}

TEST(Timers, FireOnceInOrderAndNeverAfterStopOrDelete) {
  TestPhone phone;
  std::vector<int> log;
  fired = &log;
  TimerRecord a{}, b{}, c{};
  // Timer c, due at 50, fires first, so after 99 ticks only its 1 is logged; at tick 100 a and b
  // fire in the order they were started.
  fw_timer_start(&a, 100, first);
  fw_timer_start(&b, 100, second);
  fw_timer_start(&c, 50, first);
  EXPECT_TRUE(fw_timer_armed(&a));
  phone->advance(99);
  EXPECT_EQ(log, std::vector<int>{1});
  phone->advance(1);
  EXPECT_EQ(log, (std::vector<int>{1, 1, 2}));
  EXPECT_FALSE(fw_timer_armed(&a));
  // Timers fire once: 1000 more ticks add nothing.
  phone->advance(1000);
  EXPECT_EQ(log.size(), 3u);

  fw_timer_start(&a, 10, first);
  fw_timer_stop(&a);
  fw_timer_start(&b, 10, second);
  fw_timer_delete(&b);
  fw_timer_delete(&c);  // not armed: fine
  // A timer stopped or deleted while armed never fires.
  phone->advance(100);
  EXPECT_EQ(log.size(), 3u);
  fired = nullptr;
}

TEST(IdleScreen, MessagesEveryProcessOnEachRedraw) {
  TestPhone phone;
  phone->advance(216 * 3);
  // No applet yet: the idle screen redraws without anyone to message.
  EXPECT_TRUE(zefo::test::events(*phone, "message").empty());
  zefo::host::Applet applet(*phone);
  applet.start();
  phone->recorder.clear();
  // Three idle redraws in 216 * 3 ticks bring three messages; locking the keypad and pushing a GUI
  // then add two more with no time passing.
  phone->advance(216 * 3);
  EXPECT_EQ(zefo::test::events(*phone, "message").size(), 3u);
  phone->display.set_keypad_locked(true);
  phone->display.push_gui("menu");
  EXPECT_EQ(zefo::test::events(*phone, "message").size(), 5u);
  applet.close();
}

}  // namespace
