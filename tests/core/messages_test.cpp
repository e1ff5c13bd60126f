// The message handler, the reload timer and the scroll timer, driven through
// virtual time on the phone model.
#include "core/messages.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/settings_image.h"
#include "tests/support/temp_phone.h"

namespace {

using zefo::host::Applet;
using zefo::host::Family;
using zefo::host::Recorded;
using zefo::test::SettingsImage;
using zefo::test::TestPhone;
namespace setting = zefo::test::setting;

constexpr uint32_t kMinute = 12960;

class Messages : public testing::Test {
 protected:
  // Starts the applet with these settings on drive 4. Idle redraws are
  // switched off so that only the messages a test sends reach the process.
  void start(const SettingsImage& settings) {
    settings.write(phone.dir.path(), 4);
    applet = std::make_unique<Applet>(*phone);
    applet->start();
    phone->recorder.clear();
  }
  void rewrite(const SettingsImage& settings) { settings.write(phone.dir.path(), 4); }
  uint8_t* config() { return applet->global_as<uint8_t>("CONFIG_C"); }
  void poke(uint32_t offset, uint32_t value) { std::memcpy(config() + offset, &value, 4); }
  std::size_t paints() const { return phone->recorder.calls(0x135).size(); }
  std::size_t index_reads() const {
    std::size_t count = 0;
    for (const auto& e : zefo::test::events(*phone, "open"))
      count += e.str("path") == "0:\\System\\apo\\app\\main";
    return count;
  }
  // The delays the reload timer was armed with, to the tick.
  std::vector<int64_t> reload_armings() const {
    const auto timer =
        static_cast<int64_t>(reinterpret_cast<uintptr_t>(applet->global_as<TimerRecord>("mytmr")));
    std::vector<int64_t> out;
    for (const auto& e : zefo::test::events(*phone, "timer_start"))
      if (e.num("timer") == timer) out.push_back(e.num("ticks"));
    return out;
  }
  // The virtual times at which the index was opened.
  std::vector<uint64_t> index_read_times() const {
    std::vector<uint64_t> out;
    for (const auto& e : zefo::test::events(*phone, "open"))
      if (e.str("path") == "0:\\System\\apo\\app\\main") out.push_back(e.t);
    return out;
  }
  void TearDown() override {
    if (applet) applet->close();
    EXPECT_TRUE(phone->faults.empty());
  }

