#include "host/arm/cpu.h"

#include <dlfcn.h>
#include <unicorn/unicorn.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "host/arm/arena.h"

namespace zefo::host::arm {

namespace {

// Unicorn is opened privately: it carries and exports its own copies of glib
// functions, which would otherwise stand in for the real glib of other
// libraries in the process (the terminal preview's), and it must keep using
// its own.
struct Unicorn {
  decltype(&::uc_open) open;
  decltype(&::uc_close) close;
  decltype(&::uc_ctl) ctl;
  decltype(&::uc_mem_map_ptr) mem_map_ptr;
  decltype(&::uc_mem_protect) mem_protect;
  decltype(&::uc_mem_read) mem_read;
  decltype(&::uc_hook_add) hook_add;
  decltype(&::uc_reg_read) reg_read;
  decltype(&::uc_reg_read_batch) reg_read_batch;
  decltype(&::uc_reg_write) reg_write;
  decltype(&::uc_emu_start) emu_start;
  decltype(&::uc_emu_stop) emu_stop;
  decltype(&::uc_strerror) strerror;
};

// gcc says it builds with the address sanitizer by a macro, clang by a feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEFO_CLANG_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef ZEFO_CLANG_ADDRESS_SANITIZER
#define ZEFO_CLANG_ADDRESS_SANITIZER 0
#endif

const Unicorn& unicorn() {
  static const Unicorn library = [] {
#if defined(__SANITIZE_ADDRESS__) || ZEFO_CLANG_ADDRESS_SANITIZER
    // The address sanitizer's runtime refuses RTLD_DEEPBIND; in that build the
    // emulator binds to the process's glib where it has one.
    constexpr int deep_bind = 0;
#else
    constexpr int deep_bind = RTLD_DEEPBIND;
#endif
    void* handle = dlopen("libunicorn.so.2", RTLD_NOW | RTLD_LOCAL | deep_bind);
    if (handle == nullptr)
      throw ArmFault(std::string("the ARM emulator cannot be loaded: ") + dlerror());
    auto find = [handle](const char* name) {
      void* symbol = dlsym(handle, name);
      if (symbol == nullptr) throw ArmFault(std::string("the ARM emulator lacks ") + name);
      return symbol;
    };
    Unicorn u;
    u.open = reinterpret_cast<decltype(u.open)>(find("uc_open"));
    u.close = reinterpret_cast<decltype(u.close)>(find("uc_close"));
    u.ctl = reinterpret_cast<decltype(u.ctl)>(find("uc_ctl"));
    u.mem_map_ptr = reinterpret_cast<decltype(u.mem_map_ptr)>(find("uc_mem_map_ptr"));
    u.mem_protect = reinterpret_cast<decltype(u.mem_protect)>(find("uc_mem_protect"));
    u.mem_read = reinterpret_cast<decltype(u.mem_read)>(find("uc_mem_read"));
    u.hook_add = reinterpret_cast<decltype(u.hook_add)>(find("uc_hook_add"));
    u.reg_read = reinterpret_cast<decltype(u.reg_read)>(find("uc_reg_read"));
    u.reg_read_batch = reinterpret_cast<decltype(u.reg_read_batch)>(find("uc_reg_read_batch"));
    u.reg_write = reinterpret_cast<decltype(u.reg_write)>(find("uc_reg_write"));
    u.emu_start = reinterpret_cast<decltype(u.emu_start)>(find("uc_emu_start"));
    u.emu_stop = reinterpret_cast<decltype(u.emu_stop)>(find("uc_emu_stop"));
    u.strerror = reinterpret_cast<decltype(u.strerror)>(find("uc_strerror"));
    return u;
  }();
  return library;
}

constexpr uint32_t thumb_bit = 1u << 5;  // CPSR.T
// Permanently undefined in both states: as an ARM word (UDF) and as Thumb
// halfwords (UDF, then a branch to the next halfword, UDF again).
constexpr uint32_t undefined_everywhere = 0xE7FFDEFFu;
constexpr int saved_registers[] = {
    UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R4,  UC_ARM_REG_R5,
    UC_ARM_REG_R6,  UC_ARM_REG_R7, UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
    UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC, UC_ARM_REG_CPSR};

std::string hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08llx", static_cast<unsigned long long>(value));
  return text;
}

void interrupt_hook(uc_engine*, uint32_t number, void* self) {
  static_cast<Cpu*>(self)->interrupt(number);
}

bool bad_access_hook(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t,
                     void* self) {
  const bool fetch = type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT;
  const bool write = type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT;
  return static_cast<Cpu*>(self)->bad_access(fetch, write, address, size);
}

void access_hook(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t, void* self) {
  static_cast<Cpu*>(self)->access(type == UC_MEM_WRITE, address, size);
}

void block_hook(uc_engine*, uint64_t, uint32_t size, void* self) {
  static_cast<Cpu*>(self)->block(size);
}

void store_count_hook(uc_engine*, uc_mem_type, uint64_t, int, int64_t, void* self) {
  static_cast<Cpu*>(self)->count_store();
}

void check(uc_err error, const char* what) {
  if (error != UC_ERR_OK) throw ArmFault(std::string(what) + ": " + unicorn().strerror(error));
}

}  // namespace

