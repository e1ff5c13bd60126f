// A phone with the head record and an emptied chain, as a store load has them
// before its first offer, for unit tests that link the applet statically.
// The applet's globals live as long as the test program, so the fixture puts
// the settings block back and checks that nothing is left behind.
#pragma once

#include <gtest/gtest.h>

#include "core/trace.h"
#include "settings/config.h"
#include "store/chain.h"
#include "tests/support/temp_phone.h"

namespace zefo::test {

// The settings block as the program started with it: the defaults.
inline const ConfigBlock kLoadedBlock = CONFIG_C;

class ChainFixture : public testing::Test {
 protected:
  explicit ChainFixture(base::DateTime now) : phone_(host::Family::nsg, now) {}
  void SetUp() override {
    CONFIG_C = kLoadedBlock;
    max_alloc = 0;
    InitTopApp();
    InitShowedApp();
    ClearApp();
  }
  void TearDown() override {
    FreeShowedAPP();
    FreeTopApp();
    CONFIG_C = kLoadedBlock;
    successed_config_filename = "";
    // After an injected allocation failure the gauge says nothing useful.
    if (check_gauge_) {
      EXPECT_EQ(max_alloc, 0);
    }
    EXPECT_EQ(phone_->memory.outstanding(host::Owner::applet), 0u);
    EXPECT_TRUE(phone_->memory.reports().empty()) << phone_->memory.reports().front();
    EXPECT_TRUE(phone_->faults.empty()) << phone_->faults.front();
  }

  TestPhone phone_;
  bool check_gauge_ = true;
};

}  // namespace zefo::test
