/*
 * Holds the firmware's process table: a root record pointing at one queue record, plus a list of
 * process entries with stable addresses. create copies the applet's descriptor, sizes the private
 * data and takes the name's characters. Entries are never removed: closing only sets a flag that
 * find and applet_processes skip. IDs count up from 0x4200 and are never reused.
 */
#include "host/runtime/processes.h"

namespace zefo::host {

namespace {
// The characters of a process name the firmware keeps.
std::size_t name_length(const WString& name) {
  // The first code unit of the body holds the length; it is clamped to the capacity, so a length
  // of 40 with capacity 20 keeps 20 characters.
  return name.body[0] < name.capacity ? name.body[0] : name.capacity;
}
}  // namespace

Processes::Processes() {
  root_.queue = &queue_;
  // The queue's words are the firmware's own; give them values a test can
  // recognise.
  queue_.current = 0xC0FFEE;
  // Nothing reads these values here; they only make the queue's words recognisable in tests.
  queue_.first = 0xF125;
}

uint32_t Processes::create_idle(int32_t gui_id) {
  Process& idle = processes_.emplace_back();
  // The idle screen's entry has no descriptor, so applet_processes never lists it.
  idle.id = next_id_++;
  idle.record.gui_id = gui_id;
  idle.name = u"Idle";
  root_.idle_process_id = idle.id;
  return idle.id;
}

uint32_t Processes::create(const ProcessDescriptor* descriptor, bool lock_held) {
  Process& process = processes_.emplace_back();
  process.id = next_id_++;
  // Points at its own copy rather than the applet's descriptor, so a later change to the applet's
  // record does not reach the process. The data block starts zero-filled.
  process.descriptor_copy = *descriptor;
  process.descriptor = &process.descriptor_copy;
  process.data.resize(descriptor->data_size);
  process.created_with_current = queue_.current;
  process.lock_held_at_creation = lock_held;
  const WString& name = descriptor->name;
  if (name.body != nullptr)
    process.name.assign(reinterpret_cast<const char16_t*>(name.body + 1), name_length(name));
  return process.id;
}

std::size_t Processes::footprint(const ProcessDescriptor& descriptor) {
  const WString& name = descriptor.name;
  const std::size_t name_bytes = name.body == nullptr ? 0 : name_length(name) * sizeof(char16_t);
  // Uses the same clamped name length as create, so the charge matches what create stores.
  return sizeof(Process) + std::size_t{descriptor.data_size} + name_bytes;
}

Process* Processes::find(uint32_t id) {
  for (auto& process : processes_)
    if (process.id == id && !process.closed) return &process;
  return nullptr;
}

// Closes or reopens the idle entry by its id, since find would skip it once closed.
void Processes::set_idle_present(bool present) {
  for (auto& process : processes_)
    if (process.id == root_.idle_process_id) process.closed = !present;
}

ProcessRecord* Processes::find_record(uint32_t id) {
  Process* process = find(id);
  return process == nullptr ? nullptr : &process->record;
}

std::vector<Process*> Processes::applet_processes() {
  std::vector<Process*> out;
  for (auto& process : processes_)
    if (!process.closed && process.descriptor != nullptr) out.push_back(&process);
  return out;
}

bool Processes::unlock() {
  if (lock_depth_ == 0) return false;
  --lock_depth_;
  return true;
}

}  // namespace zefo::host
