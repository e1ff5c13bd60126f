// The entry point the applet loader calls once. Kept alone in its file so that
// unit tests can link the rest of the applet.
#include "core/messages.h"
#include "core/process.h"
#include "core/trace.h"
#include "display/lines.h"
#include "settings/config.h"
#include "store/chain.h"
#include "store/load_app.h"

using namespace zefo;

// C linkage: a freestanding compiler treats main as an ordinary function.
extern "C" __attribute__((visibility("default"))) int main() {
  max_alloc = 0;
  res = static_cast<char*>(fw_alloc(100));
  gauge_created(res);
  InitTopApp();
  InitConfig();
  InitMSApp();
  // The first store load happens before the process exists, so the lines are
  // ready for its first message.
  LoadApp();

  fw_ws_format(&main_csm_desc.name, "Zefo");

  fw_sched_lock();
  QueueRecord* queue = fw_root()->queue;
  const uintptr_t saved_current = queue->current;
  queue->current = queue->first;
  char private_data[kProcessDataSize];  // scratch; the firmware keeps its own copy
  fw_create_process(&main_csm_desc, private_data, 0);
  queue->current = saved_current;
  fw_sched_unlock();

  if (CONFIG_C.RCNFQ_PERIOD != 0) fw_timer_start(&mytmr, reload_period_ticks(), TimerReloadProc);
  fw_timer_start(&tmr_scroll, kFirstScrollTicks, scroll_timer_proc);
  return 0;
}
