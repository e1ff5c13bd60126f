// The store load of a full organizer (5000 entries) beside bare POSIX reads
// of the same files: what any program reading them cannot avoid.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/trace.h"
#include "display/lines.h"
#include "firmware/runtime.h"
#include "host/organizer/store.h"
#include "settings/config.h"
#include "store/chain.h"
#include "store/load_app.h"
#include "tests/support/temp_phone.h"

namespace {

namespace org = zefo::host::organizer;

// One phone with a full store for the whole run.
struct FullStore {
  FullStore() : phone(zefo::host::Family::nsg, {2026, 3, 3, 10, 15, 0}) {
    phone->recorder.set_enabled(false);
    org::OrganizerStore store(phone.dir.path(), {.sync = false});
    store.create();
    std::vector<org::Appointment> all;
    for (int i = 0; i < 5000; ++i) {
      org::Appointment a;
      a.start = {2026, 3 + i % 9, 1 + i % 28, i % 24, i % 60, 0};
      a.end = a.start;
      a.end.hour = (a.end.hour + 1) % 24;
      a.text = "Appointment number " + std::to_string(i);
      a.place = "Room " + std::to_string(i % 40);
      a.alarm_minutes = 10;
      all.push_back(a);
    }
    store.add_all(all);
    // As in the running applet, trace lines are formatted (and dropped).
    zefo::res = static_cast<char*>(fw_alloc(100));
    zefo::InitTopApp();
    zefo::InitMSApp();
  }
  ~FullStore() {
    fw_release(zefo::res);
    zefo::res = nullptr;
    zefo::FreeMsApp();
    zefo::FreeTopApp();
  }
  zefo::test::TestPhone phone;
};

FullStore& full_store() {
  static FullStore store;
  return store;
}

// As on the phone, the load runs inside one of the applet's entries (its
// main, the reload timer, the settings message).
void load_in_entry(FullStore& store) {
  store.phone->enter("load", [] { zefo::LoadApp(); });
}

void StoreLoad(benchmark::State& state) {
  auto& store = full_store();
  for (auto _ : state) load_in_entry(store);
  benchmark::DoNotOptimize(zefo::text_length);
  state.counters["entries"] = 5000;
  state.counters["outstanding_blocks"] =
      static_cast<double>(store.phone->memory.outstanding(zefo::host::Owner::applet));
}
BENCHMARK(StoreLoad)->Unit(benchmark::kMillisecond);

// What the load cannot avoid, in plain POSIX calls: the index, then for every
// entry its absolute path formatted, the file opened, its size found by
// seeking, read whole and closed.
void read_bare(const std::string& app, std::vector<uint8_t>& buffer) {
  const std::string index_path = app + "/main";
  uint8_t index[631];
  int fd = ::open(index_path.c_str(), O_RDONLY | O_CLOEXEC);
  benchmark::DoNotOptimize(::read(fd, index, sizeof index));
  ::close(fd);
  for (int i = 0; i < 5000; ++i) {
    if (!(index[6 + i / 8] & (0x80 >> (i % 8)))) continue;
    char path[PATH_MAX];
    std::snprintf(path, sizeof path, "%s/data/%02d/%02d/%02d", app.c_str(), i / 1681,
                  (i % 1681) / 41, i % 41);
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
    const off_t size = ::lseek(fd, 0, SEEK_END);
    ::lseek(fd, 0, SEEK_SET);
    benchmark::DoNotOptimize(::read(fd, buffer.data(), static_cast<std::size_t>(size)));
    ::close(fd);
  }
}

std::string app_folder() {
  return (full_store().phone.dir.path() / "0" / "System" / "apo" / "app").string();
}

void BareFileReads(benchmark::State& state) {
  const std::string app = app_folder();
  std::vector<uint8_t> buffer(65536);
  for (auto _ : state) read_bare(app, buffer);
}
BENCHMARK(BareFileReads)->Unit(benchmark::kMillisecond);

// This thread's CPU time: the wall clock also counts other programs' turns.
double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The two side by side, a load and the bare reads in every iteration: on a
// shared machine whose speed drifts from second to second, the median of
// the pairs' ratios is steadier than two benchmarks run one after the other.
// Both read from the page cache and never wait, so their cost is their CPU
// time (cpu_ratio); the wall clock's ratio (ratio) also counts the turns
// other programs took in between.
void LoadOverBareReads(benchmark::State& state) {
  auto& store = full_store();
  const std::string app = app_folder();
  std::vector<uint8_t> buffer(65536);
  std::vector<double> ratios, cpu_ratios;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const auto start = Clock::now();
    const double cpu_start = cpu_seconds();
    load_in_entry(store);
    const auto loaded = Clock::now();
    const double cpu_loaded = cpu_seconds();
    read_bare(app, buffer);
    const auto read = Clock::now();
    const double cpu_read = cpu_seconds();
    ratios.push_back(std::chrono::duration<double>(loaded - start).count() /
                     std::chrono::duration<double>(read - loaded).count());
    cpu_ratios.push_back((cpu_loaded - cpu_start) / (cpu_read - cpu_loaded));
  }
  state.counters["ratio"] = median(ratios);
  state.counters["cpu_ratio"] = median(cpu_ratios);
}
BENCHMARK(LoadOverBareReads)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