Cpu::Cpu(Arena& arena, bool count_instructions, bool check_accesses) : arena_(arena) {
  check(unicorn().open(UC_ARCH_ARM, UC_MODE_ARM, &uc_), "the ARM emulator cannot start");
  // The phone's CPU, so that instructions an ARMv5TE lacks (ARMv6 and later)
  // stop the run; the model must be set before any memory is mapped. The
  // emulator still runs the 16-bit Thumb-2 encodings (CBZ, CBNZ, IT) under
  // this model; the build's image check keeps Thumb-2 code out.
  check(unicorn().ctl(uc_, UC_CTL_WRITE(UC_CTL_CPU_MODEL, 1), UC_CPU_ARM_926),
        "the ARM emulator cannot model the phone's ARM926 CPU");
  // Nothing is code until it is placed as code (place_image, protect_code).
  check(unicorn().mem_map_ptr(uc_, Arena::guest_base, arena.size(), UC_PROT_READ | UC_PROT_WRITE,
                              arena.base()),
        "the applet's memory cannot be mapped");
  protect(Arena::guest_base, Arena::guest_base + Arena::page, UC_PROT_READ | UC_PROT_EXEC,
          "the firmware page");
  protect(arena.guard_begin(), arena.stack_bottom(), UC_PROT_NONE, "the stack's guard");
  // Every hook before the first start: later ones may miss translated code.
  uc_hook hook;
  check(unicorn().hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&interrupt_hook), this,
                           1, 0),
        "interrupt hook");
  check(unicorn().hook_add(uc_, &hook, UC_HOOK_MEM_INVALID,
                           reinterpret_cast<void*>(&bad_access_hook), this, 1, 0),
        "memory hook");
  if (check_accesses)
    check(unicorn().hook_add(uc_, &hook, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                             reinterpret_cast<void*>(&access_hook), this, 1, 0),
          "access hook");
  if (count_instructions) {
    check(unicorn().hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&block_hook), this,
                             1, 0),
          "block hook");
    check(unicorn().hook_add(uc_, &hook, UC_HOOK_MEM_WRITE,
                             reinterpret_cast<void*>(&store_count_hook), this, 1, 0),
          "store counting hook");
  }
  // The firmware page: the return point of host calls first, then routines;
  // a jump anywhere else in it meets an undefined instruction.
  for (uint32_t at = Arena::guest_base; at < Arena::guest_base + Arena::page; at += 4)
    arena_.write32(at, undefined_everywhere);
  sentinel_ = Arena::guest_base;
  arena_.write32(sentinel_, 0xE1A00000);  // mov r0, r0: never executed
  next_routine_ = sentinel_ + 4;
}

Cpu::~Cpu() {
  if (uc_ != nullptr) unicorn().close(uc_);
}

