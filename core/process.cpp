#include "core/process.h"

#include "core/messages.h"
#include "core/trace.h"
#include "display/lines.h"
#include "store/chain.h"

namespace zefo {

uint32_t ELF_BEGIN;
const int32_t minus11[1] = {-11};

// The process name's body: 140 units in zero-initialised memory, so the name
// is empty until start-up formats it.
static uint16_t main_csm_name_body[140];

ProcessDescriptor main_csm_desc = {
    MyCSM_onMessage,
    maincsm_oncreate,
    {0, 0, 0, 0},
    maincsm_onclose,
    kProcessDataSize,
    1,
    minus11,
    {main_csm_name_body, WSTRING_MARKER1, WSTRING_MARKER2, 0, 139},
};

void maincsm_oncreate(void*) {}

void maincsm_onclose(void*) {
  // The timers would otherwise stay armed until the teardown runs, while the
  // head record and the line slots are already gone.
  fw_timer_stop(&mytmr);
  fw_timer_stop(&tmr_scroll);
  ZEFO_TRACE("  Onclose begin");
  FreeMsApp();
  FreeTopApp();
  fw_release(res);
  res = nullptr;
  fw_run_after_close(Killer);
}

// The teardown's last instructions must not return into the image they have
// just released, so they reach the release routine by tail calls. On the
// phone the compiler cannot be asked for them (the release routine's
// signature differs from Killer's, so a required tail call is refused), and
// at low optimisation it makes ordinary calls that return into the freed
// block; there the last steps are written as ARM instructions, the same at
// every optimisation level. They are ARM code even in a Thumb image: Thumb
// code of this CPU cannot tail-call through a register.
#if defined(__arm__)

// Everything of the teardown that may return: the timers go, then the release
// routine is fetched.
extern "C" __attribute__((used)) ReleaseRoutine zefo_kill_prepare(void) {
  fw_timer_delete(&mytmr);
  fw_timer_delete(&tmr_scroll);
  return fw_release_routine();
}

__attribute__((target("arm"), naked)) void kill_data(void*, ReleaseRoutine) {
  // Jump, with the firmware's return address still in lr.
  asm volatile("bx r1");
}

__attribute__((target("arm"), naked)) void Killer(void) {
  asm volatile(
      "push {r4, lr}\n"
      "bl zefo_kill_prepare\n"
      "mov r1, r0\n"
      "pop {r4, lr}\n"
      "ldr r0, 2f\n"
      "1: add r0, pc, r0\n"  // &ELF_BEGIN, wherever the block was loaded
      "b _ZN4zefo9kill_dataEPvPFvS0_E\n"
      "2: .word _ZN4zefo9ELF_BEGINE - (1b + 8)\n");
}

#else

__attribute__((noinline)) void kill_data(void* block, ReleaseRoutine release) {
  // A tail call: once the image block is gone, no instruction of it runs.
  return release(block);
}

void Killer(void) {
  fw_timer_delete(&mytmr);
  fw_timer_delete(&tmr_scroll);
  return kill_data(&ELF_BEGIN, fw_release_routine());
}

#endif

}  // namespace zefo
