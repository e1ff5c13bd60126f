// The one way into the firmware: every service, whichever CPU the applet runs
// on and whichever file implements it, starts with service_gate(). The gate
// refuses a call made after the applet handed its image back (no code of it
// may run then) with a fault that names the service. The checks of what a
// service is handed (ranges, texts, records, wide strings, callbacks) are the
// gate's too: runtime/bounds.h, the same on both CPUs, since the ARM bridge
// only translates addresses and hands anything it cannot translate on to them.
#pragma once

#include <cstdint>

#include "host/phone/phone.h"

namespace zefo::host {

[[gnu::cold, gnu::noinline]] void refuse_after_release(Phone& phone, uint32_t svc,
                                                       const char* service);

// The phone the service works on, or nullptr when the call is refused (the
// service then returns at once with 0).
inline Phone* service_gate(uint32_t svc, const char* service) {
  Phone& phone = Phone::current();
  if (phone.image_released()) [[unlikely]] {
    refuse_after_release(phone, svc, service);
    return nullptr;
  }
  return &phone;
}

}  // namespace zefo::host
