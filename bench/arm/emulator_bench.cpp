// What a guest load and a guest store cost in the emulator the ARM runner
// uses, with and without the hook that checks every access: the floor under
// the ARM day's speed, since the applet's code is mostly loads and stores.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "host/arm/arena.h"
#include "host/arm/cpu.h"

namespace {

using zefo::host::arm::Arena;
using zefo::host::arm::Cpu;

constexpr uint32_t kRounds = 1'000'000;

// r0 rounds of one access to the word at r1:
//   loop: str r2, [r1]  (or ldr r2, [r1])
//         subs r0, r0, #1
//         bne loop
//         bx lr
void accesses(benchmark::State& state, uint32_t access, bool checked) {
  Arena arena(16u << 20, 1u << 20);
  Cpu cpu(arena, false, checked);
  const uint32_t code = Arena::guest_base + Arena::page;
  const std::array<uint32_t, 4> program = {access, 0xE2500001u, 0x1AFFFFFCu, 0xE12FFF1Eu};
  for (std::size_t i = 0; i < program.size(); ++i)
    arena.write32(code + 4 * static_cast<uint32_t>(i), program[i]);
  const uint32_t word = Arena::guest_base + 4 * Arena::page;
  for (auto _ : state) {
    const std::array<uint32_t, 3> args = {kRounds, word, 5};
    benchmark::DoNotOptimize(cpu.call(code, args));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRounds);
}

void GuestStores(benchmark::State& state) { accesses(state, 0xE5812000u, false); }
void GuestLoads(benchmark::State& state) { accesses(state, 0xE5912000u, false); }
void GuestStoresChecked(benchmark::State& state) { accesses(state, 0xE5812000u, true); }
void GuestLoadsChecked(benchmark::State& state) { accesses(state, 0xE5912000u, true); }

BENCHMARK(GuestStores)->Unit(benchmark::kMillisecond);
BENCHMARK(GuestLoads)->Unit(benchmark::kMillisecond);
BENCHMARK(GuestStoresChecked)->Unit(benchmark::kMillisecond);
BENCHMARK(GuestLoadsChecked)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