uint32_t Cpu::service_routine(uint32_t service) {
  if (next_routine_ + 8 > Arena::guest_base + Arena::page) throw ArmFault("firmware page full");
  const uint32_t at = next_routine_;
  arena_.write32(at, 0xEF000000u | (service & 0xFFFFFF));  // swi #service
  arena_.write32(at + 4, 0xE12FFF1Eu);                     // bx lr
  next_routine_ += 8;
  // A jump there before may have left the undefined instruction translated.
  check(unicorn().ctl(uc_, UC_CTL_WRITE(UC_CTL_TB_REMOVE_CACHE, 2), uint64_t{at},
                      uint64_t{at} + 8),
        "a firmware routine cannot be placed");
  return at;
}

void Cpu::protect(uint32_t begin, uint32_t end, uint32_t permissions, const char* what) {
  if (begin % Arena::page != 0 || end % Arena::page != 0 || end < begin ||
      !arena_.contains(begin, end - begin))
    throw ArmFault(std::string(what) + " is not whole pages of the applet's memory");
  if (begin == end) return;
  check(unicorn().mem_protect(uc_, begin, end - begin, permissions), what);
}

void Cpu::protect_code(uint32_t begin, uint32_t end) {
  protect(begin, end, UC_PROT_READ | UC_PROT_EXEC, "the applet's code");
  code_.push_back({begin, end});
}

void Cpu::place_image(uint32_t begin, uint32_t code_end, uint32_t end) {
  // The bytes before the image share its first page of code: undefined
  // instructions, should a jump land there.
  const uint32_t first_page = begin / Arena::page * Arena::page;
  for (uint32_t at = first_page; at + 4 <= begin; at += 4) arena_.write32(at, undefined_everywhere);
  protect_code(first_page, code_end);
  image_ = {begin, end};
}

bool Cpu::thumb() const {
  return (reg(UC_ARM_REG_CPSR) & thumb_bit) != 0;
}

uint32_t Cpu::reg(int id) const {
  uint32_t value = 0;
  unicorn().reg_read(uc_, id, &value);
  return value;
}

void Cpu::set_reg(int id, uint32_t value) {
  unicorn().reg_write(uc_, id, &value);
}

void Cpu::load_frame() {
  // One trip into the emulator for what a service call needs.
  static int ids[] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,
                      UC_ARM_REG_SP, UC_ARM_REG_PC, UC_ARM_REG_CPSR};
  static_assert(std::size(ids) == std::tuple_size_v<decltype(frame_)>);
  std::array<void*, std::size(ids)> out;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = &frame_[i];
  unicorn().reg_read_batch(uc_, ids, out.data(), static_cast<int>(out.size()));
}

uint32_t Cpu::arg(int n) const {
  if (n < 4) return frame_[static_cast<std::size_t>(n)];
  const uint32_t at = frame_[frame_sp] + 4u * static_cast<uint32_t>(n - 4);
  if (!arena_.contains(at, 4))
    throw ArmFault("service argument " + std::to_string(n) +
                   " lies outside the applet's memory at " + hex(at));
  return arena_.read32(at);
}

void Cpu::set_result(uint32_t value) {
  set_reg(UC_ARM_REG_R0, value);
  frame_[0] = value;
}

void Cpu::halt() {
  unicorn().emu_stop(uc_);
}

void Cpu::revoke(uint32_t guest, uint32_t size) {
  protect(guest, guest + size, UC_PROT_NONE, "revoking released memory");
  revoked_.push_back({guest, guest + size});
}

std::string Cpu::where(uint32_t address) const {
  if (address >= Arena::guest_base && address < Arena::guest_base + Arena::page)
    return "the firmware page";
  if (address >= arena_.guard_begin() && address < arena_.stack_bottom())
    return "the guard below the applet's stack";
  if (address >= arena_.stack_bottom() && address < arena_.stack_top()) return "the applet's stack";
  for (const Range& range : revoked_)
    if (range.holds(address)) return "released memory";
  for (const Range& range : code_)
    if (range.holds(address)) return "the applet's code";
  if (image_.holds(address)) return "the applet's image data";
  return arena_.contains(address, 1) ? "the applet's heap" : "nothing mapped";
}

