// The emulated ARMv5TE CPU (Unicorn): the only file that talks to the
// emulator. It runs guest functions to completion, hands every software
// interrupt to a service handler, counts executed instructions when asked,
// and turns whatever the guest does wrong into an ArmFault naming the address.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/runtime/faults.h"

struct uc_struct;

namespace zefo::host::arm {

class Arena;

// The run stopped: an unknown service, a wild access, a jump into released
// code. The text names the address and the last service called.
class ArmFault : public AppletStopped {
 public:
  using AppletStopped::AppletStopped;
};

class Cpu {
 public:
  // How a service runs: inside the interrupt (never runs guest code) or after
  // the CPU stopped (may call back into the guest).
  enum class Placement { in_interrupt, after_stop };
  struct ServiceCall {
    uint32_t number = 0;
    uint32_t pc = 0;  // the instruction after the interrupt
  };
  // Chooses the placement of a service; nullopt-like `false` for an unknown one.
  std::function<bool(uint32_t number, Placement& placement)> classify;
  // Performs a service: arguments from arg(), result through set_result().
  std::function<void(const ServiceCall& call)> perform;
  // Names the last service for fault messages.
  std::function<std::string()> describe_last_service;
  // Runs each time the CPU stops; throws to end the call (the watchdog).
  std::function<void()> check_halt;
  // With accesses checked: what is wrong with a store of `size` bytes at
  // `address`, or an empty text when nothing is.
  std::function<std::string(uint32_t address, int size)> check_store;

  // `check_accesses` puts a hook on every load and store (slower): the run
  // stops at an unaligned access and at any store check_store refuses.
  Cpu(Arena& arena, bool count_instructions, bool check_accesses = false);
  ~Cpu();
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;

  // Calls a guest function with up to any number of word arguments (r0 to r3,
  // then the stack) and returns r0. Nested calls save and restore the
  // registers of the call they interrupt.
  uint32_t call(uint32_t function, std::span<const uint32_t> args);

  // During perform(): the n-th word argument of the service, and its result.
  uint32_t arg(int n) const;
  void set_result(uint32_t value);

  // Stops the CPU soon; safe from any thread (the watchdog's).
  void halt();

  // Memory protection, in pages: the arena is read and write but never
  // execute, the firmware page read and execute, the guard below the stack
  // nothing. These make [begin, end) (page aligned) code: read and execute,
  // never write; place_image also names the image's other bytes in faults.
  void protect_code(uint32_t begin, uint32_t end);
  void place_image(uint32_t begin, uint32_t code_end, uint32_t end);
  // Makes [guest, guest + size) (page aligned) unusable: fetches, reads and
  // writes fault.
  void revoke(uint32_t guest, uint32_t size);
  // Guest address of a firmware routine that performs `service` and returns.
  uint32_t service_routine(uint32_t service);

  uint64_t instructions() const { return instructions_; }
  // Guest stores (counted only with count_instructions) and software
  // interrupts (always): what the emulator's cost of a run is made of.
  uint64_t stores() const { return stores_; }
  uint64_t interrupts() const { return interrupts_; }
  int depth() const { return depth_; }

  // Entry points of the emulator's hooks.
  void interrupt(uint32_t number);
  bool bad_access(bool fetch, bool write, uint64_t address, int size);
  void access(bool write, uint64_t address, int size);
  void block(uint32_t size) { instructions_ += size / (thumb() ? 2 : 4); }
  void count_store() { ++stores_; }

 private:
  bool thumb() const;
  uint32_t reg(int id) const;
  void set_reg(int id, uint32_t value);
  [[noreturn]] void fault(const std::string& what);
  // What the applet's address lies in, in words ("the applet's heap").
  std::string where(uint32_t address) const;
  // The words for a stack pointer outside the stack, empty when it is inside.
  std::string stack_left(uint32_t sp) const;
  void protect(uint32_t begin, uint32_t end, uint32_t permissions, const char* what);
  // The registers a service reads, fetched once per call: r0 to r3, sp, pc, cpsr.
  using Frame = std::array<uint32_t, 7>;
  static constexpr std::size_t frame_sp = 4, frame_pc = 5, frame_cpsr = 6;
  void load_frame();

  Arena& arena_;
  uc_struct* uc_ = nullptr;
  uint32_t sentinel_ = 0;  // the return address of every call from the host
  uint32_t next_routine_ = 0;
  struct Range {
    uint32_t begin = 0, end = 0;
    bool holds(uint32_t address) const { return address >= begin && address < end; }
  };
  std::vector<Range> code_;     // pages of code
  std::vector<Range> revoked_;  // released pages
  Range image_{};
  uint64_t instructions_ = 0;
  uint64_t stores_ = 0;
  uint64_t interrupts_ = 0;
  int depth_ = 0;
  // Set by the hooks, acted on once the emulator has returned.
  bool pending_ = false;
  ServiceCall pending_call_{};
  std::string stop_reason_;
  std::exception_ptr error_;
  Frame frame_{};
};

}  // namespace zefo::host::arm
