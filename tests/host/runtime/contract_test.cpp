// The firmware checks its own contract: each deliberately wrong call is
// reported as a fault naming the service, its arguments and the time, and
// the phone carries on.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "firmware/display.h"
#include "firmware/runtime.h"
#include "tests/support/temp_phone.h"

namespace {

using zefo::host::Applet;
using zefo::test::TestPhone;

void callback() {}

int32_t left_open = -1;
void opens_and_keeps() {
  uint32_t err;
  left_open = fw_open("0:\\kept", FW_OPEN_READ_WRITE | FW_OPEN_CREATE, 0x180, &err);
}

struct Misuse {
  const char* name;
  uint32_t svc;
  const char* problem;  // part of the fault's text
  std::function<void()> call;
};

void PrintTo(const Misuse& m, std::ostream* out) {
  *out << m.name;
}

std::vector<Misuse> misuses() {
  return {
      {"InteriorPointer", 0x15, "inside a live block, 3 bytes past its start",
       [] {
         auto* block = static_cast<char*>(fw_alloc(8));
         fw_release(block + 3);
         fw_release(block);
       }},
      {"FreedBlock", 0x15, "released already",
       [] {
         void* block = fw_alloc(8);
         fw_release(block);
         fw_release(block);
       }},
      {"StackAddress", 0x15, "never allocated",
       [] {
         int local = 0;
         fw_release(&local);
       }},
      {"StackAddressThroughTheRoutine", 0x8015, "never allocated",
       [] {
         int local = 0;
         fw_release_routine()(&local);
       }},
      {"WideStringAsMemory", 0x15, "a wide string, released as memory",
       [] {
         WString* string = fw_ws_create(4);
         fw_release(string);
       }},
      {"ArmedTimerStartedAgain", 0x4D, "timer already armed",
       [] {
         static TimerRecord timer{};
         fw_timer_start(&timer, 10, callback);
         fw_timer_start(&timer, 10, callback);
         fw_timer_stop(&timer);
       }},
      {"StopOfARecordNeverStarted", 0x144, "never started",
       [] {
         static TimerRecord garbage{{1, 2, 3, 4}};
         fw_timer_stop(&garbage);
       }},
      {"DeleteOfARecordNeverStarted", 0x18C, "never started",
       [] {
         static TimerRecord garbage{{5, 6, 7, 8}};
         fw_timer_delete(&garbage);
       }},
      {"NoTimerRecord", 0x4D, "no timer record", [] { fw_timer_start(nullptr, 1, callback); }},
      {"NoWideString", 0x123, "no wide string", [] { fw_ws_length(nullptr); }},
      {"MemoryBlockAsWideString", 0x11F, "a memory block, not a wide string",
       [] {
         void* block = fw_alloc(sizeof(WString));
         WString* string = fw_ws_create(4);
         fw_ws_copy(string, static_cast<WString*>(block));
         fw_ws_release(string);
         fw_release(block);
       }},
      {"ForeignWideString", 0x1C, "not a wide string",
       [] {
         WString fake{};
         fw_ws_append_char(&fake, 'x');
       }},
      {"WritingWithAReadMode", 0x0A, "does not permit writing",
       [] {
         uint32_t err;
         fw_close(fw_open("0:\\new", 0x302, FW_MODE_READ, &err), &err);
       }},
      // A text must end inside the stack or image it starts in.
      {"TextRunningOffTheStack", 0x16, "format has no terminating zero inside the stack",
       [] {
         static char out[16];
         char stack[8];
         std::memset(stack, 'x', sizeof stack);
         zefo::host::Phone::current().set_stack_range(stack, stack + sizeof stack);
         fw_format(out, stack);
       }},
      {"TextRunningOffTheImage", 0x16, "format has no terminating zero inside the applet image",
       [] {
         static char image[24];
         std::memset(image + 16, 'x', 8);
         zefo::host::Phone::current().set_image_range(image, image + sizeof image);
         fw_format(image, image + 16);
         zefo::host::Phone::current().forget_image();
       }},
      {"HandleKeptOverATimerCallback", 0, "still open",
       [] {
         static TimerRecord timer{};
         fw_timer_start(&timer, 1, opens_and_keeps);
         zefo::host::Phone::current().advance(2);
         uint32_t err;
         fw_close(left_open, &err);
       }},
  };
}

class Contract : public testing::TestWithParam<Misuse> {};

TEST_P(Contract, WrongCallIsAFault) {
  const Misuse& m = GetParam();
  TestPhone phone;
  phone->advance(5);
  m.call();
  std::string all;
  for (const auto& f : phone->faults) all += to_string(f) + "\n";
  ASSERT_EQ(phone->faults.size(), 1u) << all;
  const auto& fault = phone->faults.front();
  EXPECT_EQ(fault.svc, m.svc) << fault;
  EXPECT_NE(fault.problem.find(m.problem), std::string::npos) << fault;
  EXPECT_GE(fault.t, 5u);
  if (m.svc != 0) {
    EXPECT_FALSE(fault.args.empty()) << fault;
  }
  phone->faults.clear();
  EXPECT_EQ(phone->memory.outstanding(zefo::host::Owner::applet), 0u);
}

INSTANTIATE_TEST_SUITE_P(Misuses, Contract, testing::ValuesIn(misuses()),
                         [](const auto& info) { return std::string(info.param.name); });

// The image is handed back only through its block start; once it is, no code
// of it may run and no timer of it may stay armed.
TEST(ContractWithAnImage, ReleasedImageIsCalledNoMore) {
  TestPhone phone;
  auto applet = std::make_unique<Applet>(*phone);
  applet->start();
  fw_release_routine()(applet->global("mytmr"));
  ASSERT_EQ(phone->faults.size(), 1u);
  EXPECT_EQ(phone->faults[0].svc, 0x8015u);
  EXPECT_NE(phone->faults[0].problem.find("not its block start"), std::string::npos)
      << phone->faults[0];
  phone->faults.clear();

  fw_release_routine()(applet->global("ELF_BEGIN"));
  EXPECT_TRUE(phone->faults.empty());
  phone->advance(216 * 2);  // the scroll timer and an idle redraw come due
  ASSERT_FALSE(phone->faults.empty());
  for (const auto& fault : phone->faults)
    EXPECT_NE(fault.problem.find("call into an image the applet released"), std::string::npos)
        << fault;
  phone->faults.clear();
  // Gone with its reload timer still armed.
  applet.reset();
  EXPECT_TRUE(phone->faults.mention("timer still armed")) << phone->faults.size();
  phone->faults.clear();
}

TEST(ContractWithAnImage, TimerRecordOfAGoneImage) {
  TestPhone phone;
  TimerRecord* timer = nullptr;
  {
    Applet applet(*phone);
    timer = applet.global_as<TimerRecord>("mytmr");
  }
  fw_timer_stop(timer);
  ASSERT_EQ(phone->faults.size(), 1u);
  EXPECT_NE(phone->faults[0].problem.find("timer record is not in the applet's memory: an image that is gone"), std::string::npos)
      << phone->faults[0];
  phone->faults.clear();
}

}  // namespace

