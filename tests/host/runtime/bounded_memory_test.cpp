// What an applet asks of the firmware in a loop is bounded: faults, the
// processes it creates, the callback tokens an emulated CPU's code needs. A
// runaway applet fills its own heap or is stopped; the host's memory stays.
#include <gtest/gtest.h>

#include <string>

#include "firmware/runtime.h"
#include "host/phone/code_tokens.h"
#include "tests/support/temp_phone.h"

namespace {

using zefo::host::CodeTokens;
using zefo::host::Memory;
using zefo::host::Phone;
using zefo::test::TestPhone;

// Faults outside any entry keep a bounded list; the next entry tells how
// many were left out and stops the applet.
TEST(BoundedMemory, FaultsPastTheRunsBoundAreCountedAndStopTheApplet) {
  TestPhone phone;
  const std::size_t calls = Phone::max_faults_kept + 500;
  for (std::size_t i = 0; i < calls; ++i) fw_message_box(1, nullptr);
  EXPECT_EQ(phone->faults.size(), Phone::max_faults_kept);
  bool ran = false;
  EXPECT_FALSE(phone->enter("main", [&] { ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_TRUE(phone->applet_stopped());
  ASSERT_EQ(phone->faults.size(), Phone::max_faults_kept + 1);
  EXPECT_EQ(phone->faults.back().service + ": " + phone->faults.back().problem,
            "phone: more than 10000 faults in this run: the applet is stopped (500 more left out)");
  phone->faults.clear();
}

// A close's accounting is bounded too: a hundred leaks, then one summary.
TEST(BoundedMemory, LeaksAtCloseAreBoundedWithASummary) {
  TestPhone phone;
  ProcessDescriptor descriptor{};
  const int32_t id = fw_create_process(&descriptor, nullptr, 0);
  ASSERT_NE(id, 0);
  const std::size_t leaks = Phone::max_faults_per_entry + 50;
  for (std::size_t i = 0; i < leaks; ++i) ASSERT_NE(fw_alloc(8), nullptr);
  phone->close_process(static_cast<uint32_t>(id));
  ASSERT_EQ(phone->faults.size(), Phone::max_faults_per_entry + 1);
  EXPECT_TRUE(phone->faults[0].problem.starts_with("leak: ")) << phone->faults[0];
  EXPECT_EQ(phone->faults.back().service + ": " + phone->faults.back().problem,
            "close: more than 100 faults at close: the applet is stopped (50 more left out)");
  phone->faults.clear();
  for (auto& [block, info] : phone->memory.blocks()) fw_release(const_cast<void*>(block));
}

// Each process's record, data and name count against the applet's heap:
// creation fails, as an allocation does, once the heap is full.
TEST(BoundedMemory, ProcessesCountAgainstTheHeap) {
  TestPhone phone;
  ProcessDescriptor descriptor{};
  descriptor.data_size = 4u << 20;
  const std::size_t fit = Memory::capacity / zefo::host::Processes::footprint(descriptor);
  std::size_t created = 0;
  for (std::size_t i = 0; i < 2 * fit; ++i)
    if (fw_create_process(&descriptor, nullptr, 0) != 0) ++created;
  EXPECT_EQ(created, fit);
  EXPECT_EQ(fw_alloc(Memory::capacity - phone->memory.charged() + 1), nullptr);
  EXPECT_TRUE(phone->faults.empty()) << phone->faults.front();
  for (auto* process : phone->processes.applet_processes()) process->closed = true;
}

class NoCode final : public zefo::host::CodeRunner {
 public:
  void run_void(uint32_t) override {}
  void run_pointer(uint32_t, void*) override {}
  int run_message(uint32_t, void*, const MessageRecord&) override { return 1; }
  const void* code_address(uint32_t) const override { return nullptr; }
  bool is_code(uint32_t) const override { return true; }
};

// Tokens are charged to the heap: a new one past it stops the applet, the
// same function's again costs nothing, and a runner that goes gives its
// charge back.
TEST(BoundedMemory, CallbackTokensCountAgainstTheHeap) {
  Memory memory;
  CodeTokens tokens;
  tokens.charge_to(&memory);
  void* most = memory.allocate(Memory::capacity - 3 * CodeTokens::token_cost,
                               zefo::host::Owner::applet);
  ASSERT_NE(most, nullptr);
  NoCode runner;
  for (uint32_t function : {0x101u, 0x103u, 0x105u}) tokens.token(runner, function);
  EXPECT_EQ(tokens.token(runner, 0x103), tokens.token(runner, 0x103));
  EXPECT_THROW(tokens.token(runner, 0x107), zefo::host::AppletStopped);
  EXPECT_EQ(tokens.size(), 3u);
  tokens.forget(runner);
  EXPECT_EQ(memory.charged(), 0u);
  memory.release(most);
}

}  // namespace
