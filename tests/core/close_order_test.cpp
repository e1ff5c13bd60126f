// The close handler's releases, in order: each line slot's two strings and
// the slot (FreeMsApp), then the chain head's two strings and the head
// (FreeTopApp), the trace buffer last. The applet is linked in, so that its
// release calls can be logged.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/process.h"
#include "core/trace.h"
#include "display/lines.h"
#include "store/chain.h"
#include "tests/support/service_log.h"
#include "tests/support/temp_phone.h"

namespace {

using Release = std::pair<uint32_t, const void*>;  // service and what it released

TEST(CloseOrder, LineSlotsThenTheChainHeadThenTheTraceBuffer) {
  zefo::test::TestPhone phone;
  zefo::res = static_cast<char*>(fw_alloc(100));
  zefo::InitTopApp();
  zefo::InitMSApp();
  ASSERT_NE(zefo::top_app, nullptr);
  std::vector<Release> expected;
  for (const zefo::MsLine* line : zefo::ms_app) {
    ASSERT_NE(line, nullptr);
    expected.insert(expected.end(), {{0x129, line->text}, {0x129, line->when}, {0x15, line}});
  }
  expected.insert(expected.end(), {{0x129, zefo::top_app->text},
                                   {0x129, zefo::top_app->type_label},
                                   {0x15, zefo::top_app},
                                   {0x15, zefo::res}});

  std::vector<Release> released;
  {
    zefo::test::ServiceLog log;
    zefo::maincsm_onclose(nullptr);
    for (const auto& call : log.calls()) {
      if (call.svc == 0x129) released.emplace_back(call.svc, call.string);
      if (call.svc == 0x15) released.emplace_back(call.svc, call.block);
    }
  }
  EXPECT_EQ(released, expected);
  EXPECT_EQ(zefo::top_app, nullptr);
  EXPECT_EQ(zefo::res, nullptr);
  EXPECT_EQ(phone->memory.outstanding(zefo::host::Owner::applet), 0u);
}

}  // namespace
