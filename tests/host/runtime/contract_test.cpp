// The firmware checks its own contract: each deliberately wrong call is
// reported as a fault naming the service, its arguments and the time, and
// the phone carries on.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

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
