#include "host/runtime/native_exit.h"

#include <setjmp.h>
#include <signal.h>
#include <ucontext.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace zefo::host::native_exit {

namespace {

// One phone runs at a time, on one thread: the landing and the code range are
// process-wide, where a signal handler finds them.
std::atomic<uintptr_t> code_begin{0};
std::atomic<uintptr_t> code_end{0};
sigjmp_buf* landing = nullptr;
Stop last_stop;

constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
struct sigaction previous_actions[std::size(crash_signals)];

uintptr_t interrupted_pc(void* context) {
#if defined(__x86_64__)
  return static_cast<uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.pc);
#else
  (void)context;
  return 0;
#endif
}

bool in_code(uintptr_t pc) {
  return pc != 0 && pc >= code_begin.load(std::memory_order_relaxed) &&
         pc < code_end.load(std::memory_order_relaxed);
}

// A call from the applet's code to an address that holds no code (its data,
// its heap, its stack: none is executable) faults at the fetch, with the
// program counter there and the return address on top of the stack.
uintptr_t caller_of_wild_call(int signal, const siginfo_t* info, void* context) {
#if defined(__x86_64__)
  if (signal != SIGSEGV || info == nullptr) return 0;
  const auto* registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
  const auto pc = static_cast<uintptr_t>(registers[REG_RIP]);
  if (reinterpret_cast<uintptr_t>(info->si_addr) != pc || landing == nullptr) return 0;
  const auto* top = reinterpret_cast<const uintptr_t*>(registers[REG_RSP]);
  return in_code(*top) ? *top : 0;
#else
  (void)signal, (void)info, (void)context;
  return 0;
#endif
}

void on_crash(int signal, siginfo_t* info, void* context) {
  if (leave_if_in_code(context, Stop{signal, 0,
                                     reinterpret_cast<uintptr_t>(info != nullptr ? info->si_addr
                                                                                 : nullptr)}))
    return;  // not reached
  if (const uintptr_t caller = caller_of_wild_call(signal, info, context); caller != 0) {
    last_stop = Stop{signal, caller, reinterpret_cast<uintptr_t>(info->si_addr)};
    siglongjmp(*landing, 1);
  }
  // Not the applet's crash: whoever handled it before (a sanitizer, a test
  // framework), or the default action once the fault repeats.
  for (std::size_t i = 0; i < std::size(crash_signals); ++i) {
    if (crash_signals[i] != signal) continue;
    const struct sigaction& before = previous_actions[i];
    if ((before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction != nullptr) {
      before.sa_sigaction(signal, info, context);
      return;
    }
    if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN &&
        before.sa_handler != nullptr) {
      before.sa_handler(signal);
      return;
    }
  }
  ::signal(signal, SIG_DFL);
}

void install_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    // On an alternate stack (see run), so that a run-away recursion in the
    // applet still lands.
    for (std::size_t i = 0; i < std::size(crash_signals); ++i) {
      struct sigaction action {};
      action.sa_sigaction = &on_crash;
      action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
      sigemptyset(&action.sa_mask);
      sigaction(crash_signals[i], &action, &previous_actions[i]);
    }
  });
}

}  // namespace

void set_code_range(const void* begin, const void* end) {
  code_begin.store(reinterpret_cast<uintptr_t>(begin));
  code_end.store(reinterpret_cast<uintptr_t>(end));
  if (begin != nullptr) install_handlers();
}

bool run(FunctionRef<void()> body, Stop& stop) {
  // Each thread that runs a phone gets the alternate stack once.
  thread_local bool alternate_stack = [] {
    // A stack already set up for this thread (the address sanitizer gives
    // every thread one and unmaps whatever is installed when the thread ends)
    // is kept: replacing it would have the sanitizer unmap ours.
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 &&
        (current.ss_flags & SS_DISABLE) == 0 && current.ss_size >= 32 * 1024)
      return true;
    // Aligned: the address sanitizer unpoisons this stack at every longjmp
    // (the emulator's too) and insists on its granularity.
    alignas(64) static thread_local char stack_bytes[64 * 1024];
    stack_t stack{};
    stack.ss_sp = stack_bytes;
    stack.ss_size = sizeof stack_bytes;
    return sigaltstack(&stack, nullptr) == 0;
  }();
  (void)alternate_stack;
  sigjmp_buf here;
  sigjmp_buf* const outer = landing;
  landing = &here;
  // The mask is not saved (a system call an entry): the handlers never block
  // their signal, so the mask is the same at the landing.
  if (sigsetjmp(here, 0) != 0) {
    landing = outer;
    stop = last_stop;
    return false;
  }
  try {
    body();
  } catch (...) {
    landing = outer;
    throw;
  }
  landing = outer;
  return true;
}

bool leave_if_in_code(void* context, Stop stop) {
  stop.pc = interrupted_pc(context);
  if (!in_code(stop.pc) || landing == nullptr) return false;
  last_stop = stop;
  siglongjmp(*landing, 1);
}

std::string describe(const Stop& stop) {
  const char* name = stop.signal == SIGSEGV  ? "SIGSEGV"
                     : stop.signal == SIGBUS ? "SIGBUS"
                     : stop.signal == SIGILL ? "SIGILL"
                     : stop.signal == SIGFPE ? "SIGFPE"
                                             : "a signal";
  char address[32];
  std::snprintf(address, sizeof address, "%#lx", static_cast<unsigned long>(stop.address));
  if (stop.signal == SIGSEGV || stop.signal == SIGBUS)
    return std::string(name) + " (a memory access at " + address + ")";
  if (stop.signal == SIGFPE) return std::string(name) + " (an arithmetic fault, such as a division by zero)";
  return name;
}

}  // namespace zefo::host::native_exit
