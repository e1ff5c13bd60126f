// The phone's heap: every block and wide string is tracked with its owner and
// size, so that leaks and double releases show, and any allocation can be made
// to fail on request.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <string>
#include <vector>

namespace zefo::host {

enum class Owner : uint8_t { applet, firmware };
enum class BlockKind : uint8_t { memory, wide_string };

// Where blocks come from: the C heap, unless a runner hands the applet memory
// of its own (an emulated CPU's), which then serves every later allocation.
class BlockSource {
 public:
  virtual ~BlockSource() = default;
  virtual void* take(std::size_t size) = 0;
  virtual void give_back(void* block) = 0;
};

struct BlockInfo {
  std::size_t size = 0;
  Owner owner = Owner::applet;
  BlockKind kind = BlockKind::memory;
  uint64_t serial = 0;            // 1 for the first allocation the phone made
  BlockSource* source = nullptr;  // nullptr: the C heap
  uint64_t tick = 0;              // virtual time of the allocation
  uint32_t svc = 0;               // the service that allocated it
};

// A block found by an address anywhere inside it.
struct BlockAt {
  const std::byte* start = nullptr;
  const BlockInfo* info = nullptr;  // nullptr: no live block there
};

class Memory {
 public:
  Memory() = default;
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;
  ~Memory();

  // nullptr when the allocation was made to fail.
  void* allocate(std::size_t size, Owner owner, BlockKind kind = BlockKind::memory);
  // False (and a report) for a block the phone does not know: a double release
  // or a foreign pointer. Releasing nullptr is allowed and does nothing.
  bool release(void* block, BlockKind kind = BlockKind::memory);

  // Bytes after every block that nothing may touch: a store past the block's
  // end changes them, and the block's release or the close finds it. In the
  // address sanitizer's build the C heap's are poisoned too, so that such a
  // store by native code stops at once.
  static constexpr std::size_t guard_size = 16;
  static constexpr std::byte guard_byte{0xFD};
  // How many of the guard bytes after `block` changed (0: none, or no block).
  std::size_t overrun(const void* block) const;
  // The live block whose guard bytes [address, address + bytes) touches, for
  // a CPU that checks each store as it happens.
  BlockAt guard_touched(const void* address, std::size_t bytes) const;

  bool owns(const void* block) const { return blocks_.contains(block); }
  const BlockInfo* info(const void* block) const {
    const Remembered& slot = remembered_[slot_of(block)];
    if (slot.generation == generation_ && slot.start == block) return slot.info;
    return find_info(block);
  }
  // The live block that `address` lies in (its start or any byte of it).
  BlockAt containing(const void* address) const {
    const auto* at = static_cast<const std::byte*>(address);
    if (last_found_.generation == generation_ && at >= last_found_.start &&
        at < last_found_.start + last_found_.extent)
      return {last_found_.start, last_found_.info};
    return look_up(address);
  }
  // The size of a block released at or around `address`, as long as no later
  // block took its place; 0 when there was none.
  std::size_t released_around(const void* address) const;
  // Stamped on the blocks allocated from now on: the virtual time and the
  // service allocating.
  void set_stamp(uint64_t tick, uint32_t svc) {
    stamp_tick_ = tick;
    stamp_svc_ = svc;
  }

  // Serves later allocations from `source` (nullptr: the C heap again). The
  // memory keeps the source alive while any of its blocks is outstanding.
  void use_source(std::shared_ptr<BlockSource> source);

  // Fails the allocation with this serial number (counted over the phone's
  // life, 1 for the first); 0 switches injection off.
  void fail_allocation(uint64_t serial) { fail_serial_ = serial; }
  // Fails every allocation from the given serial on; 0 switches it off.
  void fail_from(uint64_t serial) { fail_from_ = serial; }
  // The phone's heap holds at most this many bytes at once; a request past it
  // gets nullptr, on every CPU alike.
  static constexpr std::size_t capacity = std::size_t{32} << 20;
  // The firmware's own bookkeeping for what the applet asks of it (process
  // data, callback tokens) counts against that capacity as its blocks do:
  // false, and nothing charged, when it would go past it.
  bool charge(std::size_t bytes) {
    if (bytes > capacity - std::min(capacity, bytes_[0] + bytes_[1] + charged_)) return false;
    charged_ += bytes;
    return true;
  }
  void refund(std::size_t bytes) { charged_ -= std::min(charged_, bytes); }
  std::size_t charged() const { return charged_; }
  uint64_t allocations_made() const { return serial_; }
  uint64_t failed_allocations() const { return failed_; }

  std::size_t outstanding() const { return blocks_.size(); }
  std::size_t outstanding(Owner owner) const;
  std::size_t outstanding_bytes(Owner owner) const;
  std::size_t peak_bytes(Owner owner) const;
  void reset_peak();
  std::vector<std::pair<const void*, BlockInfo>> blocks() const;

  // Double releases, unknown pointers, kind mismatches, in order.
  const std::vector<std::string>& reports() const { return reports_; }

 private:
  void give_back(void* block, BlockSource* source);
  BlockAt look_up(const void* address) const;
  const BlockInfo* find_info(const void* block) const;
  // Blocks come and go for every entry the applet decodes: their ledger's
  // nodes are recycled rather than taken from the C heap each time.
  std::pmr::unsynchronized_pool_resource nodes_;
  std::pmr::map<const void*, BlockInfo> blocks_{&nodes_};
  std::pmr::map<const void*, std::size_t> released_{&nodes_};  // start -> size, until reused
  // What the ledger said about a block, kept for the services' checks: the
  // painter hands over the same few wide strings and file buffers on every
  // redraw. An entry counts only in the generation it was found in, so no
  // release (nor allocation) can leave a stale answer behind; the bytes of
  // a block are the applet's to change and are never remembered.
  struct Remembered {
    const std::byte* start = nullptr;
    std::size_t extent = 0;  // bytes from start that belong to the block (1 for a zero-sized one)
    const BlockInfo* info = nullptr;
    uint64_t generation = 0;  // 0: never filled (the ledger's generations start at 1)
  };
  static constexpr std::size_t remembered_slots = 32;
  static std::size_t slot_of(const void* block) {
    const auto at = reinterpret_cast<uintptr_t>(block);
    return ((at >> 4) ^ (at >> 9)) % remembered_slots;
  }
  void remember(const std::byte* start, const BlockInfo* info) const;
  // Changes with every allocation and release: what a check learned about
  // a block holds only while the generation it learned it in lasts.
  uint64_t generation_ = 1;
  // By block start, for info(); and the block containing() found last (the
  // services check the same file buffer or text many times in a row).
  mutable std::array<Remembered, remembered_slots> remembered_{};
  mutable Remembered last_found_{};
  uint64_t stamp_tick_ = 0;
  uint32_t stamp_svc_ = 0;
  std::shared_ptr<BlockSource> source_;
  std::vector<std::shared_ptr<BlockSource>> sources_;
  std::vector<std::string> reports_;
  uint64_t serial_ = 0;
  uint64_t fail_serial_ = 0;
  uint64_t fail_from_ = 0;
  uint64_t failed_ = 0;
  std::size_t bytes_[2] = {0, 0};
  std::size_t charged_ = 0;
  std::size_t peak_[2] = {0, 0};
};

}  // namespace zefo::host
