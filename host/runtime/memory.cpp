/*
 * Keeps a ledger of every live heap block, keyed by its start address, with its size, owner, kind,
 * serial, source and stamp. allocate asks the current source or the C heap for the block plus its
 * guard bytes, fills the guard, records the block and updates the per-owner byte counts. release
 * checks the ledger, remembers the freed range for use-after-release queries and hands the memory
 * back to where it came from. Each allocation and release bumps a generation counter, which makes
 * every cached lookup in the header's remembered slots stale at once.
 */
#include "host/runtime/memory.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zefo::host {

namespace {
// Where a block's guard bytes begin (a zero-sized block has one byte).
std::byte* guard_after(const void* block, std::size_t size) {
  // const_cast lets lookup paths that hold const pointers reach the guard; a zero-sized block's
  // guard starts one byte in, matching the one byte allocate reserves for it.
  return const_cast<std::byte*>(static_cast<const std::byte*>(block)) + std::max<std::size_t>(size, 1);
}

// Formats the address with %p for the reports; 32 characters fit any pointer printed this way.
std::string describe(const void* block) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", block);
  return text;
}
}  // namespace

// sources_ is destroyed only after this body returns, so every source that still holds blocks is
// alive when they are given back; the guards are unpoisoned first so that the heap or source may
// touch those bytes.
Memory::~Memory() {
  for (auto& [block, info] : blocks_) {
    ASAN_UNPOISON_MEMORY_REGION(guard_after(block, info.size), guard_size);
    give_back(const_cast<void*>(block), info.source);
  }
}

// Each distinct source is kept once in sources_ for the memory's lifetime, even after a later
// switch back to the C heap, because blocks taken from it may still be outstanding.
void Memory::use_source(std::shared_ptr<BlockSource> source) {
  source_ = std::move(source);
  if (source_ && std::find(sources_.begin(), sources_.end(), source_) == sources_.end())
    sources_.push_back(source_);
}

void Memory::give_back(void* block, BlockSource* source) {
  if (source == nullptr)
    std::free(block);
  else
    source->give_back(block);
}

// The serial counts every request, including failed ones, so serial N is always the Nth call; it
// starts at 1, so a fail_serial_ of 0 never matches.
void* Memory::allocate(std::size_t size, Owner owner, BlockKind kind) {
  const uint64_t serial = ++serial_;
  if (serial == fail_serial_ || (fail_from_ != 0 && serial >= fail_from_)) {
    ++failed_;
    return nullptr;
  }
  // Headroom is capacity minus what is in use (both owners plus charged bookkeeping), clamped at
  // 0: with 30 MiB in use, a 3 MiB request fails and a 2 MiB one passes.
  if (size > capacity - std::min(capacity, bytes_[0] + bytes_[1] + charged_)) return nullptr;
  // Never hand out the same address for a zero-sized block twice.
  const std::size_t bytes = size == 0 ? 1 : size;
  void* block = source_ ? source_->take(bytes + guard_size) : std::malloc(bytes + guard_size);
  if (block == nullptr) return nullptr;
  // The guard follows the block's own size rounded up to one, so a store of even one byte past the
  // requested end lands in it.
  std::byte* guard = guard_after(block, size);
  std::memset(guard, static_cast<int>(guard_byte), guard_size);
  // Only the C heap's: an emulated CPU's memory is the emulator's to read
  // and write, and the host scans it for texts past any block.
  if (!source_) ASAN_POISON_MEMORY_REGION(guard, guard_size);
  // The stamp is whatever set_stamp last gave, not the time of this call.
  blocks_.emplace(block,
                  BlockInfo{size, owner, kind, serial, source_.get(), stamp_tick_, stamp_svc_});
  ++generation_;
  // The new block's bytes are no longer a released block's.
  const auto* begin = static_cast<const std::byte*>(block);
  // A released range that starts below the new block can still reach into it, so the search steps
  // back one entry. For example, with 0x100 released for 32 bytes and a new block at 0x110, the
  // entry at 0x100 ends at 0x120 and is erased.
  auto gone = released_.upper_bound(block);
  if (gone != released_.begin()) {
    auto before = std::prev(gone);
    if (static_cast<const std::byte*>(before->first) + before->second > begin) gone = before;
  }
  // Erases every released range that starts inside [begin, begin + bytes).
  while (gone != released_.end() && static_cast<const std::byte*>(gone->first) < begin + bytes)
    gone = released_.erase(gone);
  auto o = static_cast<std::size_t>(owner);
  bytes_[o] += size;
  if (bytes_[o] > peak_[o]) peak_[o] = bytes_[o];
  return block;
}