std::string Cpu::stack_left(uint32_t sp) const {
  if (sp < arena_.stack_bottom())
    return "the applet's stack overflowed (sp " + hex(sp) + ", below its end at " +
           hex(arena_.stack_bottom()) + ")";
  if (sp > arena_.stack_top())
    return "the applet's stack pointer left its stack (sp " + hex(sp) + ", above its top at " +
           hex(arena_.stack_top()) + ")";
  return {};
}

void Cpu::fault(const std::string& what) {
  const std::string last = describe_last_service ? describe_last_service() : std::string("none");
  throw ArmFault(what + " (last service: " + last + ")");
}

void Cpu::interrupt(uint32_t number) {
  ++interrupts_;
  load_frame();
  const uint32_t pc = frame_[frame_pc];
  // A stack pointer that left the stack stops the run before the firmware
  // reads arguments there (one comparison on the painter's every call).
  if (const uint32_t sp = frame_[frame_sp];
      sp < arena_.stack_bottom() || sp > arena_.stack_top()) [[unlikely]] {
    stop_reason_ = stack_left(sp) + " at a service call (pc " + hex(pc) + ")";
    unicorn().emu_stop(uc_);
    return;
  }
  if (number != 2) {
    stop_reason_ = "exception " + std::to_string(number) + " at " + hex(pc);
    unicorn().emu_stop(uc_);
    return;
  }
  // The service number is the instruction's immediate; the instruction was
  // just executed, so it lies in the applet's memory.
  const bool in_thumb = (frame_[frame_cpsr] & thumb_bit) != 0;
  const uint32_t size = in_thumb ? 2 : 4;
  uint32_t instruction = 0;
  if (arena_.contains(pc - size, size))
    std::memcpy(&instruction, arena_.host(pc - size), size);
  else
    unicorn().mem_read(uc_, pc - size, &instruction, size);
  const uint32_t service = instruction & (in_thumb ? 0xFFu : 0xFFFFFFu);
  ServiceCall call{service, pc};
  Placement placement = Placement::in_interrupt;
  if (!classify || !classify(service, placement)) {
    char number_text[16];
    std::snprintf(number_text, sizeof number_text, "0x%04X", service);
    stop_reason_ =
        std::string("unknown service ") + number_text + " called at " + hex(pc - size);
    unicorn().emu_stop(uc_);
    return;
  }
  if (placement == Placement::after_stop) {
    pending_ = true;
    pending_call_ = call;
    unicorn().emu_stop(uc_);
    return;
  }
  try {
    perform(call);
  } catch (...) {
    error_ = std::current_exception();
    unicorn().emu_stop(uc_);
  }
}

bool Cpu::bad_access(bool fetch, bool write, uint64_t address, int size) {
  const auto at = static_cast<uint32_t>(address);
  const std::string pc = " (pc " + hex(reg(UC_ARM_REG_PC)) + ")";
  const std::string access = std::to_string(size) + "-byte " + (write ? "write" : "read") +
                             " at " + hex(address) + pc;
  // A load or store in the guard, or any with the stack pointer out of the
  // stack: a frame that did not fit (the store of a push may fault before
  // the stack pointer moves).
  std::string left = stack_left(reg(UC_ARM_REG_SP));
  if (!fetch && (at >= arena_.guard_begin() && at < arena_.stack_bottom()) && left.empty())
    left = "the applet's stack overflowed";
  if (!fetch && !left.empty()) {
    stop_reason_ = left + ": " + access;
    return false;
  }
  const char* what = fetch ? "jump to" : write ? "write to" : "read of";
  const std::string place = where(at);
  if (place == "nothing mapped")
    stop_reason_ = std::string(what) + " unmapped address " + hex(address) + pc;
  else if (place == "released memory")
    stop_reason_ = std::string(what) + " released memory at " + hex(address) + pc;
  else if (fetch)
    stop_reason_ = "jump to " + hex(address) + " in " + place + ", which holds no code";
  else
    stop_reason_ = std::string(what) + " " + place + " at " + hex(address) + pc +
                   (write ? ", which the applet may only read" : "");
  return false;
}

