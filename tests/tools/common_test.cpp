// The command line's shared pieces that an end-to-end run cannot reach: the
// progress line (only on a terminal).
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/temp_phone.h"
#include "tests/tools/run_zefo.h"
#include "tools/common/progress.h"

namespace {

using zefo::tool::Progress;
using namespace std::chrono_literals;

TEST(Progress, ShownOnlyWhenAskedAndAfterTheDelayThenCleared) {
  struct Case {
    bool shown;
    std::chrono::milliseconds delay;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {true, 0ms, "\rrunning: 50% (day 1 of 2)\r                         \r"},
      {false, 0ms, ""},
      {true, 3600s, ""},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    {
      Progress progress("running", out, c.shown, c.delay);
      progress.update(1, 2, "day 1 of 2");
    }  // finishing clears the line
    EXPECT_EQ(out.str(), c.expected) << c.shown << " " << c.delay.count();
  }
}

TEST(Progress, LastUpdateIsDrawnAndShorterLinesCoverLongerOnes) {
  std::ostringstream out;
  Progress progress("x", out, true, 0ms);
  progress.update(1, 3, "a long note");
  progress.update(3, 3);  // the end is drawn even within the redraw interval
  EXPECT_EQ(out.str(), "\rx: 33% (a long note)\rx: 100%             ");
  progress.finish();
  EXPECT_EQ(out.str().substr(out.str().size() - 9), "\r       \r");
}

}  // namespace