// A kind mismatch is reported but the block is still released; only an unknown pointer leaves the
// ledger unchanged.
bool Memory::release(void* block, BlockKind kind) {
  if (block == nullptr) return true;
  auto found = blocks_.find(block);
  if (found == blocks_.end()) {
    reports_.push_back("release of unknown or already released block " + describe(block));
    return false;
  }
  if (found->second.kind != kind) {
    reports_.push_back(std::string("block ") + describe(block) + " released as the wrong kind (" +
                       (kind == BlockKind::wide_string ? "wide string" : "memory") + ")");
  }
  bytes_[static_cast<std::size_t>(found->second.owner)] -= found->second.size;
  BlockSource* source = found->second.source;
  // Remembered for telling a use after release; a long history is not needed.
  if (released_.size() >= 65536) released_.clear();
  // Zero-sized blocks are remembered as one byte, so released_around still finds their address.
  released_[block] = found->second.size == 0 ? 1 : found->second.size;
  ++generation_;
  // The guard is unpoisoned before the memory returns to its owner, which may reuse those bytes at
  // once.
  ASAN_UNPOISON_MEMORY_REGION(guard_after(block, found->second.size), guard_size);
  blocks_.erase(found);
  give_back(block, source);
  return true;
}

// Looks the block up through info(), so an address inside a block, rather than its start, counts
// as no block and yields 0.
std::size_t Memory::overrun(const void* block) const {
  const BlockInfo* found = info(block);
  if (found == nullptr) return 0;
  const std::byte* guard = guard_after(block, found->size);
  // Reading its own guard is the phone's business, not a fault of its own.
  ASAN_UNPOISON_MEMORY_REGION(guard, guard_size);
  std::size_t changed = 0;
  for (std::size_t i = 0; i < guard_size; ++i) changed += guard[i] != guard_byte;
  // Poisoned again only for C heap blocks, just as allocate poisoned them.
  if (found->source == nullptr) ASAN_POISON_MEMORY_REGION(guard, guard_size);
  return changed;
}

BlockAt Memory::guard_touched(const void* address, std::size_t bytes) const {
  const auto* at = static_cast<const std::byte*>(address);
  const std::byte* end = at + (bytes == 0 ? 1 : bytes);
  // From the block the store begins in (or after) to the last one it reaches.
  auto found = blocks_.upper_bound(address);
  if (found != blocks_.begin()) --found;
  for (; found != blocks_.end() && static_cast<const std::byte*>(found->first) < end; ++found) {
    const std::byte* guard = guard_after(found->first, found->second.size);
    // Half-open ranges overlap: a 4-byte store at start + size meets [guard, guard + 16).
    if (at < guard + guard_size && end > guard)
      return {static_cast<const std::byte*>(found->first), &found->second};
  }
  return {};
}

// A block's slot is chosen by its start address, so a later lookup whose start hashes to the same
// slot evicts it.
void Memory::remember(const std::byte* start, const BlockInfo* info) const {
  remembered_[slot_of(start)] =
      Remembered{start, std::max<std::size_t>(info->size, 1), info, generation_};
}

const BlockInfo* Memory::find_info(const void* block) const {
  auto found = blocks_.find(block);
  if (found == blocks_.end()) return nullptr;
  remember(static_cast<const std::byte*>(block), &found->second);
  return &found->second;
}

BlockAt Memory::look_up(const void* address) const {
  const auto* at = static_cast<const std::byte*>(address);
  // Below the lowest block (the program's own literals, for an applet
  // linked in) without a search.
  if (blocks_.empty() || blocks_.key_comp()(address, blocks_.begin()->first)) return {};
  auto found = blocks_.upper_bound(address);
  if (found == blocks_.begin()) return {};
  --found;
  const auto* start = static_cast<const std::byte*>(found->first);
  // The extent counts a zero-sized block as one byte, so its start address still lies inside it.
  const std::size_t size = found->second.size == 0 ? 1 : found->second.size;
  if (at >= start + size) return {};
  // Both the last-found entry and the slot are filled, so that containing() and info() can each
  // answer from cache until the next allocation or release.
  last_found_ = Remembered{start, size, &found->second, generation_};
  remember(start, &found->second);
  return {start, &found->second};
}

// Uses the same predecessor search as look_up: the released range with the greatest start at or
// below the address, if the address lies within its size.
std::size_t Memory::released_around(const void* address) const {
  auto found = released_.upper_bound(address);
  if (found == released_.begin()) return 0;
  --found;
  const auto* start = static_cast<const std::byte*>(found->first);
  return static_cast<const std::byte*>(address) < start + found->second ? found->second : 0;
}

std::size_t Memory::outstanding(Owner owner) const {
  std::size_t count = 0;
  // Counts the blocks by walking the whole ledger, whereas outstanding_bytes reads the running
  // total kept by allocate and release.
  for (const auto& [block, info] : blocks_) count += info.owner == owner;
  return count;
}

std::size_t Memory::outstanding_bytes(Owner owner) const {
  return bytes_[static_cast<std::size_t>(owner)];
}

std::size_t Memory::peak_bytes(Owner owner) const {
  return peak_[static_cast<std::size_t>(owner)];
}

// Restarts both owners' peaks at their current usage.
void Memory::reset_peak() {
  peak_[0] = bytes_[0];
  peak_[1] = bytes_[1];
}

std::vector<std::pair<const void*, BlockInfo>> Memory::blocks() const {
  return {blocks_.begin(), blocks_.end()};
}

}  // namespace zefo::host
