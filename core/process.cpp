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
// phone they are ARM code even when the rest is Thumb: Thumb code of this
// CPU cannot tail-call through a register and would come back.
#if defined(__arm__)
#define ZEFO_TAIL_CALLS __attribute__((target("arm")))
#else
#define ZEFO_TAIL_CALLS
#endif

ZEFO_TAIL_CALLS __attribute__((noinline)) void kill_data(void* block, ReleaseRoutine release) {
  // A tail call: once the image block is gone, no instruction of it runs.
  return release(block);
}

ZEFO_TAIL_CALLS void Killer(void) {
  fw_timer_delete(&mytmr);
  fw_timer_delete(&tmr_scroll);
  return kill_data(&ELF_BEGIN, fw_release_routine());
}

}  // namespace zefo
