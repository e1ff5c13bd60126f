// The phone's heap: tracking, reports, the guard after each block, and allocations
// made to fail.
#include <gtest/gtest.h>

#include <cstdint>

#include "firmware/runtime.h"
#include "tests/support/temp_phone.h"

namespace {

using zefo::host::Owner;
using zefo::test::TestPhone;

TEST(Heap, TracksBlocksAndReportsDoubleReleases) {
  TestPhone phone;
  void* a = fw_alloc(10);
  WString* s = fw_ws_create(5);
  EXPECT_EQ(phone->memory.outstanding(Owner::applet), 2u);
  fw_release(a);
  fw_release(a);
  fw_ws_release(s);
  EXPECT_EQ(phone->memory.outstanding(), 0u);
  ASSERT_EQ(phone->memory.reports().size(), 1u);
  EXPECT_NE(phone->memory.reports()[0].find("unknown or already released"), std::string::npos);
  EXPECT_EQ(phone->faults.size(), 1u);
  phone->faults.clear();
}

TEST(Heap, TheKthAllocationFails) {
  TestPhone phone;
  const uint64_t next = phone->memory.allocations_made() + 1;
  phone->memory.fail_allocation(next + 1);
  void* first = fw_alloc(4);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(fw_ws_create(4), nullptr);  // wide strings come from the same heap
  void* third = fw_alloc(4);
  EXPECT_NE(third, nullptr);
  fw_release(first);
  fw_release(third);
  phone->memory.fail_from(phone->memory.allocations_made() + 1);
  EXPECT_EQ(fw_alloc(1), nullptr);
  EXPECT_EQ(fw_alloc(1), nullptr);
  EXPECT_EQ(phone->memory.failed_allocations(), 3u);
}

TEST(Heap, ReleaseRoutineFreesTrackedBlocks) {
  TestPhone phone;
  void* block = fw_alloc(8);
  fw_release_routine()(block);
  EXPECT_EQ(phone->memory.outstanding(), 0u);
  int local = 0;
  fw_release_routine()(&local);  // neither tracked nor an image: a fault, no crash
  EXPECT_EQ(phone->faults.size(), 1u);
  phone->faults.clear();
}

TEST(Heap, PeakFollowsTheOwner) {
  TestPhone phone;
  phone->memory.reset_peak();
  void* a = fw_alloc(1000);
  void* b = fw_alloc(24);
  fw_release(a);
  fw_release(b);
  EXPECT_GE(phone->memory.peak_bytes(Owner::applet), 1024u);
  EXPECT_EQ(phone->memory.outstanding_bytes(Owner::applet), 0u);
}

}  // namespace

// A checking CPU asks, for each store, whether it touches the guard bytes
// after a block: from the first byte past the block to the last guard byte.
TEST(HeapGuard, StoresTouchingTheBytesAfterABlock) {
  zefo::host::Memory memory;
  const auto* block = static_cast<const std::byte*>(memory.allocate(10, Owner::applet));
  ASSERT_NE(block, nullptr);
  struct Store {
    std::ptrdiff_t offset;
    std::size_t size;
    bool touches;
  };
  const Store stores[] = {
      {0, 4, false}, {9, 1, false},  {6, 4, false},  // inside the block
      {10, 1, true}, {8, 4, true},                   // the first guard byte
      {25, 1, true}, {24, 4, true},                  // the last one
      {26, 1, false}, {-4, 4, false},                // just after, just before
  };
  for (const Store& store : stores) {
    // An address, not a pointer into the block: some lie before it.
    const auto* at = reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(block) +
                                                   static_cast<std::uintptr_t>(store.offset));
    const auto found = memory.guard_touched(at, store.size);
    EXPECT_EQ(found.info != nullptr, store.touches) << store.offset << "+" << store.size;
    if (found.info != nullptr) {
      EXPECT_EQ(found.start, block);
      EXPECT_EQ(found.info->size, 10u);
    }
  }
  memory.release(const_cast<std::byte*>(block));
}
