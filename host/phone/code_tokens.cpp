/*
 * Tokens are offsets into one reserved no-access range. token() reserves the range on first use
 * and returns a runner's existing token for a function when there is one. Otherwise it appends a
 * Target and charges the heap. forget() nulls a runner's targets and refunds their charge; those
 * addresses stay recognised as tokens but are dead.
 */
#include "host/phone/code_tokens.h"

#include <sys/mman.h>

#include <new>

#include "host/runtime/faults.h"

namespace zefo::host {

CodeTokens::~CodeTokens() {
  if (base_ != 0) ::munmap(reinterpret_cast<void*>(base_), reserved);
}

const void* CodeTokens::token(CodeRunner& runner, uint32_t function) {
  if (base_ == 0) {
    // Address space only: nothing is ever mapped in it.
    void* range = ::mmap(nullptr, reserved, PROT_NONE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range == MAP_FAILED) throw std::bad_alloc();
    base_ = reinterpret_cast<uintptr_t>(range);
  }
  auto& known = index_[&runner];
  auto found = known.find(function);
  if (found != known.end()) return reinterpret_cast<const void*>(base_ + found->second);
  // Each token is one byte of the reserved range, so a full range means no new token can be given.
  if (targets_.size() == reserved) throw std::bad_alloc();
  if (memory_ != nullptr && !memory_->charge(token_cost))
    throw AppletStopped("no room for another callback: the applet's heap is full");
  targets_.push_back(Target{&runner, function});
  known.emplace(function, targets_.size() - 1);
  return reinterpret_cast<const void*>(base_ + targets_.size() - 1);
}

void CodeTokens::forget(const CodeRunner& runner) {
  auto found = index_.find(&runner);
  if (found == index_.end()) return;
  // Targets are kept in place, not erased, so later tokens keep their offsets and a dead token
  // still resolves to a Target whose runner is nullptr.
  for (const auto& [function, n] : found->second) targets_[n].runner = nullptr;
  if (memory_ != nullptr) memory_->refund(found->second.size() * token_cost);
  index_.erase(found);
}

}  // namespace zefo::host
