// The store load of a full organizer (5000 entries) beside the bare file
// reads of the same store through the same firmware services.
#include <benchmark/benchmark.h>

#include <memory>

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

void StoreLoad(benchmark::State& state) {
  auto& store = full_store();
  for (auto _ : state) zefo::LoadApp();
  benchmark::DoNotOptimize(zefo::text_length);
  state.counters["entries"] = 5000;
  state.counters["outstanding_blocks"] =
      static_cast<double>(store.phone->memory.outstanding(zefo::host::Owner::applet));
}
BENCHMARK(StoreLoad)->Unit(benchmark::kMillisecond);

// What the load cannot avoid: for every entry, format its path, open it,
// find its size, read it whole and close it.
void BareFileReads(benchmark::State& state) {
  full_store();
  auto* buffer = static_cast<uint8_t*>(fw_alloc(65536));
  uint8_t index[631];
  for (auto _ : state) {
    uint32_t err;
    int32_t handle = fw_open("0:\\System\\apo\\app\\main", 0x8000, 0x80, &err);
    fw_read(handle, index, 631, &err);
    fw_close(handle, &err);
    for (int i = 0; i < 5000; ++i) {
      if (!(index[6 + i / 8] & (0x80 >> (i % 8)))) continue;
      char path[128];
      fw_format_bounded(path, 128, "0:\\System\\apo\\app\\data\\%02d\\%02d\\%02d", i / 1681,
                        (i % 1681) / 41, i % 41);
      handle = fw_open(path, 0x8000, 0x80, &err);
      const int32_t size = fw_seek(handle, 0, 2, &err, &err);
      fw_seek(handle, 0, 0, &err, &err);
      benchmark::DoNotOptimize(fw_read(handle, buffer, size, &err));
      fw_close(handle, &err);
    }
  }
  fw_release(buffer);
}
BENCHMARK(BareFileReads)->Unit(benchmark::kMillisecond);

}  // namespace
