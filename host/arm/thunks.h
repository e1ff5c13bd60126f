// Host function pointers that run guest code: the host firmware keeps plain C
// function pointers for handlers, timers and routines, so each guest function
// it must call gets a slot whose thunk calls it through its bridge.
#pragma once

#include <cstdint>

#include "firmware/records.h"

namespace zefo::host::arm {

class Bridge;

TimerCallback void_thunk(Bridge& bridge, uint32_t function);
ProcessHook pointer_thunk(Bridge& bridge, uint32_t function);
MessageHandler message_thunk(Bridge& bridge, uint32_t function);
// The bridge's slots go: a thunk called later reports a callback into an
// applet that is gone.
void forget_thunks(const Bridge& bridge);

}  // namespace zefo::host::arm
