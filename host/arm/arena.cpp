/*
 * Maps one anonymous host block and hands out pieces of it through two maps keyed by offset from
 * the block start: a free map kept coalesced and a used map of what was handed out. take serves
 * heap requests first fit in 8-byte units; take_pages carves page-aligned room for the image,
 * splitting a free range into up to two leftovers; give_back merges a returned block with its free
 * neighbours. The constructor seeds the free map with one range above the stack and a gap.
 */
#include "host/arm/arena.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

namespace zefo::host::arm {

namespace {
constexpr uint32_t align = 8;
uint32_t round_up(std::size_t size, uint32_t to) {
  return static_cast<uint32_t>((size + to - 1) / to * to);
}
}  // namespace

Arena::Arena(std::size_t size, std::size_t stack_size) : size_(size), stack_size_(stack_size) {
  // Refuses a size whose top would pass 2^32 in guest addresses, or one too small for the firmware
  // page, guard, page-rounded stack and at least one heap page.
  if (size > UINT32_MAX - guest_base || stack_size > size ||
      size < std::size_t{page} + guard_size + round_up(stack_size, page) + page)
    throw std::invalid_argument(
        "the ARM memory cannot hold the firmware page, the stack and a heap");
  stack_size_ = round_up(stack_size, page);
  void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  base_ = static_cast<std::byte*>(block);
  // Above the firmware page, the guard and the stack: the heap, a gap of
  // unused pages above the stack (half of what is left, 8 MiB at most). With
  // the stack's pages and the heap's close together the emulator's cached
  // page translations collide: the simulated day ran 30% slower.
  const uint32_t rest = static_cast<uint32_t>(size) - (stack_top() - guest_base);
  // With 64 MiB and a 1 MiB stack, half the rest is about 31 MiB, so the gap is the 8 MiB cap.
  const uint32_t gap = std::min<uint32_t>(heap_gap, rest / 2 / page * page);
  const uint32_t heap = stack_top() - guest_base + gap;
  free_.emplace(heap, static_cast<uint32_t>(size - heap));
}

Arena::~Arena() {
  ::munmap(base_, size_);
}

void* Arena::take(std::size_t size) {
  // A size the 32-bit phone cannot even express gets nothing.
  if (size > size_ || size > UINT32_MAX - page) return nullptr;
  // A zero-byte request still takes 8 bytes, so each pointer handed out is distinct and has its
  // own used_ entry.
  const uint32_t want = round_up(size == 0 ? 1 : size, align);
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    if (it->second < want) continue;
    const uint32_t offset = it->first;
    const uint32_t rest = it->second - want;
    free_.erase(it);
    if (rest != 0) free_.emplace(offset + want, rest);
    used_.emplace(offset, want);
    return base_ + offset;
  }
  return nullptr;
}

void Arena::give_back(void* block) {
  const auto offset = static_cast<uint32_t>(static_cast<std::byte*>(block) - base_);
  auto used = used_.find(offset);
  // A pointer that take or take_pages never handed out is ignored.
  if (used == used_.end()) return;
  uint32_t start = offset;
  uint32_t length = used->second;
  used_.erase(used);
  auto next = free_.lower_bound(start);
  // Example: free {0x100: 0x40, 0x160: 0x20}; returning 0x140 of size 0x20 first takes in 0x160,
  // then 0x100, leaving one range 0x100 of 0x80.
  if (next != free_.end() && next->first == start + length) {
    length += next->second;
    next = free_.erase(next);
  }
  if (next != free_.begin()) {
    auto previous = std::prev(next);
    if (previous->first + previous->second == start) {
      start = previous->first;
      length += previous->second;
      free_.erase(previous);
    }
  }
  free_.emplace(start, length);
}

void* Arena::take_pages(std::size_t size) {
  if (size > size_ || size > UINT32_MAX - page) throw std::bad_alloc();
  const uint32_t want = round_up(size == 0 ? 1 : size, page);
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    const uint32_t start = round_up(it->first, page);
    // The range must hold the bytes skipped to reach a page boundary plus the request; those
    // skipped bytes and any tail go back to free_ separately.
    if (start - it->first + want > it->second) continue;
    const uint32_t offset = it->first;
    const uint32_t length = it->second;
    free_.erase(it);
    if (start != offset) free_.emplace(offset, start - offset);
    if (offset + length != start + want)
      free_.emplace(start + want, offset + length - start - want);
    used_.emplace(start, want);
    return base_ + start;
  }
  // Failure throws rather than returning null; the applet's constructor turns it into its own
  // error naming the image.
  throw std::bad_alloc();
}

uint32_t Arena::read32(uint32_t guest) const {
  uint32_t value;
  // No range check here; memcpy keeps an unaligned guest address from being an unaligned host
  // load.
  std::memcpy(&value, host(guest), 4);
  return value;
}

void Arena::write32(uint32_t guest, uint32_t value) {
  std::memcpy(host(guest), &value, 4);
}

}  // namespace zefo::host::arm
