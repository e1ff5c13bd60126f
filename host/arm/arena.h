// The ARM applet's memory: one host block that the emulated CPU sees at a
// fixed guest address, so that a guest pointer and a host pointer differ by a
// constant. Everything the applet can reach lives here: the firmware page,
// the stack, the image block and the heap the phone's Memory draws from.
//
//   guest_base + 0            firmware page (routines the firmware hands out)
//              + page         guard: no access at all
//              + page + guard stack, growing down towards the guard
//              + stack_top    unused (a gap of up to 8 MiB)
//              + ...          image block, then the heap (first fit, 8-byte aligned)
//
// The stack lies below everything the applet owns, so a stack that overflows
// runs into the guard, the firmware page (not writable) or nothing mapped,
// never into the heap, however large the frame that overflows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "host/runtime/memory.h"

namespace zefo::host::arm {

class Arena final : public BlockSource {
 public:
  static constexpr uint32_t guest_base = 0x10000000;
  static constexpr uint32_t page = 0x1000;
  static constexpr uint32_t guard_size = 16 * page;
  static constexpr uint32_t heap_gap = 8u << 20;  // at most, between the stack and the heap

  Arena(std::size_t size, std::size_t stack_size);
  ~Arena() override;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // BlockSource: heap blocks for the phone's Memory.
  void* take(std::size_t size) override;
  void give_back(void* block) override;
  // Page-aligned room for the image, carved off the heap once.
  void* take_pages(std::size_t size);

  std::byte* base() const { return base_; }
  std::size_t size() const { return size_; }
  uint32_t guard_begin() const { return guest_base + page; }
  uint32_t stack_bottom() const { return guard_begin() + guard_size; }
  uint32_t stack_top() const { return stack_bottom() + static_cast<uint32_t>(stack_size_); }

  bool contains(uint32_t guest, std::size_t bytes) const {
    return guest >= guest_base && bytes <= size_ && guest - guest_base <= size_ - bytes;
  }
  bool contains(const void* host) const {
    const auto* byte = static_cast<const std::byte*>(host);
    return byte >= base_ && byte < base_ + size_;
  }
  // Offset arithmetic; callers check the range first.
  std::byte* host(uint32_t guest) const { return base_ + (guest - guest_base); }
  uint32_t guest(const void* host) const {
    return guest_base + static_cast<uint32_t>(static_cast<const std::byte*>(host) - base_);
  }

  uint32_t read32(uint32_t guest) const;
  void write32(uint32_t guest, uint32_t value);

 private:
  std::byte* base_ = nullptr;
  std::size_t size_ = 0;
  std::size_t stack_size_ = 0;
  std::map<uint32_t, uint32_t> free_;  // offset -> size, coalesced
  std::map<uint32_t, uint32_t> used_;  // offset -> size
};

}  // namespace zefo::host::arm
