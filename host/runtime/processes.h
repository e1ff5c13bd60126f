// The firmware's processes: the root and queue records, process records, the
// idle screen's own process, message delivery and closing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "firmware/records.h"

namespace zefo::host {

struct Process {
  uint32_t id = 0;
  ProcessRecord record{};
  const ProcessDescriptor* descriptor = nullptr;  // nullptr for the idle screen's own
  // The applet's descriptor as it was at creation: the firmware keeps its own
  // copy, so that the applet's record may go or change afterwards.
  ProcessDescriptor descriptor_copy{};
  std::vector<std::byte> data;                    // the private data block
  std::u16string name;
  uintptr_t created_with_current = 0;  // the queue's current word at creation
  bool lock_held_at_creation = false;
  bool closed = false;
};

class Processes {
 public:
  Processes();
  RootRecord* root() { return &root_; }
  QueueRecord* queue() { return &queue_; }

  // The idle screen's process, owned by the phone itself.
  uint32_t create_idle(int32_t gui_id);
  uint32_t create(const ProcessDescriptor* descriptor, bool lock_held);
  // What the process `descriptor` asks for holds of the host's memory (its
  // record, data and name): what its creation charges to the applet's heap.
  static std::size_t footprint(const ProcessDescriptor& descriptor);
  Process* find(uint32_t id);
  // Control: take the idle screen's process away, or bring it back.
  void set_idle_present(bool present);
  ProcessRecord* find_record(uint32_t id);
  const std::list<Process>& all() const { return processes_; }
  // Open processes that have a message handler (the applet's).
  std::vector<Process*> applet_processes();

  void lock() {
    if (lock_depth_++ == 0) current_at_lock_ = queue_.current;
  }
  bool unlock();  // false when the lock was not held
  // Whether the queue's current word is back to what it was when the
  // outermost lock was taken: what an applet changes under the lock it must
  // put back before it lets the scheduler run.
  bool current_as_at_lock() const { return queue_.current == current_at_lock_; }
  int lock_depth() const { return lock_depth_; }
  // The firmware takes back a lock the applet left held.
  void set_lock_depth(int depth) { lock_depth_ = depth; }

 private:
  RootRecord root_{};
  QueueRecord queue_{};
  std::list<Process> processes_;  // stable addresses for the process records
  uint32_t next_id_ = 0x4200;
  int lock_depth_ = 0;
  uintptr_t current_at_lock_ = 0;
};

}  // namespace zefo::host
