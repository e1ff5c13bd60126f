// One paint of five rows, scrolling off and on, beside the drawing services
// alone making the same calls.
#include <benchmark/benchmark.h>

#include "display/lines.h"
#include "display/painter.h"
#include "firmware/display.h"
#include "host/organizer/store.h"
#include "settings/config.h"
#include "store/chain.h"
#include "store/load_app.h"
#include "tests/support/temp_phone.h"

namespace {

namespace org = zefo::host::organizer;

// Builds a test phone created at 08:00 on the day of the first appointment, a store of five
// appointments and the loaded line slots. The config writes come before InitTopApp, InitMSApp and
// LoadApp, so the load already sees MAX_APP_SHOWED at 5.
struct FiveRows {
  FiveRows() : phone(zefo::host::Family::nsg, {2026, 3, 3, 8, 0, 0}) {
    phone->recorder.set_enabled(false);
    org::OrganizerStore store(phone.dir.path(), {.sync = false});
    store.create();
    for (int i = 0; i < 5; ++i) {
      org::Appointment a;
      // Entry i starts on day 3 + i at 9 + i o'clock and lasts an hour: i = 4 runs from 13:00 to
      // 14:00 on the 7th.
      a.start = {2026, 3, 3 + i, 9 + i, 0, 0};
      a.end = {2026, 3, 3 + i, 10 + i, 0, 0};
      a.text = "Appointment with a text long enough to scroll " + std::to_string(i);
      store.add(a);
    }
    zefo::CONFIG_C.ENA_START_DMN = 1;
    zefo::CONFIG_C.MAX_APP_SHOWED = 5;
    zefo::InitTopApp();
    zefo::InitMSApp();
    zefo::LoadApp();
    idle = fw_find_process(fw_root()->idle_process_id);
  }
  zefo::test::TestPhone phone;
  ProcessRecord* idle = nullptr;
};

FiveRows& rows() {
  // As a function-local static it is built on the first call and shared by every benchmark and
  // argument, so the setup stays out of the timings.
  static FiveRows five;
  return five;
}

void Paint(benchmark::State& state) {
  auto& setup = rows();
  // Written on each run; the shared setup keeps the value for whatever runs next.
  zefo::CONFIG_C.ENA_SCROLL_TEXT = static_cast<uint32_t>(state.range(0));
  const uint64_t allocations = setup.phone->memory.allocations_made();
  for (auto _ : state) zefo::RedrawScreen(setup.idle);
  // The allocations made during the loop divided by the iterations: 10 allocations over 5
  // iterations report 2.
  state.counters["allocations_per_call"] = benchmark::Counter(
      static_cast<double>(setup.phone->memory.allocations_made() - allocations) /
      static_cast<double>(state.iterations()));
}
BENCHMARK(Paint)->Arg(0)->Arg(1)->ArgName("scrolling")->Unit(benchmark::kMicrosecond);

// The drawing the paint cannot avoid: two separators and two texts a row.
void DrawingServicesAlone(benchmark::State& state) {
  // Called only so that the setup and its loaded slots exist.
  rows();
  const auto& c = zefo::CONFIG_C;
  const int32_t h = fw_font_height(11);
  for (auto _ : state) {
    fw_draw_line(0, 50, 132, 50, 0, c.TXT_COLOR_LINE, c.TXT_COLOR_LINE);
    fw_draw_line(0, 123, 132, 123, 0, c.TXT_COLOR_LINE, c.TXT_COLOR_LINE);
    for (int r = 0; r < 5; ++r) {
      const zefo::MsLine* line = zefo::ms_app[r];
      fw_draw_text(line->when, 0, 52 + h * r, zefo::time_length, 52 + h * (r + 1), 11, 36,
                   c.TXT_COLOR_TODAY, fw_palette_colour(1));
      fw_draw_text(line->text, zefo::time_length + 2, 52 + h * r, 132, 52 + h * (r + 1), 11, 32,
                   c.TXT_COLOR_TODAY, fw_palette_colour(1));
    }
  }
}
BENCHMARK(DrawingServicesAlone)->Unit(benchmark::kMicrosecond);

}  // namespace