  TestPhone phone;
  std::unique_ptr<Applet> applet;
};

TEST_F(Messages, OwnSettingsFileInAnyLetterCaseReloads) {
  start(SettingsImage().set(setting::ENA_START_DMN, 1));
  phone->send_settings_changed("4:\\zbin\\ETC\\zefo.BCFG");
  EXPECT_EQ(phone->message_boxes, std::vector<std::string>{"Zefo config updated!"});
  EXPECT_EQ(zefo::test::events(*phone, "message_box").at(0).num("flags"), 1);
  EXPECT_EQ(index_reads(), 1u);
  EXPECT_EQ(paints(), 1u);
}

TEST_F(Messages, AnotherFileOnlyLeadsToTheRepaintCheck) {
  start(SettingsImage().set(setting::ENA_START_DMN, 1));
  for (const char* path : {"0:\\ZBin\\etc\\Zefo.bcfg", "4:\\ZBin\\etc\\Other.bcfg", ""})
    phone->send_settings_changed(path);
  // A settings-changed message that names no file at all.
  phone->deliver_to_applets(zefo::host::msg_reconfigure, nullptr);
  EXPECT_TRUE(phone->message_boxes.empty());
  EXPECT_EQ(index_reads(), 0u);
  EXPECT_EQ(paints(), 4u);
}

TEST_F(Messages, WithNoSettingsFileOnlyAnEmptyPathMatches) {
  // Neither drive can hold the file, so no settings file name is known.
  phone->files.set_read_only(4, true);
  phone->files.set_read_only(0, true);
  start(SettingsImage());
  std::filesystem::remove(zefo::test::settings_file(phone.dir.path(), 4));
  applet->close();
  applet.reset();
  phone->recorder.clear();
  applet = std::make_unique<Applet>(*phone);
  applet->start();
  phone->send_settings_changed("4:\\ZBin\\etc\\Zefo.bcfg");
  phone->deliver_to_applets(zefo::host::msg_reconfigure, nullptr);
  EXPECT_TRUE(phone->message_boxes.empty());
  phone->send_settings_changed("");
  EXPECT_EQ(phone->message_boxes.size(), 1u);
}

TEST_F(Messages, MessageBoxAlsoWhenTheFileCannotBeReadAgain) {
  start(SettingsImage());
  std::filesystem::remove(zefo::test::settings_file(phone.dir.path(), 4));
  phone->files.set_read_only(4, true);
  phone->files.set_read_only(0, true);
  phone->send_settings_changed("4:\\ZBin\\etc\\Zefo.bcfg");
  EXPECT_EQ(phone->message_boxes.size(), 1u);
}

TEST_F(Messages, ReloadComesBeforeTheRepaint) {
  start(SettingsImage());
  phone->deliver_to_applets(zefo::host::msg_idle_redraw);
  EXPECT_EQ(paints(), 0u);  // painting is off by default
  rewrite(SettingsImage().set(setting::ENA_START_DMN, 1));
  phone->send_settings_changed("4:\\ZBin\\etc\\Zefo.bcfg");
  EXPECT_EQ(paints(), 1u);
}

TEST_F(Messages, PaintsOnlyWhileTheIdleProcessExistsAndShowingIsOn) {
  start(SettingsImage().set(setting::ENA_START_DMN, 1));
  phone->deliver_to_applets(zefo::host::msg_idle_redraw);
  EXPECT_EQ(paints(), 1u);
  const auto is_top = phone->recorder.calls(0x135);
  EXPECT_EQ(is_top.at(0).num("gui"), phone->display.idle_gui_id());

  phone->processes.set_idle_present(false);
  phone->deliver_to_applets(zefo::host::msg_idle_redraw);
  EXPECT_EQ(paints(), 1u);
  phone->processes.set_idle_present(true);
  poke(setting::ENA_START_DMN, 0);
  phone->deliver_to_applets(zefo::host::msg_idle_redraw);
  EXPECT_EQ(paints(), 1u);
}

TEST_F(Messages, ReloadPeriodFollowsTheSettingsFile) {
  start(SettingsImage().set(setting::RCNFQ_PERIOD, 0));
  EXPECT_FALSE(phone->timers.armed(applet->global_as<TimerRecord>("mytmr")));

  rewrite(SettingsImage().set(setting::RCNFQ_PERIOD, 7));
  const uint64_t changed_at = phone->now_ticks();
  phone->send_settings_changed("4:\\ZBin\\etc\\Zefo.bcfg");
  EXPECT_EQ(reload_armings(), std::vector<int64_t>{7 * kMinute});
  // Every period reloads the store and arms the timer again for exactly
  // another period.
  phone->advance(14 * kMinute);
  EXPECT_EQ(index_read_times(), (std::vector<uint64_t>{changed_at, changed_at + 7 * kMinute,
                                                       changed_at + 14 * kMinute}));
  EXPECT_EQ(reload_armings(), (std::vector<int64_t>{7 * kMinute, 7 * kMinute, 7 * kMinute}));

  rewrite(SettingsImage().set(setting::RCNFQ_PERIOD, 0));
  phone->send_settings_changed("4:\\ZBin\\etc\\Zefo.bcfg");
  EXPECT_FALSE(phone->timers.armed(applet->global_as<TimerRecord>("mytmr")));
  phone->advance(60 * kMinute);
  EXPECT_EQ(index_reads(), 4u);
}

TEST_F(Messages, ASettingsChangeRestartsThePeriodFromTheReload) {
  start(SettingsImage().set(setting::RCNFQ_PERIOD, 7));
  const auto* timer = applet->global_as<TimerRecord>("mytmr");
  phone->advance(5 * kMinute);
  phone->send_settings_changed("4:\\ZBin\\etc\\Zefo.bcfg");
  EXPECT_EQ(phone->timers.due(timer), phone->now_ticks() + 7 * kMinute);
}

// On the settings-changed message: the store is read again, then the reload
// timer armed (the period runs from the end of the load), then the box
// shown; on the reload timer the load, then the arming.
TEST_F(Messages, ReloadsLoadThenArmThenTell) {
  start(SettingsImage().set(setting::RCNFQ_PERIOD, 7));
  phone->send_settings_changed("4:\\ZBin\\etc\\Zefo.bcfg");
  const auto timer =
      static_cast<int64_t>(reinterpret_cast<uintptr_t>(applet->global_as<TimerRecord>("mytmr")));
  std::vector<std::string> order;
  for (const auto& e : phone->recorder.events()) {
    if (e.what == "open" && e.str("path") == "0:\\System\\apo\\app\\main") order.push_back("load");
    if (e.what == "timer_start" && e.num("timer") == timer) order.push_back("arm");
    if (e.what == "message_box") order.push_back("box");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"load", "arm", "box"}));

  // The reload timer alike: the load, then the next period.
  phone->recorder.clear();
  phone->advance(7 * kMinute);
  order.clear();
  for (const auto& e : phone->recorder.events()) {
    if (e.what == "open" && e.str("path") == "0:\\System\\apo\\app\\main") order.push_back("load");
    if (e.what == "timer_start" && e.num("timer") == timer) order.push_back("arm");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"load", "arm"}));
}

