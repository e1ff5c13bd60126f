// The organizer's index file, as the el family reads it (it accepts any read
// of at least 194 bytes, so short files reach the bitmap too), through a full
// store load. Sound data files lie behind a spread of entry numbers; every
// other set bit names an entry without a data file.
//
// Oracle: the lines show exactly the five earliest of the sound entries whose
// bit lies in the part of the index that was read, in start order, and the
// load leaves the applet and the firmware holding what they held before.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz/seeds/seeds.h"
#include "fuzz/support/harness.h"
#include "host/organizer/codec.h"
#include "host/organizer/format.h"
#include "store/load_app.h"

namespace {

namespace org = zefo::host::organizer;
using zefo::fuzz::check;

constexpr int kSound = zefo::fuzz::sound_entries;
constexpr std::size_t kShortest = 194;

// Sound entry k (0 to 39) has number number_of(k) and starts k hours after
// 2026-03-04 00:00, so entry numbers and start order agree.
int number_of(int k) {
  return zefo::fuzz::sound_entry_number(k);
}
std::string text_of(int k) {
  return "sound " + std::to_string(k);
}

zefo::fuzz::Harness& harness() {
  static zefo::fuzz::Harness h(zefo::host::Family::el, {2026, 3, 3, 8, 0, 0});
  static const bool ready = [] {
    for (int k = 0; k < kSound; ++k) {
      org::Appointment a;
      a.start = {2026, 3, 4 + k / 24, k % 24, 0, 0};
      a.end = {2026, 3, 4 + k / 24, k % 24, 30, 0};
      a.text = text_of(k);
      h.store().put_items(number_of(k), org::appointment_items(a));
    }
    zefo::LoadApp();
    h.settle();
    return true;
  }();
  (void)ready;
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& h = harness();
  h.write(h.store().index_path().lexically_relative(h.dir()), std::span(data, size));
  zefo::LoadApp();
  h.check_balance("a store load");

  const std::size_t read = std::min(size, org::index_size);
  std::vector<std::string> expected;
  if (read >= kShortest) {
    for (int k = 0; k < kSound && expected.size() < 5; ++k) {
      const std::size_t byte = org::index_header_size + static_cast<std::size_t>(number_of(k)) / 8;
      if (byte < read && (data[byte] & (0x80 >> (number_of(k) % 8))) != 0)
        expected.push_back(text_of(k));
    }
  }
  expected.resize(5);  // the remaining slots are empty
  const auto shown = h.slot_texts();
  check(shown == expected,
        "the lines show \"" + shown[0] + "\"... where \"" + expected[0] + "\"... belong");
  return 0;
}
