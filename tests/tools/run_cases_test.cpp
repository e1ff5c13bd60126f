// How run, demo and live read the phone they start: one reader, the
// command's name in each message.
#include <gtest/gtest.h>

#include <string>

#include "tools/common/errors.h"
#include "tools/usecases/run_cases.h"

namespace {

using zefo::tool::usecases::read_phone_start;

// A valid start is read into family, cpu and moment. The T form is accepted and is printed back
// with a space and :00 seconds.
TEST(PhoneStart, ReadsFamilyCpuAndMomentOrNamesTheCommandAndOption) {
  const auto start = read_phone_start("run", "el", "arm", "2026-03-05T09:30");
  EXPECT_EQ(start.family, zefo::host::Family::el);
  EXPECT_EQ(start.cpu, zefo::tool::Cpu::arm);
  EXPECT_EQ(zefo::base::to_string(start.start), "2026-03-05 09:30:00");

  struct Case {
    const char *command, *family, *cpu, *now;
    std::string message;  // its beginning
  };
  // Each bad value is reported as the command, then the option, then the quoted value. Only that
  // beginning is checked, so the reason after it may vary. Month 13 and a two-digit year are both
  // rejected.
  const Case cases[] = {
      {"run", "xyz", "host", "", "run: --family: \"xyz\" is not nsg or el"},
      {"live", "el", "z80", "", "live: --cpu: \"z80\" is not host or arm"},
      {"demo", "nsg", "host", "2026-13-01 09:00", "demo: --now: \"2026-13-01 09:00\" "},
      {"live", "nsg", "host", "26-03-01 09:00", "live: --now: \"26-03-01 09:00\" "},
  };
  for (const Case& c : cases) {
    try {
      read_phone_start(c.command, c.family, c.cpu, c.now);
      ADD_FAILURE() << c.message << ": accepted";
    } catch (const zefo::tool::UsageError& error) {
      // Only a UsageError counts here; any other exception escapes and fails the test.
      EXPECT_EQ(std::string(error.what()).substr(0, c.message.size()), c.message);
    }
  }
}

}  // namespace
