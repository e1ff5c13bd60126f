// The settings file on drive 4, as start-up and the settings-changed message
// read it (InitConfig, then LoadConfigData), followed by a store load and
// paints of the idle screen with whatever values the file holds: scroll
// offsets 0, 1, 1000 and 2^32 - 1, and one step of the scroll timer. The
// first byte after the 1732-byte block, which the applet never reads, tells
// the harness whether to lock the keypad, so that both keypad states are
// painted.
//
// Oracles: a file of 1732 bytes or more replaces the block byte for byte; a
// shorter one leaves the defaults and is rewritten with them; the load and the
// paints leave the applet and the firmware holding what they held before.
//
// MAX_DAY_BEFORE is taken as the file holds it, up to 2^32 - 1: the horizon
// moves whole 400-year cycles at once, so even the largest costs a load under
// 146,097 single steps a line slot.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "core/messages.h"
#include "display/painter.h"
#include "firmware/runtime.h"
#include "fuzz/support/harness.h"
#include "host/organizer/codec.h"
#include "settings/config.h"
#include "store/load_app.h"
#include "tests/support/temp_phone.h"

namespace {

namespace org = zefo::host::organizer;
using zefo::fuzz::check;

const char kSettingsFile[] = "4/ZBin/etc/Zefo.bcfg";

org::Appointment at(zefo::base::DateTime start, int minutes, const char* text, uint8_t type) {
  org::Appointment a;
  a.start = start;
  a.end = zefo::base::from_seconds(zefo::base::to_seconds(start) + minutes * 60);
  a.text = text;
  a.type_code = type;
  return a;
}

struct Setup {
  Setup() : h(zefo::host::Family::nsg, {2026, 3, 3, 10, 15, 0}) {
    std::memcpy(&defaults, &zefo::CONFIG_C, sizeof defaults);
    h.store().add_all(std::vector<org::Appointment>{
        at({2026, 3, 3, 10, 0, 0}, 60, "In progress now", org::type::meeting),
        at({2026, 3, 3, 13, 5, 0}, 30, "Later today, with a text long enough to scroll sideways",
           org::type::call),
        at({2026, 3, 4, 9, 0, 0}, 60, "Tomorrow", org::type::birthday),
        at({2026, 3, 13, 9, 0, 0}, 60, "In ten days", org::type::holiday),
        at({2026, 12, 31, 23, 59, 0}, 1, "New year's eve", org::type::voice),
        at({2027, 2, 28, 8, 0, 0}, 600, "Next year", org::type::reminder),
    });
    zefo::LoadApp();
    h.settle();
  }
  zefo::fuzz::Harness h;
  zefo::ConfigBlock defaults;
};

Setup& setup() {
  static Setup s;
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& s = setup();
  auto& h = s.h;
  std::memcpy(&zefo::CONFIG_C, &s.defaults, sizeof s.defaults);
  zefo::successed_config_filename = "";
  h.write(kSettingsFile, std::span(data, size));

  zefo::InitConfig();
  if (size >= zefo::kConfigSize) {
    check(std::memcmp(&zefo::CONFIG_C, data, zefo::kConfigSize) == 0,
          "the block is not the file's first 1732 bytes");
  } else {
    check(std::memcmp(&zefo::CONFIG_C, &s.defaults, zefo::kConfigSize) == 0,
          "a short file changed the block");
    const auto file = zefo::test::read_file(h.dir() / kSettingsFile);
    check(file.size() == zefo::kConfigSize &&
              std::memcmp(file.data(), &s.defaults, zefo::kConfigSize) == 0,
          "a short file was not rewritten with the block");
  }
  h.phone().display.set_keypad_locked(size > zefo::kConfigSize &&
                                      (data[zefo::kConfigSize] & 1) != 0);
  zefo::LoadApp();
  for (const uint32_t offset : {0u, 1u, 1000u, 0xFFFFFFFFu}) {
    zefo::scroll_pos = offset;
    zefo::RedrawScreen(h.idle());
  }
  zefo::scroll_pos = 0;
  zefo::scroll_timer_proc();
  fw_timer_stop(&zefo::tmr_scroll);
  h.check_balance("a settings load, a store load and paints");
  return 0;
}