void Cpu::access(bool write, uint64_t address, int size) {
  if (!stop_reason_.empty()) return;
  // A doubleword access (LDRD, STRD) needs word alignment at least.
  const uint64_t align = size >= 4 ? 4 : static_cast<uint64_t>(size);
  if (align >= 2 && address % align != 0) {
    stop_reason_ = "unaligned " + std::to_string(size) + "-byte " + (write ? "write" : "read") +
                   " at " + hex(address) + " (pc " + hex(reg(UC_ARM_REG_PC)) +
                   "): an ARM926 would not access the bytes asked for";
  } else if (write && check_store) {
    std::string wrong = check_store(static_cast<uint32_t>(address), size);
    if (wrong.empty()) return;
    stop_reason_ = std::to_string(size) + "-byte write at " + hex(address) + " (pc " +
                   hex(reg(UC_ARM_REG_PC)) + "): " + wrong;
  } else {
    return;
  }
  unicorn().emu_stop(uc_);
}

uint32_t Cpu::call(uint32_t function, std::span<const uint32_t> args) {
  std::array<uint32_t, std::size(saved_registers)> saved{};
  const Frame saved_frame = frame_;  // the interrupted service's arguments
  if (depth_ > 0)
    for (std::size_t i = 0; i < saved.size(); ++i) saved[i] = reg(saved_registers[i]);
  uint32_t sp = depth_ > 0 ? reg(UC_ARM_REG_SP) : arena_.stack_top();
  sp -= 4 * static_cast<uint32_t>(args.size() > 4 ? args.size() - 4 : 0);
  sp &= ~7u;
  for (std::size_t i = 4; i < args.size(); ++i) arena_.write32(sp + 4 * (i - 4), args[i]);
  for (std::size_t i = 0; i < args.size() && i < 4; ++i)
    set_reg(UC_ARM_REG_R0 + static_cast<int>(i), args[i]);
  set_reg(UC_ARM_REG_SP, sp);
  set_reg(UC_ARM_REG_LR, sentinel_);
  // Start in ARM state; bit 0 of the start address selects Thumb.
  set_reg(UC_ARM_REG_CPSR, (reg(UC_ARM_REG_CPSR) & ~thumb_bit));

  ++depth_;
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  } leave{depth_};
  uint32_t pc = function;
  for (;;) {
    pending_ = false;
    stop_reason_.clear();
    const uc_err error = unicorn().emu_start(uc_, pc, sentinel_, 0, 0);
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    if (check_halt) check_halt();
    if (!stop_reason_.empty()) fault(std::exchange(stop_reason_, {}));
    if (error == UC_ERR_INSN_INVALID) {
      const uint32_t at = reg(UC_ARM_REG_PC);
      // The undefined words around the firmware's routines and before the image.
      if (where(at) == "the firmware page" || (where(at) == "the applet's code" && at < image_.begin))
        fault("jump to " + hex(at) + " in " + where(at) + ", to no routine handed out");
      fault("undefined instruction (none of the ARMv5TE's) at " + hex(at));
    }
    if (error != UC_ERR_OK)
      fault(std::string("the ARM CPU stopped: ") + unicorn().strerror(error) + " at " +
            hex(reg(UC_ARM_REG_PC)));
    if (!pending_) break;
    const ServiceCall call = pending_call_;
    pending_ = false;
    load_frame();
    perform(call);
    pc = call.pc | (thumb() ? 1u : 0u);
  }
  if (reg(UC_ARM_REG_PC) != sentinel_)
    fault("the ARM CPU stopped at " + hex(reg(UC_ARM_REG_PC)) + " before the call returned");
  const uint32_t result = reg(UC_ARM_REG_R0);
  if (depth_ > 1) {
    for (std::size_t i = 0; i < saved.size(); ++i) set_reg(saved_registers[i], saved[i]);
    frame_ = saved_frame;
  }
  return result;
}

}  // namespace zefo::host::arm
