// What one applet row and one background refresh cost on the host firmware,
// each beside a baseline measured in the same run:
// - a row (time column and text column, the applet's default fonts and
//   attributes) kept in the list (rasterised whenever it fills: the price of
//   the list itself) and rasterised at once,
//   against filling the same two rectangles with a colour;
// - restoring the text columns of three rows against one memcpy of as many
//   bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "firmware/display.h"
#include "host/display/display.h"
#include "host/phone/phone.h"

namespace zefo::host {
namespace {

const uint8_t today[4] = {255, 255, 0, 100};

// Text laid out like the applet's first row on a 132-pixel screen.
constexpr Rect time_box{0, 83, 41, 97};
constexpr Rect text_box{43, 83, 132, 97};
constexpr Rect columns{43, 83, 132, 125};

struct Wide {
  explicit Wide(std::u16string_view text) : body(text.size() + 1) {
    body[0] = static_cast<uint16_t>(text.size());
    std::memcpy(body.data() + 1, text.data(), text.size() * 2);
    header = WString{body.data(), WSTRING_MARKER1, WSTRING_MARKER2, 0,
                     static_cast<uint32_t>(text.size())};
  }
  std::vector<uint16_t> body;
  WString header{};
};

std::unique_ptr<Phone> make_phone() {
  PhoneOptions options;
  options.phone_dir = std::filesystem::temp_directory_path();
  options.family = Family::nsg;
  return std::make_unique<Phone>(options);
}

void RowThroughServices(benchmark::State& state) {
  auto phone = make_phone();
  phone->display.set_eager(state.range(0) != 0);
  const Wide when(u"10:15"), text(u"Lunch with the team");
  for (auto _ : state) {
    fw_draw_text(&when.header, time_box.x1, time_box.y1, time_box.x2, time_box.y2, 11, 36, today,
                 fw_palette_colour(1));
    fw_draw_text(&text.header, text_box.x1, text_box.y1, text_box.x2, text_box.y2, 11, 32, today,
                 fw_palette_colour(1));
  }
  benchmark::DoNotOptimize(phone->display.screen().at(50, 90));
}
BENCHMARK(RowThroughServices)->ArgName("eager")->Arg(0)->Arg(1);

void ScrolledRowThroughServices(benchmark::State& state) {
  auto phone = make_phone();
  const Wide when(u"5/12"), text(u"Dentist appointment with a very long description");
  int offset = 1;
  for (auto _ : state) {
    fw_draw_text(&when.header, time_box.x1, time_box.y1, time_box.x2, time_box.y2, 11, 36, today,
                 fw_palette_colour(1));
    fw_draw_text_scrolled(&text.header, text_box.x1, text_box.y1, text_box.x2, text_box.y2, offset,
                          11, 32, today, fw_palette_colour(1));
    offset = offset % 200 + 1;
  }
}
BENCHMARK(ScrolledRowThroughServices);

void RowBaselineFill(benchmark::State& state) {
  auto phone = make_phone();
  const Colour colour = Colour::from_bytes(today);
  for (auto _ : state) {
    phone->display.screen().fill(time_box, colour);
    phone->display.screen().fill(text_box, colour);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(RowBaselineFill);

void RestoreTextColumns(benchmark::State& state) {
  auto phone = make_phone();
  void* canvas = fw_idle_canvas();
  for (auto _ : state) {
    fw_canvas_redraw(canvas, columns.x1, columns.y1, columns.x2, columns.y2, 1);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(RestoreTextColumns);

void RestoreBaselineMemcpy(benchmark::State& state) {
  const std::size_t bytes =
      sizeof(Pixel) * static_cast<std::size_t>(columns.width()) * columns.height();
  std::vector<std::byte> from(bytes, std::byte{1}), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(RestoreBaselineMemcpy);

}  // namespace
}  // namespace zefo::host
