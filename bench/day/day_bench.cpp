// A simulated day on the real image, beside the phone living the same day
// without the applet; and the applet's peak memory during a store load.
//
// SimulatedDay: the idle screen redraws every second and messages the applet,
// which paints five rows with scrolling on; the scroll timer steps; the store
// is reloaded every ten minutes; no picture is asked for, so nothing is
// rasterised. Its counter x_real_time is how many times faster than the
// phone's own clock the day passes (goal: 300,000).
// SimulatedDayEager: the same day on a display that rasterises every call at
// once, as it did before pictures were made on demand (the baseline).
// SimulatedDayFrames: the same day with the screen's picture taken after
// every idle redraw, as an animation of the whole run does (goal: no slower
// than the eager day).
//
// LoadPeakMemory: the most the applet held at once during one load of a full
// store (5000 entries), beside what it holds between loads. The load's own
// share is the 64 KiB file buffer plus the chain, the scratch record and the
// lines being rebuilt (goal: 64 KiB + at most 4 KiB).
#include <benchmark/benchmark.h>

#include <time.h>

#include <memory>
#include <string>
#include <vector>

#include "host/organizer/store.h"
#include "tests/support/settings_image.h"
#include "tests/support/temp_phone.h"

namespace {

using zefo::host::Applet;
using zefo::host::Family;
using zefo::host::Owner;
using zefo::host::ticks_per_minute;
using zefo::host::ticks_per_second;
using zefo::test::SettingsImage;
using zefo::test::TestPhone;
namespace org = zefo::host::organizer;
namespace setting = zefo::test::setting;

constexpr uint64_t kDaySeconds = 24 * 60 * 60;
const zefo::base::DateTime kMorning{2026, 3, 3, 0, 0, 0};

org::Appointment appointment(int i) {
  org::Appointment a;
  a.start = {2026, 3 + i % 9, 1 + i % 28, i % 24, i % 60, 0};
  a.end = a.start;
  a.end.hour = (a.end.hour + 1) % 24;
  a.text = "Appointment number " + std::to_string(i) + " with a text wide enough to scroll";
  a.place = "Room " + std::to_string(i % 40);
  a.alarm_minutes = 10;
  return a;
}

void fill_store(const std::filesystem::path& dir, int entries) {
  org::OrganizerStore store(dir, {.sync = false});
  store.create();
  std::vector<org::Appointment> all;
  for (int i = 0; i < entries; ++i) all.push_back(appointment(i));
  store.add_all(all);
}

SettingsImage painting_settings() {
  return SettingsImage()
      .set(setting::ENA_START_DMN, 1)
      .set(setting::MAX_APP_SHOWED, 5)
      .set(setting::ENA_SCROLL_TEXT, 1)
      .set(setting::ENA_SHOW_CUR_APP, 1);
}

// The thread's own CPU time (user and system), so that other work on a shared
// machine does not count against the day.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

enum class Pictures { on_demand, eager, every_second };

// One day, timed with the phone's clock stepped by its own events; the
// set-up and the close are left out of the time.
void run_days(benchmark::State& state, bool with_applet, Pictures pictures = Pictures::on_demand) {
  double seconds = 0;
  uint64_t messages = 0;
  for (auto _ : state) {
    TestPhone phone(Family::nsg, kMorning);
    phone->recorder.set_enabled(false);
    fill_store(phone.dir.path(), 40);
    painting_settings().write(phone.dir.path());
    std::unique_ptr<Applet> applet;
    if (with_applet) {
      applet = std::make_unique<Applet>(*phone);
      applet->start();
    }
    phone->display.set_eager(pictures == Pictures::eager);
    const uint64_t formats = phone->formats;
    const double begin = thread_seconds();
    if (pictures == Pictures::every_second) {
      for (uint64_t s = 0; s < kDaySeconds; ++s) {
        phone->advance(ticks_per_second);
        benchmark::DoNotOptimize(phone->display.screen().at(0, 0));
      }
    } else {
      phone->advance(kDaySeconds * ticks_per_second);
    }
    const double spent = thread_seconds() - begin;
    state.SetIterationTime(spent);
    seconds += spent;
    messages += kDaySeconds;
    benchmark::DoNotOptimize(phone->formats - formats);
    if (applet) applet->close();
  }
  state.counters["x_real_time"] =
      static_cast<double>(kDaySeconds) * static_cast<double>(state.iterations()) / seconds;
  state.counters["idle_messages"] =
      static_cast<double>(messages) / static_cast<double>(state.iterations());
}

void SimulatedDay(benchmark::State& state) {
  run_days(state, true);
}
BENCHMARK(SimulatedDay)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void SimulatedDayEager(benchmark::State& state) {
  run_days(state, true, Pictures::eager);
}
BENCHMARK(SimulatedDayEager)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void SimulatedDayFrames(benchmark::State& state) {
  run_days(state, true, Pictures::every_second);
}
BENCHMARK(SimulatedDayFrames)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The baseline: the same day of the phone with no applet loaded (idle
// redraws, clock and date painted, messages to nobody).
void PhoneDayAlone(benchmark::State& state) {
  run_days(state, false);
}
BENCHMARK(PhoneDayAlone)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void LoadPeakMemory(benchmark::State& state) {
  TestPhone phone(Family::nsg, kMorning);
  phone->recorder.set_enabled(false);
  fill_store(phone.dir.path(), 5000);
  painting_settings().set(setting::RCNFQ_PERIOD, 1).write(phone.dir.path());
  Applet applet(*phone);
  applet.start();
  auto& memory = phone->memory;
  std::size_t resident = 0, peak = 0, blocks = 0;
  for (auto _ : state) {
    resident = memory.outstanding_bytes(Owner::applet);
    blocks = memory.outstanding(Owner::applet);
    memory.reset_peak();
    phone->advance(ticks_per_minute);  // the reload timer loads the store once
    peak = memory.peak_bytes(Owner::applet);
  }
  applet.close();
  state.counters["peak_bytes"] = static_cast<double>(peak);
  state.counters["resident_bytes"] = static_cast<double>(resident);
  state.counters["resident_blocks"] = static_cast<double>(blocks);
  state.counters["load_bytes"] = static_cast<double>(peak - resident);
  state.counters["load_over_64KiB"] = static_cast<double>(peak - resident) - 65536.0;
}
BENCHMARK(LoadPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
