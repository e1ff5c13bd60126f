// The phone's heap: every block and wide string is tracked with its owner and
// size, so that leaks and double releases show, and any allocation can be made
// to fail on request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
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

  bool owns(const void* block) const { return blocks_.contains(block); }
  const BlockInfo* info(const void* block) const;

  // Serves later allocations from `source` (nullptr: the C heap again). The
  // memory keeps the source alive while any of its blocks is outstanding.
  void use_source(std::shared_ptr<BlockSource> source);

  // Fails the allocation with this serial number (counted over the phone's
  // life, 1 for the first); 0 switches injection off.
  void fail_allocation(uint64_t serial) { fail_serial_ = serial; }
  // Fails every allocation from the given serial on; 0 switches it off.
  void fail_from(uint64_t serial) { fail_from_ = serial; }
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
  std::unordered_map<const void*, BlockInfo> blocks_;
  std::shared_ptr<BlockSource> source_;
  std::vector<std::shared_ptr<BlockSource>> sources_;
  std::vector<std::string> reports_;
  uint64_t serial_ = 0;
  uint64_t fail_serial_ = 0;
  uint64_t fail_from_ = 0;
  uint64_t failed_ = 0;
  std::size_t bytes_[2] = {0, 0};
  std::size_t peak_[2] = {0, 0};
};

}  // namespace zefo::host
