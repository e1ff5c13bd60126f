// A store load hands each entry's decoded items back to the firmware (0x16E)
// before it copies the entry into its chain: the items of one data file can
// take most of 64 KiB, and the phone's heap need never hold them beside the
// chain's new strings. The applet is linked in, so that its calls can be
// logged.
#include <gtest/gtest.h>

#include <vector>

#include "display/lines.h"
#include "host/organizer/store.h"
#include "settings/config.h"
#include "store/chain.h"
#include "store/load_app.h"
#include "tests/support/service_log.h"
#include "tests/support/temp_phone.h"

namespace {

namespace org = zefo::host::organizer;

TEST(StoreLoadOrder, ItemsAreHandedBackBeforeTheEntryIsCopied) {
  zefo::test::TestPhone phone;
  org::OrganizerStore store(phone.dir.path(), {.sync = false});
  store.create();
  for (int hour : {9, 10}) {
    const std::vector<org::Item> items{
        org::type_code_item(org::type::meeting), org::text_item(org::tag::label, "x"),
        org::datetime_item(org::tag::start, {2026, 3, 4, hour, 0, 0}),
        org::datetime_item(org::tag::end, {2026, 3, 4, hour + 1, 0, 0}),
        org::text_item(org::tag::text, "Review")};
    store.add_items(items);
  }
  zefo::InitTopApp();
  zefo::InitMSApp();
  std::vector<uint32_t> services;
  {
    zefo::test::ServiceLog log;
    zefo::LoadApp();
    for (const auto& call : log.calls()) services.push_back(call.svc);
  }
  zefo::FreeMsApp();
  zefo::FreeTopApp();

  // Between a decode and its hand-back the applet neither creates nor
  // releases a string (a type word is written into the label it has), and
  // each entry it shows is copied into the chain after the hand-back.
  int decodes = 0;
  bool holding = false;
  std::size_t copies_after = 0;
  for (std::size_t i = 0; i < services.size(); ++i) {
    if (services[i] == 0x16D) {
      ++decodes;
      holding = true;
    } else if (services[i] == 0x16E) {
      holding = false;
      if (i + 1 < services.size() && services[i + 1] == 0x129) ++copies_after;
    } else {
      EXPECT_FALSE(holding) << "service 0x" << std::hex << services[i] << " at call " << std::dec
                            << i << " while an entry's items are held";
    }
  }
  EXPECT_EQ(decodes, 2);
  EXPECT_EQ(copies_after, 2u);
}

}  // namespace
