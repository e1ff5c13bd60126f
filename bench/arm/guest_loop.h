// A guest loop of one instruction repeated: the cost of a single guest
// store, load or service call in the emulator, without the applet around it.
#pragma once
#include <array>
#include <cstdint>

#include "host/arm/arena.h"
#include "host/arm/cpu.h"

namespace zefo::bench {

// Encodings of the instruction repeated.
constexpr uint32_t kStoreWord = 0xE5812000u;    // str r2, [r1]
constexpr uint32_t kLoadWord = 0xE5912000u;     // ldr r2, [r1]
constexpr uint32_t kServiceCall = 0xEF000001u;  // swi #1 (a service that does nothing)

// A CPU with a program of `rounds` rounds of `instruction`:
//   loop: <instruction>
//         subs r0, r0, #1
//         bne loop
//         bx lr
class GuestLoop {
 public:
  GuestLoop(uint32_t instruction, bool checked)
      : arena_(16u << 20, 1u << 20), cpu_(arena_, false, checked) {
    using host::arm::Cpu;
    cpu_.classify = [](uint32_t, Cpu::Placement& placement) {
      placement = Cpu::Placement::in_interrupt;
      return true;
    };
    cpu_.perform = [](const Cpu::ServiceCall&) {};
    // A page of code of its own, as an image's text is.
    code_ = arena_.guest(arena_.take_pages(host::arm::Arena::page));
    cpu_.protect_code(code_, code_ + host::arm::Arena::page);
    word_ = arena_.guest(arena_.take(4));
    const std::array<uint32_t, 4> program = {instruction, 0xE2500001u, 0x1AFFFFFCu, 0xE12FFF1Eu};
    for (std::size_t i = 0; i < program.size(); ++i)
      arena_.write32(code_ + 4 * static_cast<uint32_t>(i), program[i]);
  }

  void run(uint32_t rounds) {
    const std::array<uint32_t, 3> args = {rounds, word_, 5};
    cpu_.call(code_, args);
  }

 private:
  host::arm::Arena arena_;
  host::arm::Cpu cpu_;
  uint32_t code_ = 0;
  uint32_t word_ = 0;
};

}  // namespace zefo::bench
