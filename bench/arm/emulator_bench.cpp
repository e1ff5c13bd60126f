// What a guest load, a guest store and a service call cost in the emulator
// the ARM runner uses, loads and stores with and without the hook that checks
// every access: the floor under the ARM day's speed (arm_figures weighs them
// by the day's own counts).
#include <benchmark/benchmark.h>

#include "bench/arm/guest_loop.h"

namespace {

using zefo::bench::GuestLoop;
using zefo::bench::kLoadWord;
using zefo::bench::kServiceCall;
using zefo::bench::kStoreWord;

constexpr uint32_t kRounds = 1'000'000;

void rounds(benchmark::State& state, uint32_t instruction, bool checked) {
  GuestLoop loop(instruction, checked);
  for (auto _ : state) loop.run(kRounds);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRounds);
}

void GuestStores(benchmark::State& state) {
  rounds(state, kStoreWord, false);
}
void GuestLoads(benchmark::State& state) {
  rounds(state, kLoadWord, false);
}
void GuestStoresChecked(benchmark::State& state) {
  rounds(state, kStoreWord, true);
}
void GuestLoadsChecked(benchmark::State& state) {
  rounds(state, kLoadWord, true);
}
// A service call that does nothing: the exit from translated code, the
// interrupt hook and the way back.
void GuestServiceCalls(benchmark::State& state) {
  rounds(state, kServiceCall, false);
}

BENCHMARK(GuestStores)->Unit(benchmark::kMillisecond);
BENCHMARK(GuestLoads)->Unit(benchmark::kMillisecond);
BENCHMARK(GuestStoresChecked)->Unit(benchmark::kMillisecond);
BENCHMARK(GuestLoadsChecked)->Unit(benchmark::kMillisecond);
BENCHMARK(GuestServiceCalls)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
