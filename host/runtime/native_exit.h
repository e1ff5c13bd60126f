// The host image's code is left by a jump, never by unwinding through its
// frames: a crash in the applet's own code (SIGSEGV, SIGBUS, SIGILL, SIGFPE
// with the program counter in the image, or a call from the image's code to
// memory that holds no code, named by the call's return address) or the
// watchdog's stop lands at the outermost entry into the applet, which reports
// it and calls the applet no more. Nothing of the host is half done there: between the entry and
// the applet's code lie only the phone's own call frames and, for a callback, the service that made
// it, whose bookkeeping the entry puts right. The applet's unwind tables are never needed.
#pragma once

#include <cstdint>
#include <string>

#include "host/phone/function_ref.h"

namespace zefo::host::native_exit {

struct Stop {
  int signal = 0;         // the crash's signal; 0 for the watchdog
  uintptr_t pc = 0;       // where the applet's code was
  uintptr_t address = 0;  // the address a memory fault touched
};

// Native applet code lies here (the loaded image); nowhere when both are 0.
void set_code_range(const void* begin, const void* end);

// Runs `body` with the crash handlers in place; false, with `stop` filled,
// when the applet's code was left by a crash or the watchdog.
bool run(FunctionRef<void()> body, Stop& stop);

// From a signal handler on the phone's thread, given the handler's context:
// when the interrupted program counter lies in the applet's code and an entry
// is running, jumps to the entry with `stop` (its `pc` filled in here); false
// otherwise, and the handler goes on.
bool leave_if_in_code(void* context, Stop stop);

// "SIGSEGV (a read or write at 0x10)": the signal in words.
std::string describe(const Stop& stop);

}  // namespace zefo::host::native_exit