namespace {

// Hands out the same bytes every time, so that a block released and
// allocated anew lies exactly where the old one lay.
class SamePlace : public zefo::host::BlockSource {
 public:
  void* take(std::size_t size) override { return size <= sizeof bytes_ ? bytes_ : nullptr; }
  void give_back(void*) override {}

 private:
  alignas(16) std::byte bytes_[256];
};

struct Reuse {
  const char* name;
  void* (*first)();                // a block or wide string the applet holds
  void (*check)(void* pointer);    // a service handed that pointer
  void* (*in_its_place)();         // what is allocated after its release (nullptr: nothing)
  const char* problem;             // the second check's fault
};

void PrintTo(const Reuse& r, std::ostream* out) {
  *out << r.name;
}

void* a_wide_string() {
  return fw_ws_create(8);
}
void* a_block() {
  return fw_alloc(24);
}
void measure(void* string) {
  fw_text_width(static_cast<WString*>(string), 0);
}
void clear(void* block) {
  fw_zero(block, 24);
}
void release(void* pointer) {
  auto& memory = zefo::host::Phone::current().memory;
  if (memory.info(pointer)->kind == zefo::host::BlockKind::wide_string)
    fw_ws_release(static_cast<WString*>(pointer));
  else
    fw_release(pointer);
}

class BlockReused : public testing::TestWithParam<Reuse> {};

// The gate remembers what it learned about a block between calls; a block
// released (and perhaps allocated anew in the same place) between two calls
// with the same pointer must be judged afresh.
TEST_P(BlockReused, BetweenTwoCallsIsJudgedAfresh) {
  const Reuse& r = GetParam();
  TestPhone phone;
  static char image[16];  // an image loaded: a stray address is no linked-in global
  phone->set_image_range(image, image + sizeof image);
  phone->memory.use_source(std::make_shared<SamePlace>());
  void* pointer = r.first();
  ASSERT_NE(pointer, nullptr);
  r.check(pointer);
  ASSERT_TRUE(phone->faults.empty()) << phone->faults.front();
  release(pointer);
  void* successor = r.in_its_place != nullptr ? r.in_its_place() : nullptr;
  if (r.in_its_place != nullptr) {
    ASSERT_EQ(successor, pointer);
  }
  r.check(pointer);
  ASSERT_EQ(phone->faults.size(), 1u);
  EXPECT_NE(phone->faults.front().problem.find(r.problem), std::string::npos)
      << phone->faults.front();
  phone->faults.clear();
  if (successor != nullptr) release(successor);
  phone->memory.use_source(nullptr);
  phone->forget_image();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockReused,
    testing::Values(
        Reuse{"WideStringReleased", a_wide_string, measure, nullptr, "released already"},
        Reuse{"WideStringReplacedByABlock", a_wide_string, measure, [] { return fw_alloc(64); },
              "a memory block, not a wide string"},
        Reuse{"BlockReleased", a_block, clear, nullptr, "a block of 24 bytes released already"},
        Reuse{"BlockReplacedByASmallerOne", a_block, clear, [] { return fw_alloc(8); },
              "runs 16 bytes past the end of a block of 8 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
