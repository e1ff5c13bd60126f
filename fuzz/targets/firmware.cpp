// The firmware as an applet's target: the fuzzer chooses firmware services and
// their arguments (numbers, pointers into, around and past blocks the calls
// got back, addresses in the image, text it wrote there) and the ARM runner
// calls them one after another as an applet's code would, then lets the phone
// run a while so that timers fire. Whatever comes, the phone must report it
// as a fault or carry on: the host process never crashes, hangs or leaks, and
// nothing but the phone's own stop leaves a call.
//
// The input is read front to back, a byte at a time (zero once it runs out):
//   family     nsg or el
//   text       64 bytes written at the image's start, for services that read
//              text or records there
//   calls      a count (up to 48), then each call: a service (an index into
//              the table, or a raw number), then six arguments, each a kind
//              and its bytes
//   time       ticks to run afterwards
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/services.h"
#include "host/arm/applet.h"
#include "host/phone/phone.h"
#include "tests/support/temp_phone.h"

namespace {

using zefo::host::Family;

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
  uint32_t u32() { return u16() | static_cast<uint32_t>(u16()) << 16; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

constexpr uint32_t service_numbers[] = {
#define ZEFO_FUZZ_NUMBER(number, name) number,
    ZEFO_RUNTIME_SERVICES(ZEFO_FUZZ_NUMBER) ZEFO_DISPLAY_SERVICES(ZEFO_FUZZ_NUMBER)
#undef ZEFO_FUZZ_NUMBER
};
constexpr std::size_t service_count = sizeof service_numbers / sizeof service_numbers[0];
constexpr int max_calls = 48;
constexpr std::size_t text_size = 64;

// One argument: its kind picks where the value comes from.
uint32_t argument(Reader& in, const std::vector<uint32_t>& results, uint32_t image) {
  switch (in.u8() % 7) {
    case 0: return in.u32();
    case 1: return in.u8();  // a small size, count or flag
    case 2: {                // what an earlier call returned (a block, a string, a handle)
      if (results.empty()) return 0;
      const uint32_t base = results[in.u8() % results.size()];
      return base + static_cast<uint32_t>(static_cast<int8_t>(in.u8()));
    }
    case 3: {  // the same, well past its start
      if (results.empty()) return 0;
      return results[in.u8() % results.size()] + in.u16();
    }
    case 4: return image + in.u8() % text_size;  // the written text and records
    case 5: return image + in.u16();             // anywhere in the image
    default: return 0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  const Family family = in.u8() % 2 == 0 ? Family::nsg : Family::el;
  zefo::test::TempDir dir;
  zefo::test::make_drive(dir.path(), 0);
  zefo::test::make_drive(dir.path(), 4);
  zefo::host::PhoneOptions phone_options;
  phone_options.phone_dir = dir.path();
  phone_options.family = family;
  phone_options.start = {2026, 3, 3, 10, 15, 0};
  zefo::host::Phone phone(phone_options);
  // Bounds small enough that a runaway call ends well within the fuzzer's
  // own time limit.
  phone.set_service_budget(100'000);
  phone.set_time_budget(std::chrono::milliseconds(500));
  zefo::host::arm::ArmOptions options;
  options.memory_size = 16u << 20;
  zefo::host::arm::ArmApplet applet(phone, zefo::host::arm::image_path(family), options);

  const uint32_t image = applet.block_start();
  auto* text = static_cast<uint8_t*>(const_cast<void*>(applet.host_address(image)));
  for (std::size_t i = 0; i < text_size; ++i) text[i] = in.u8();

  std::vector<uint32_t> results;
  const int calls = in.u8() % (max_calls + 1);
  for (int call = 0; call < calls && !in.done() && !phone.applet_stopped(); ++call) {
    const uint8_t pick = in.u8();
    const uint32_t number = pick < 2 * service_count ? service_numbers[pick % service_count] : in.u16();
    uint32_t args[6];
    for (uint32_t& arg : args) arg = argument(in, results, image);
    const uint32_t routine = applet.service_routine(number);
    uint32_t result = 0;
    phone.enter("main", [&] {
      result = applet.call(routine, {args[0], args[1], args[2], args[3], args[4], args[5]});
    });
    results.push_back(result);
  }
  phone.advance(in.u16());
  return 0;
}