// A reload leaves the scroll offset where the scroll timer put it: only the
// scroll timer's next tick decides whether it starts over.
TEST_F(Messages, ReloadsLeaveTheScrollOffsetAlone) {
  start(SettingsImage().set(setting::RCNFQ_PERIOD, 1));
  auto* pos = applet->global_as<uint32_t>("scroll_pos");
  const auto* scroll = applet->global_as<TimerRecord>("tmr_scroll");
  *pos = 9;
  phone->send_settings_changed("4:\\ZBin\\etc\\Zefo.bcfg");
  EXPECT_EQ(index_reads(), 1u);
  EXPECT_EQ(*pos, 9u);

  // The reload timer's load, with the scroll timer stopped so that only the
  // reload could move the offset.
  *applet->global_as<int32_t>("text_length") = 0;
  phone->run_until(*phone->timers.due(scroll));
  ASSERT_FALSE(phone->timers.armed(scroll));
  *pos = 9;
  phone->advance(kMinute + 1);
  EXPECT_EQ(index_reads(), 2u);
  EXPECT_EQ(*pos, 9u);
}

// The scroll timer, tick by tick: the offset after each tick and the delay
// it armed.
struct ScrollCase {
  const char* name;
  int32_t limit;  // text_length - W + TXT_X + time_length + TXT_DATE_SPC
  int32_t text_length;
  uint32_t start_pos;
  std::vector<uint32_t> offsets;
  std::vector<int64_t> delays;
};

void PrintTo(const ScrollCase& c, std::ostream* out) {
  *out << c.name;
}

class ScrollTimer : public Messages, public testing::WithParamInterface<ScrollCase> {};

TEST_P(ScrollTimer, Sequence) {
  const ScrollCase& c = GetParam();
  start(SettingsImage());
  const int32_t width = phone->display.width();
  *applet->global_as<int32_t>("text_length") = c.text_length;
  const int32_t time_length = *applet->global_as<int32_t>("time_length");
  poke(setting::TXT_X, static_cast<uint32_t>(c.limit - c.text_length + width - time_length - 2));
  auto* pos = applet->global_as<uint32_t>("scroll_pos");
  *pos = c.start_pos;
  const auto* timer = applet->global_as<TimerRecord>("tmr_scroll");
  for (std::size_t i = 0; i < c.offsets.size(); ++i) {
    phone->run_until(*phone->timers.due(timer));
    EXPECT_EQ(*pos, c.offsets[i]) << "tick " << i;
    const auto armed = zefo::test::events(*phone, "timer_start");
    ASSERT_EQ(armed.size(), i + 1);
    EXPECT_EQ(armed.back().num("ticks"), c.delays[i]) << "tick " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScrollTimer,
    testing::Values(
        ScrollCase{"LimitThree", 3, 40, 0, {1, 2, 3, 0, 1}, {135, 135, 135, 1080, 135}},
        ScrollCase{"LimitZero", 0, 40, 0, {0, 0, 0}, {1080, 1080, 1080}},
        ScrollCase{
            "NegativeLimitGrowsPastTheText", -5, 3, 0, {1, 2, 3, 4, 5}, {135, 135, 1080, 135, 135}},
        ScrollCase{"LimitBelowAGrownOffsetStartsOver", 2, 40, 9, {0, 1}, {1080, 135}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Messages, ScrollingStopsForGoodWhenNoTextIsLeft) {
  start(SettingsImage());
  auto* length = applet->global_as<int32_t>("text_length");
  const auto* timer = applet->global_as<TimerRecord>("tmr_scroll");
  *length = 0;
  phone->run_until(*phone->timers.due(timer));
  EXPECT_FALSE(phone->timers.armed(timer));
  // A later reload brings lines back, but nothing arms the scroll timer.
  phone->send_settings_changed("4:\\ZBin\\etc\\Zefo.bcfg");
  EXPECT_GT(*length, 0);
  phone->advance(60 * 216);
  EXPECT_FALSE(phone->timers.armed(timer));
}

TEST(ScrollTimerAlone, NeverRepaints) {
  zefo::test::TempDir dir;
  zefo::test::make_drive(dir.path(), 0);
  zefo::test::make_drive(dir.path(), 4);
  SettingsImage().set(setting::ENA_START_DMN, 1).set(setting::ENA_SCROLL_TEXT, 1).write(dir.path());
  zefo::host::PhoneOptions options;
  options.phone_dir = dir.path();
  options.idle_redraw_ticks = 1'000'000'000;  // the idle screen stays quiet
  zefo::host::Phone phone(options);
  phone.recorder.set_enabled(true);
  Applet applet(phone);
  applet.start();
  phone.advance(30 * 216);
  EXPECT_GT(zefo::test::events(phone, "timer_start").size(), 5u);
  EXPECT_TRUE(phone.recorder.calls(0x135).empty());
  EXPECT_TRUE(phone.recorder.calls(0x14C).empty());
  applet.close();
}

}  // namespace
