// The firmware as an applet's target: the fuzzer chooses firmware services and
// their arguments (numbers, pointers into, around and past blocks the calls
// got back, addresses in the image, text it wrote there) and calls them one
// after another as an applet's code would, on either CPU: through the ARM
// runner for the ARM image, or straight into the service functions with the
// host image loaded (its code never runs: the gate judges the calls against
// it), then lets the phone run a while so that timers fire. Whatever comes,
// the phone must report it as a fault or carry on: the host process never
// crashes, hangs or leaks, and nothing but the phone's own stop leaves a call.
//
// The input is read front to back, a byte at a time (zero once it runs out):
//   choice     bit 0 the family (nsg, el), bit 1 the CPU (ARM, host)
//   text       64 bytes written into the image (its start on ARM, the
//              settings block on the host), for services that read text or
//              records there
//   calls      a count (up to 48), then each call: a service (an index into
//              the table, or a raw number), then six arguments, each a kind
//              and its bytes
//   time       ticks to run afterwards
#include <cstddef>
#include <cstdint>
#include <array>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "firmware/services.h"
#include "fuzz/support/check.h"
#include "firmware/display.h"
#include "firmware/runtime.h"
#include "host/arm/applet.h"
#include "host/loader/loader.h"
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

// One argument: its kind picks where the value comes from. `text` is where
// the written text lies, `image` a place from which the rest of the image is
// reached (the same on ARM; on the host the image's data, past its code).
uint64_t argument(Reader& in, const std::vector<uint64_t>& results, uint64_t image,
                  uint64_t text) {
  switch (in.u8() % 7) {
    case 0: return in.u32();
    case 1: return in.u8();  // a small size, count or flag
    case 2: {                // what an earlier call returned (a block, a string, a handle)
      if (results.empty()) return 0;
      const uint64_t base = results[in.u8() % results.size()];
      return base + static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(in.u8())));
    }
    case 3: {  // the same, well past its start
      if (results.empty()) return 0;
      return results[in.u8() % results.size()] + in.u16();
    }
    case 4: return text + in.u8() % text_size;  // the written text and records
    case 5: return image + in.u16();            // anywhere in the image
    default: return 0;
  }
}

// A host service called with the fuzzer's words as its arguments, each
// converted to the type the service declares (a variadic one gets the rest as
// words), so that every call is a well-typed one.
using Words = std::array<uint64_t, 10>;

template <typename T>
T as(uint64_t word) {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<T>(static_cast<uintptr_t>(word));
  else
    return static_cast<T>(word);
}

template <typename R, typename Call>
uint64_t result_of(Call&& call) {
  if constexpr (std::is_void_v<R>) {
    call();
    return 0;
  } else if constexpr (std::is_pointer_v<R>) {
    return reinterpret_cast<uintptr_t>(call());
  } else {
    return static_cast<uint64_t>(static_cast<uint32_t>(call()));
  }
}

template <typename R, typename... A, std::size_t... I>
uint64_t invoke_fixed(R (*service)(A...), const Words& words, std::index_sequence<I...>) {
  return result_of<R>([&] { return service(as<A>(words[I])...); });
}

template <typename R, typename... A>
uint64_t invoke(R (*service)(A...), const Words& words) {
  return invoke_fixed(service, words, std::index_sequence_for<A...>{});
}

template <typename R, typename... A, std::size_t... I>
uint64_t invoke_variadic(R (*service)(A..., ...), const Words& words, std::index_sequence<I...>) {
  constexpr std::size_t n = sizeof...(A);
  return result_of<R>([&] {
    return service(as<A>(words[I])..., words[n], words[n + 1], words[n + 2], words[n + 3]);
  });
}

template <typename R, typename... A>
uint64_t invoke(R (*service)(A..., ...), const Words& words) {
  return invoke_variadic(service, words, std::index_sequence_for<A...>{});
}

struct HostService {
  uint32_t number;
  uint64_t (*call)(const Words& words);
};

constexpr HostService host_services[] = {
#define ZEFO_FUZZ_HOST_SERVICE(number, name) \
  {number, [](const Words& words) { return invoke(&::name, words); }},
    ZEFO_RUNTIME_SERVICES(ZEFO_FUZZ_HOST_SERVICE) ZEFO_DISPLAY_SERVICES(ZEFO_FUZZ_HOST_SERVICE)
#undef ZEFO_FUZZ_HOST_SERVICE
};

const HostService* host_service(uint32_t number) {
  for (const HostService& service : host_services)
    if (service.number == number) return &service;
  return nullptr;
}

uint32_t pick_service(Reader& in) {
  const uint8_t pick = in.u8();
  return pick < 2 * service_count ? service_numbers[pick % service_count] : in.u16();
}

void run_on_arm(Reader& in, zefo::host::Phone& phone, Family family) {
  zefo::host::arm::ArmOptions options;
  options.memory_size = 16u << 20;
  zefo::host::arm::ArmApplet applet(phone, zefo::host::arm::image_path(family), options);

  const uint32_t image = applet.block_start();
  auto* text = static_cast<uint8_t*>(const_cast<void*>(applet.host_address(image)));
  for (std::size_t i = 0; i < text_size; ++i) text[i] = in.u8();

  std::vector<uint64_t> results;
  const int calls = in.u8() % (max_calls + 1);
  for (int call = 0; call < calls && !in.done() && !phone.applet_stopped(); ++call) {
    const uint32_t number = pick_service(in);
    uint32_t args[6];
    for (uint32_t& arg : args) arg = static_cast<uint32_t>(argument(in, results, image, image));
    const uint32_t routine = applet.service_routine(number);
    uint32_t result = 0;
    phone.enter("main", [&] {
      result = applet.call(routine, {args[0], args[1], args[2], args[3], args[4], args[5]});
    });
    results.push_back(result);
  }
  phone.advance(in.u16());
}

void run_on_host(Reader& in, zefo::host::Phone& phone) {
  // Loaded, never started: the calls come from here, and the gate judges
  // them against the image as it would the applet's own.
  zefo::host::Applet applet(phone);
  auto* settings = static_cast<uint8_t*>(applet.global("CONFIG_C"));
  zefo::fuzz::check(settings != nullptr, "the host image has its settings block");
  for (std::size_t i = 0; i < text_size; ++i) settings[i] = in.u8();
  const auto text = reinterpret_cast<uint64_t>(settings);
  // The image's block start lies in its data, past its code.
  const auto image = reinterpret_cast<uint64_t>(applet.block_start());

  std::vector<uint64_t> results;
  const int calls = in.u8() % (max_calls + 1);
  for (int call = 0; call < calls && !in.done() && !phone.applet_stopped(); ++call) {
    const uint32_t number = pick_service(in);
    Words words{};
    for (std::size_t i = 0; i < 6; ++i) {
      words[i] = argument(in, results, image, text);
      // An address inside the image's code would pass as a callback and be
      // run: wild code the host CPU cannot contain (the ARM CPU does).
      if (phone.in_code(reinterpret_cast<const void*>(static_cast<uintptr_t>(words[i]))))
        words[i] = 0;
    }
    const HostService* service = host_service(number);
    uint64_t result = 0;
    if (service != nullptr) phone.enter("main", [&] { result = service->call(words); });
    results.push_back(result);
  }
  phone.advance(in.u16());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  const uint8_t choice = in.u8();
  const Family family = choice % 2 == 0 ? Family::nsg : Family::el;
  const bool on_host = (choice & 2) != 0;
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
  if (on_host)
    run_on_host(in, phone);
  else
    run_on_arm(in, phone, family);
  return 0;
}
