// How a command that runs the phone (run, demo, live) starts it: the
// firmware family, the CPU and the start moment, each read once with one set
// of messages.
#pragma once

#include <string>
#include <string_view>

#include "base/date_time.h"
#include "host/phone/family.h"
#include "tools/session/applet_runner.h"

namespace zefo::tool::usecases {

struct PhoneStart {
  host::Family family = host::Family::nsg;
  Cpu cpu = Cpu::host;
  base::DateTime start{};
};

// UsageError "COMMAND: --family: "X" is not nsg or el", "COMMAND: --cpu: "X"
// is not host or arm", or "COMMAND: --now: "X" PROBLEM". An empty `now` is
// this computer's clock.
PhoneStart read_phone_start(std::string_view command, const std::string& family,
                            const std::string& cpu, const std::string& now);

}  // namespace zefo::tool::usecases
