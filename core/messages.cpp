/*
 * Handles the applet's messages and runs its two self-rearming timers. The settings editor's
 * reconfigure message naming the config file reloads settings and store and restarts the reload
 * timer. Any message then repaints the idle screen when painting is on. The reload timer reloads
 * the store every RCNFQ_PERIOD minutes, and the scroll timer steps scroll_pos for the painter.
 */
#include "core/messages.h"

#include "display/lines.h"
#include "display/painter.h"
#include "firmware/display.h"
#include "settings/config.h"
#include "store/load_app.h"

namespace zefo {

TimerRecord mytmr;
TimerRecord tmr_scroll;
uint32_t scroll_pos;

int32_t reload_period_ticks(void) {
  constexpr uint32_t kLongest = 0x7FFFFFFFu / kTicksPerMinute;
  // Example: 99 minutes gives 1,283,040 ticks; anything from 165,700 minutes up gives
  // 2,147,472,000.
  const uint32_t minutes = CONFIG_C.RCNFQ_PERIOD < kLongest ? CONFIG_C.RCNFQ_PERIOD : kLongest;
  return static_cast<int32_t>(minutes * kTicksPerMinute);
}

static void arm_reload_timer() {
  if (CONFIG_C.RCNFQ_PERIOD != 0) fw_timer_start(&mytmr, reload_period_ticks(), TimerReloadProc);
}

int MyCSM_onMessage(void*, const MessageRecord* message) {
  const char* path = static_cast<const char*>(message->data);
  if (message->code == MSG_RECONFIGURE && path != nullptr &&
      stricmp(successed_config_filename, path) == 0) {
    // Stopped first, so that it restarts below with the period InitConfig has just read.
    if (fw_timer_armed(&mytmr)) fw_timer_stop(&mytmr);
    InitConfig();
    LoadApp();
    arm_reload_timer();
    fw_message_box(1, "Zefo config updated!");
  }
  ProcessRecord* idle = fw_find_process(fw_root()->idle_process_id);
  if (idle != nullptr && painting_on(CONFIG_C) != 0) RedrawScreen(idle);
  return 1;
}

void TimerReloadProc(void) {
  // The period runs from the end of one load to the start of the next.
  LoadApp();
  arm_reload_timer();
}

void scroll_timer_proc(void) {
  const int32_t length = text_length;
  // Returning without re-arming stops scrolling while no shown line has been measured.
  if (length == 0) return;
  const uint32_t old = scroll_pos;
  const uint32_t width = static_cast<uint32_t>(fw_screen_width());
  // How far the widest line reaches past the right edge, in 32-bit
  // wrap-around arithmetic.
  const uint32_t limit = static_cast<uint32_t>(text_length) - width +
                         static_cast<uint32_t>(CONFIG_C.TXT_X) +
                         static_cast<uint32_t>(time_length) + CONFIG_C.TXT_DATE_SPC;
  int32_t delay;
  // With text_length 200, a 132-pixel screen, TXT_X 0, time_length 40 and TXT_DATE_SPC 2, the
  // limit is 110: the offset steps every 135 ticks up to 110, then returns to 0 after a 1080-tick
  // pause.
  if (old < limit) {
    ++scroll_pos;
    delay = scroll_pos == static_cast<uint32_t>(length) ? kScrollPauseTicks : kScrollStepTicks;
  } else {
    scroll_pos = 0;
    delay = kScrollPauseTicks;
  }
  fw_timer_start(&tmr_scroll, delay, scroll_timer_proc);
}

}  // namespace zefo
