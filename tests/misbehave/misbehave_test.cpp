// The misbehaving applet on both CPUs: each misuse is a fault with the right
// service and the same words on the host image and the ARM image; the test
// process itself always goes on; what the contract allows stays quiet.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/arm/applet.h"
#include "host/loader/loader.h"
#include "tests/misbehave/misuses.h"
#include "tests/support/temp_phone.h"

#if defined(__SANITIZE_ADDRESS__)
#define MISBEHAVE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MISBEHAVE_ASAN 1
#endif
#endif
#ifndef MISBEHAVE_ASAN
#define MISBEHAVE_ASAN 0
#endif

namespace {

using zefo::test::TestPhone;

enum class Cpu { host, arm };

struct Outcome {
  std::vector<std::string> words;  // "service: problem" of each fault, in order
  int32_t result = 0;
  std::size_t tokens = 0;  // callback tokens the phone handed out
};

// Starts the applet with the misuse chosen, lets the phone run a while,
// closes it and collects the faults. `checked`: the ARM CPU checks every
// access (alignment, stores into a block's guard bytes).
Outcome run(Cpu cpu, int misuse, bool checked = true) {
  TestPhone phone;
  // The applet's own settings file, for the misuses that read it.
  zefo::test::write_file(phone.dir.path() / "0/ZBin/etc/Misbehave.bcfg",
                         std::vector<std::byte>(16, std::byte{1}));
  // A small watchdog, so that a runaway entry stops soon. Where the service
  // budget is what the row is about, the time budget is wide: a slow (loaded,
  // sanitized) emulator must not reach it first and give other words.
  const bool about_services =
      misuse == misuse_endless_services || misuse == misuse_endless_timer;
  phone->set_service_budget(100'000);
  phone->set_time_budget(std::chrono::milliseconds(about_services ? 20'000 : 200));
  Outcome outcome;
  auto go = [&](auto& applet, int32_t* misuse_word, const int32_t* result_word) {
    *misuse_word = misuse;
    applet.start();
    phone->advance(3 * 216);
    // Read before the close, which unloads an image the applet released.
    outcome.result = *result_word;
    applet.close();
  };
  if (cpu == Cpu::host) {
    zefo::host::Applet applet(*phone, MISBEHAVE_HOST_IMAGE);
    go(applet, applet.global_as<int32_t>("misuse"), applet.global_as<int32_t>("result"));
  } else {
    zefo::host::arm::ArmApplet applet(*phone, MISBEHAVE_ARM_IMAGE,
                                      zefo::host::arm::ArmOptions{.check_accesses = checked});
    auto word = [&](const char* name) {
      return static_cast<int32_t*>(const_cast<void*>(applet.host_address(*applet.global(name))));
    };
    go(applet, word("misuse"), word("result"));
  }
  outcome.tokens = phone->code_tokens.size();
  for (const auto& fault : phone->faults) outcome.words.push_back(fault.service + ": " + fault.problem);
  phone->faults.clear();
  return outcome;
}

struct Row {
  const char* name;
  int misuse;
  const char* service;  // of the first fault; nullptr: no fault at all
  const char* problem;  // part of the first fault's problem
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

class Misbehaving : public testing::TestWithParam<Row> {};

bool stores_past_a_block(int misuse) {
  return misuse == misuse_store_past_block || misuse == misuse_store_past_block_left;
}

TEST_P(Misbehaving, IsTheSameFaultOnBothCpus) {
  const Row& row = GetParam();
  if (MISBEHAVE_ASAN && stores_past_a_block(row.misuse))
    GTEST_SKIP() << "the host image's own store stops at the address sanitizer (below)";
  const Outcome host = run(Cpu::host, row.misuse);
  // A checked ARM CPU stops at the store itself (below); unchecked, it finds
  // the guard where the host image does.
  const Outcome arm = run(Cpu::arm, row.misuse, !stores_past_a_block(row.misuse));
  if (row.service == nullptr) {
    EXPECT_TRUE(host.words.empty()) << host.words.front();
    EXPECT_TRUE(arm.words.empty()) << arm.words.front();
    EXPECT_EQ(host.result, arm.result);
    return;
  }
  ASSERT_FALSE(host.words.empty()) << "no fault on the host image";
  ASSERT_FALSE(arm.words.empty()) << "no fault on the ARM image";
  const std::string expected = std::string(row.service) + ": ";
  EXPECT_EQ(host.words.front().rfind(expected, 0), 0u) << host.words.front();
  EXPECT_NE(host.words.front().find(row.problem), std::string::npos) << host.words.front();
  EXPECT_EQ(host.words, arm.words);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Misbehaving,
    testing::Values(
        Row{"AllowedUse", allowed_quiet, nullptr, nullptr},
        Row{"HugeAllocationGetsNothing", misuse_huge_allocation, nullptr, nullptr},
        Row{"SeventeenTimers", misuse_many_timers, nullptr, nullptr},
        Row{"ZeroPastABlock", misuse_zero_past_block, "zero",
            "16 bytes past the end of a block of 65536 bytes"},
        Row{"ZeroTheTopGui", misuse_zero_top_gui, "zero", "a firmware record"},
        Row{"FormatIntoThePalette", misuse_format_into_palette, "format", "a firmware record"},
        Row{"CopyFromPastABlock", misuse_copy_from_past_block, "copy",
            "16 bytes past the end of a block of 8 bytes"},
        Row{"WideBodyPastABlock", misuse_wide_body_past_block, "ws_format",
            "past the end of a block of 8 bytes"},
        Row{"WideStringOfNegativeCapacity", misuse_wide_create_negative, "ws_create",
            "negative capacity"},
        Row{"MessageBoxWithoutText", misuse_message_box_no_text, "message_box", "no text"},
        Row{"SchedulerLockHeld", misuse_lock_held, "main", "scheduler lock taken"},
        Row{"HandleLeftOpen", misuse_handle_left_open, "main", "still open"},
        Row{"ReadOfAClosedHandle", misuse_read_closed_handle, "read", "closed"},
        Row{"ReadOfAFailedOpen", misuse_read_failed_open, "read",
            "a handle this phone never gave out"},
        Row{"WriteOfAnotherFile", misuse_write_other_file, "open",
            "not the applet's own settings file"},
        Row{"ItemsReleasedAsMemory", misuse_items_released_as_memory, "release",
            "decoded entry"},
        Row{"DecodedTwice", misuse_decoded_twice, "entry_decode", "decoded again"},
        Row{"EntryNeverHandedBack", misuse_entry_never_released, "close",
            "decoded entry never handed back"},
        Row{"LeakAtClose", misuse_leak_at_close, "close", "block of 100 bytes"},
        Row{"TimerArmedAtClose", misuse_timer_armed_at_close, "close", "timer still armed"},
        Row{"WideStringAfterRelease", misuse_wide_after_release, "ws_append_char", "released"},
        Row{"BlockAfterRelease", misuse_block_after_release, "zero", "released"},
        Row{"DrawingAReleasedWideString", misuse_draw_released_text, "draw_text",
            "a wide string released already"},
        Row{"DrawingInAReleasedColour", misuse_draw_with_released_colour, "draw_line", "released"},
        Row{"ErrorWordInAReleasedBlock", misuse_error_word_released, "open", "error word"},
        Row{"MisalignedTimerRecord", misuse_misaligned_timer, "timer_start",
            "timer record not aligned to 4 bytes"},
        Row{"UnterminatedFormat", misuse_format_unterminated, "format",
            "has no terminating zero inside its block of 4 bytes"},
        Row{"QueueChangedAtUnlock", misuse_queue_changed_at_unlock, "sched_unlock",
            "the queue's current process is not the one it was when the lock was taken"},
        Row{"DescriptorInAReleasedBlock", misuse_descriptor_after_release, "create_process",
            "descriptor record is not in the applet's memory: a block of 96 bytes released already"},
        Row{"ProcessDataBeyondTheHeap", misuse_huge_process_data, "create_process",
            "process data of 2147483632 bytes, more than the phone's whole heap"},
        Row{"TimerRecordAfterRelease", misuse_timer_record_after_release, "timer_start",
            "released already"},
        Row{"FormatArgumentInAReleasedBlock", misuse_format_released_argument, "format",
            "format argument is not in the applet's memory: a block of 8 bytes released already"},
        Row{"MisalignedDateRecord", misuse_misaligned_date, "now",
            "date record not aligned to 4 bytes"},
        Row{"ArmedTimerReleased", misuse_timer_in_released_block, "release", "armed timer"},
        Row{"ZeroItsOwnCode", misuse_zero_own_code, "zero",
            "block lies in the applet's code, which the firmware does not write"},
        Row{"FormatIntoItsOwnCode", misuse_format_into_own_code, "format",
            "buffer lies in the applet's code, which the firmware does not write"},
        Row{"ReleaseRoutineRecursion", misuse_release_routine_recursion, "main",
            "callbacks nested more than 8 deep"},
        Row{"EndlessServiceCalls", misuse_endless_services, "main", "watchdog"},
        Row{"EndlessServiceCallsInATimer", misuse_endless_timer, "timer_callback", "watchdog"},
        Row{"EndlessLoop", misuse_endless_loop, "main", "kept the CPU for more than 200 ms"},
        Row{"StorePastABlock", misuse_store_past_block, "release",
            "a block of 10 bytes allocated at t=0 by alloc (0x14) was written past its end "
            "(2 of the 16 bytes after it changed)"},
        Row{"CreateProcessThirdArgumentNotZero", misuse_create_process_third_argument,
            "create_process", "third argument 1, not 0"},
        Row{"MessageBoxTextInAReleasedBlock", misuse_message_box_released_text, "message_box",
            "text is not in the applet's memory: a block of 8 bytes released already"},
        Row{"MessageBoxStrayText", misuse_message_box_stray_text, "message_box",
            "text is not in the applet's memory: a firmware record it may only read"},
        Row{"DecodeDataPastABlock", misuse_decode_data_past_block, "entry_decode",
            "entry data (with its file header) runs 48 bytes past the end of a block of 16 bytes"},
        Row{"DecodeHeaderBeforeTheBlock", misuse_decode_header_before_block, "entry_decode",
            "entry data (with its file header) is not in the applet's memory"},
        Row{"DecodeIntoAReleasedRecord", misuse_decode_into_released_record, "entry_decode",
            "entry record is not in the applet's memory: a block of 48 bytes released already"},
        Row{"ReleaseRoutineFreesTheRecord", misuse_release_routine_frees_record, "entry_release",
            "entry record is not in the applet's memory: a block of 48 bytes released already"},
        Row{"TimerCallbackIntoData", misuse_timer_callback_into_data, "timer_start",
            "callback does not point into the applet's code"},
        Row{"TimerCallbackStray", misuse_timer_callback_stray, "timer_start",
            "callback does not point into the applet's code"},
        Row{"RunAfterCloseIntoData", misuse_run_after_close_into_data, "run_after_close",
            "routine does not point into the applet's code"},
        Row{"MessageHandlerIntoData", misuse_message_handler_into_data, "create_process",
            "message handler does not point into the applet's code"},
        Row{"StrayWideString", misuse_wide_string_stray, "ws_length",
            "wide string record is not in the applet's memory"},
        Row{"SecondProcessLeftOpen", misuse_second_process_left_open, "close",
            "a process of the applet still open after close"},
        Row{"StrayReleaseRoutine", misuse_release_routine_stray, "entry_release",
            "release routine does not point into the applet's code"},
        Row{"AMillionStrayCallbacks", misuse_stray_callback_flood, "timer_start",
            "callback does not point into the applet's code"},
        Row{"StorePastABlockNeverReleased", misuse_store_past_block_left, "close",
            "was written past its end"}),
    [](const auto& info) { return std::string(info.param.name); });

// With every access checked, the ARM CPU stops at the applet's own store
// into the guard after a block, whether the block is released later or left.
TEST(MisbehavingOnACheckedArmCpu, StorePastABlockStopsAtTheStore) {
  for (int misuse : {misuse_store_past_block, misuse_store_past_block_left}) {
    const Outcome arm = run(Cpu::arm, misuse);
    ASSERT_EQ(arm.words.size(), 1u) << misuse;
    const std::string& words = arm.words.front();
    EXPECT_EQ(words.rfind("main: 1-byte write at 0x", 0), 0u) << words;
    EXPECT_NE(words.find("past the end of a block of 10 bytes allocated at t=0 by alloc (0x14), "
                         "into the 16 bytes after it"),
              std::string::npos)
        << words;
  }
}

// The applet's own code doing what no service is asked to: the host image's
// crash is a fault naming where in the applet it happened (for a call into
// memory that holds no code, the call's return address), and the entry is
// left without unwinding through the applet's frames; the ARM CPU stops at
// the instruction, naming the address. Either way the test process goes on
// and the applet is called no more. The words differ by CPU (docs/image-contract.md).
struct CrashRow {
  const char* name;
  int misuse;
  const char* host;  // the first fault's start; nullptr: no fault on the host
  const char* arm;   // the first fault's start; "{at}" stands for the address the applet noted
};

void PrintTo(const CrashRow& row, std::ostream* out) {
  *out << row.name;
}

class MisbehavingInItsOwnCode : public testing::TestWithParam<CrashRow> {};

std::string with_address(std::string words, int32_t address) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08x", static_cast<uint32_t>(address));
  if (const auto at = words.find("{at}"); at != std::string::npos) words.replace(at, 4, hex);
  return words;
}

TEST_P(MisbehavingInItsOwnCode, IsAReportedFaultNamingTheAddress) {
  const CrashRow& row = GetParam();
  if (MISBEHAVE_ASAN) GTEST_SKIP() << "the address sanitizer takes the host image's crash first";
  const Outcome host = run(Cpu::host, row.misuse);
  if (row.host == nullptr) {
    EXPECT_TRUE(host.words.empty()) << host.words.front();
  } else {
    ASSERT_FALSE(host.words.empty()) << "no fault on the host image";
    EXPECT_EQ(host.words.front().rfind(row.host, 0), 0u) << host.words.front();
    // The address the applet noted, in the crash's words where it names one.
    char low[16];
    std::snprintf(low, sizeof low, "%x", static_cast<uint32_t>(host.result));
    if (host.result != 0) {
      EXPECT_NE(host.words.front().find(low), std::string::npos) << host.words.front();
    }
  }
  const Outcome arm = run(Cpu::arm, row.misuse);
  ASSERT_FALSE(arm.words.empty()) << "no fault on the ARM image";
  const std::string expected = with_address(row.arm, arm.result);
  EXPECT_EQ(arm.words.front().rfind(expected, 0), 0u) << arm.words.front();
}

INSTANTIATE_TEST_SUITE_P(
    Table, MisbehavingInItsOwnCode,
    testing::Values(
        CrashRow{"StoreToAStrayAddress", misuse_store_to_stray_address,
                 "main: the applet's code crashed: SIGSEGV (a memory access at 0x1000) in ",
                 "main: write to unmapped address 0x00001000 (pc 0x"},
        CrashRow{"StoreIntoItsOwnCode", misuse_store_into_own_code,
                 "main: the applet's code crashed: SIGSEGV (a memory access at 0x",
                 "main: write to the applet's code at {at} (pc 0x"},
        CrashRow{"CallIntoTheHeap", misuse_call_into_heap,
                 "main: the applet's code crashed: SIGSEGV (a memory access at 0x",
                 "main: jump to {at} in the applet's heap, which holds no code"},
        CrashRow{"CallIntoTheStack", misuse_call_into_stack,
                 "main: the applet's code crashed: SIGSEGV (a memory access at 0x",
                 "main: jump to {at} in the applet's stack, which holds no code"},
        CrashRow{"RecursionWithoutEnd", misuse_recursion_without_end,
                 "main: the applet's code crashed: SIGSEGV (a memory access at 0x",
                 "main: the applet's stack overflowed"},
        // The ARM runner's stack is 1 MiB; the host image runs on the phone
        // thread's own, which has room for it.
        CrashRow{"HugeLocalArray", misuse_huge_local_array, nullptr,
                 "main: the applet's stack overflowed (sp 0x"}),
    [](const auto& info) { return std::string(info.param.name); });

// A million faulting calls in one entry keep a bounded list: the first
// hundred faults, then the applet is stopped with one summary; and stray
// callback values leave no tokens behind.
TEST(MisbehavingWithoutEnd, FaultsAndTokensStayBounded) {
  const Outcome quiet = run(Cpu::arm, allowed_quiet);
  for (Cpu cpu : {Cpu::host, Cpu::arm}) {
    const Outcome flood = run(cpu, misuse_stray_callback_flood);
    ASSERT_EQ(flood.words.size(), zefo::host::Phone::max_faults_per_entry + 1);
    EXPECT_EQ(flood.words.back(),
              "main: more than 100 faults in one entry: the applet is stopped (1 more left out)");
    EXPECT_LE(flood.tokens, quiet.tokens);
  }
}

// A release routine refused as it is handed over leaves no callback token
// behind on the ARM CPU either.
TEST(MisbehavingWithoutEnd, ARefusedReleaseRoutineLeavesNoToken) {
  const Outcome quiet = run(Cpu::arm, allowed_quiet);
  const Outcome stray = run(Cpu::arm, misuse_release_routine_stray);
  EXPECT_LE(stray.tokens, quiet.tokens);
}

// On the ARM CPU a callback's bit 0 picks Thumb or ARM state: the wrong one
// for the code there is refused when the timer is armed.
TEST(MisbehavingOnArm, CallbackInTheWrongStateIsRefusedWhenArmed) {
  const Outcome arm = run(Cpu::arm, misuse_timer_callback_wrong_state);
  ASSERT_FALSE(arm.words.empty());
  EXPECT_EQ(arm.words.front(), "timer_start: callback does not point into the applet's code");
}

// The host loader checks the image contract before it places an image, so
// no code of a breaching image runs outside an entry.
TEST(MisbehavingImage, WithAConstructorIsRefusedBeforeAnyOfItRuns) {
  if (MISBEHAVE_ASAN)
    GTEST_SKIP() << "the sanitizer build's images carry the sanitizer's own constructors";
  TestPhone phone;
  try {
    zefo::host::Applet applet(*phone, WITH_CONSTRUCTOR_IMAGE);
    FAIL() << "an image with a constructor was placed";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("constructor"), std::string::npos) << error.what();
  }
  EXPECT_TRUE(phone->message_boxes.empty()) << phone->message_boxes.front();
}

// The address sanitizer's build poisons the guard after every block of the
// host heap: the applet's own store past a block stops at the store itself.
TEST(MisbehavingUnderTheAddressSanitizer, StorePastABlockStopsAtTheStore) {
  if (!MISBEHAVE_ASAN) GTEST_SKIP() << "not the address sanitizer's build";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(run(Cpu::host, misuse_store_past_block), "use-after-poison");
}

}  // namespace
