// Figures of the phone's ARM images on the emulated ARM CPU: instructions
// executed (counted per basic block, so the same on every run) for one
// RedrawScreen of five rows, one store load of 5000 entries and one
// simulated day; and the day's speed in times real time. Then the floor the
// emulator itself sets under that speed: the day's stores and service calls
// (counted) weighed by what one costs in a bare guest loop, measured in the
// same run. Prints Markdown tables; scripts/arm-figures runs it.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench/arm/guest_loop.h"
#include "host/arm/applet.h"
#include "host/organizer/store.h"
#include "tests/support/settings_image.h"
#include "tests/support/temp_phone.h"

namespace {

using zefo::host::Family;
using zefo::host::ticks_per_second;
using zefo::host::arm::ArmApplet;
using zefo::host::arm::ArmOptions;
using zefo::test::SettingsImage;
using zefo::test::TestPhone;
namespace org = zefo::host::organizer;
namespace setting = zefo::test::setting;

constexpr uint64_t kDaySeconds = 24 * 60 * 60;
const zefo::base::DateTime kMorning{2026, 3, 3, 0, 0, 0};

// The same store and settings as the host's day benchmark (bench/day).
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

uint32_t function(const ArmApplet& applet, const char* name) {
  const auto at = applet.global(name);
  if (!at) throw std::runtime_error(std::string("the ARM image has no ") + name);
  return *at;
}

struct Figures {
  uint64_t redraw = 0, load = 0, day = 0;
  uint64_t day_stores = 0, day_calls = 0;
  double day_seconds = 0;
  double day_cpu_seconds = 0;
};

// This thread's CPU time: on a shared machine the wall clock also counts
// other programs' turns.
double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

Figures measure(Family family) {
  Figures figures;
  {
    TestPhone phone(family, kMorning);
    phone->recorder.set_enabled(false);
    fill_store(phone.dir.path(), 5000);
    painting_settings().write(phone.dir.path());
    ArmApplet applet(*phone, ArmOptions{.count_instructions = true});
    applet.start();
    const uint32_t idle = applet.call(function(applet, "fw_find_process"),
                                      {phone->processes.root()->idle_process_id});
    const uint32_t redraw = function(applet, "zefo::RedrawScreen(ProcessRecord const*)");
    applet.call(redraw, {idle});  // the first paint measures the same as any
    uint64_t before = applet.instructions();
    applet.call(redraw, {idle});
    figures.redraw = applet.instructions() - before;
    before = applet.instructions();
    applet.call(function(applet, "zefo::LoadApp()"), {});
    figures.load = applet.instructions() - before;
    applet.close();
  }
  // The day twice: counted, then timed without the counting hook.
  for (bool count : {true, false}) {
    TestPhone phone(family, kMorning);
    phone->recorder.set_enabled(false);
    fill_store(phone.dir.path(), 40);
    painting_settings().write(phone.dir.path());
    ArmApplet applet(*phone, ArmOptions{.count_instructions = count});
    applet.start();
    const uint64_t before = applet.instructions();
    const uint64_t stores_before = applet.stores();
    const uint64_t calls_before = applet.service_calls();
    const auto begin = std::chrono::steady_clock::now();
    const double cpu_begin = cpu_seconds();
    phone->advance(kDaySeconds * ticks_per_second);
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - begin;
    if (count) {
      figures.day = applet.instructions() - before;
      figures.day_stores = applet.stores() - stores_before;
      figures.day_calls = applet.service_calls() - calls_before;
    } else {
      figures.day_seconds = spent.count();
      figures.day_cpu_seconds = cpu_seconds() - cpu_begin;
    }
    applet.close();
  }
  return figures;
}

// CPU seconds of one round of a bare guest loop repeating `instruction`
// (the best of five runs: the machine's other work only adds).
double seconds_a_round(uint32_t instruction) {
  constexpr uint32_t kRounds = 1'000'000;
  zefo::bench::GuestLoop loop(instruction, false);
  loop.run(1000);  // translated once before timing
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const double begin = cpu_seconds();
    loop.run(kRounds);
    best = std::min(best, cpu_seconds() - begin);
  }
  return best / kRounds;
}

// The day's time if the applet's instructions, stores and service calls cost
// what they cost in a bare loop, and nothing else: the host's services, the
// bridge and the ends of translated blocks count for nothing.
void print_floor(const std::vector<std::pair<Family, Figures>>& all) {
  const double load_round = seconds_a_round(zefo::bench::kLoadWord);
  const double store_round = seconds_a_round(zefo::bench::kStoreWord);
  const double call_round = seconds_a_round(zefo::bench::kServiceCall);
  const double instruction = load_round / 3;  // a load loop is three plain instructions
  const double store = store_round - load_round + instruction;
  const double call = call_round - load_round + instruction;
  std::printf(
      "\nA bare guest loop, CPU time: %.1f ns an instruction, %.1f ns a store, "
      "%.1f ns a service call that does nothing.\n\n",
      instruction * 1e9, store * 1e9, call * 1e9);
  std::printf(
      "| image | stores a day | service calls a day | floor: instructions + stores + "
      "calls | at most |\n");
  std::printf("|---|---|---|---|---|\n");
  for (const auto& [family, f] : all) {
    const double plain = static_cast<double>(f.day - f.day_stores - f.day_calls) * instruction;
    const double stores = static_cast<double>(f.day_stores) * store;
    const double calls = static_cast<double>(f.day_calls) * call;
    const double floor = plain + stores + calls;
    std::printf("| Zefo_%s | %llu | %llu | %.2f s = %.2f + %.2f + %.2f s | %.0fx real time |\n",
                std::string(zefo::host::family_name(family)).c_str(),
                static_cast<unsigned long long>(f.day_stores),
                static_cast<unsigned long long>(f.day_calls), floor, plain, stores, calls,
                static_cast<double>(kDaySeconds) / floor);
  }
}

}  // namespace

int main() {
  std::printf(
      "| image | RedrawScreen, 5 rows | store load, 5000 entries | simulated day | day on ARM, "
      "wall "
      "| day on ARM, CPU time |\n");
  std::printf("|---|---|---|---|---|---|\n");
  std::vector<std::pair<Family, Figures>> all;
  for (Family family : {Family::nsg, Family::el}) {
    const Figures& f = all.emplace_back(family, measure(family)).second;
    std::printf(
        "| Zefo_%s | %llu | %llu | %llu | %.2f s, %.0fx real time | %.2f s, %.0fx real time |\n",
        std::string(zefo::host::family_name(family)).c_str(),
        static_cast<unsigned long long>(f.redraw), static_cast<unsigned long long>(f.load),
        static_cast<unsigned long long>(f.day), f.day_seconds,
        static_cast<double>(kDaySeconds) / f.day_seconds, f.day_cpu_seconds,
        static_cast<double>(kDaySeconds) / f.day_cpu_seconds);
  }
  print_floor(all);
  return 0;
}
