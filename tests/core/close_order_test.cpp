// The close handler's releases, in order: the line slots' strings (FreeMsApp)
// before the chain head's (FreeTopApp), and nothing left held. The
// applet is linked in, so that its wide-string calls can be logged.
#include <gtest/gtest.h>

#include <vector>

#include "core/process.h"
#include "core/trace.h"
#include "display/lines.h"
#include "store/chain.h"
#include "tests/support/service_log.h"
#include "tests/support/temp_phone.h"

namespace {

TEST(CloseOrder, LineSlotsGoBeforeTheChainHead) {
  zefo::test::TestPhone phone;
  zefo::res = static_cast<char*>(fw_alloc(100));
  zefo::InitTopApp();
  zefo::InitMSApp();
  ASSERT_NE(zefo::top_app, nullptr);
  std::vector<const WString*> expected;
  for (const zefo::MsLine* line : zefo::ms_app) {
    ASSERT_NE(line, nullptr);
    expected.push_back(line->text);
    expected.push_back(line->when);
  }
  expected.push_back(zefo::top_app->text);
  expected.push_back(zefo::top_app->type_label);

  std::vector<const WString*> released;
  {
    zefo::test::ServiceLog log;
    zefo::maincsm_onclose(nullptr);
    for (const auto& call : log.calls())
      if (call.svc == 0x129) released.push_back(call.string);
  }
  EXPECT_EQ(released, expected);
  EXPECT_EQ(zefo::top_app, nullptr);
  EXPECT_EQ(zefo::res, nullptr);
  // Everything the applet held is back: the trace buffer went too.
  EXPECT_EQ(phone->memory.outstanding(zefo::host::Owner::applet), 0u);
}

}  // namespace
