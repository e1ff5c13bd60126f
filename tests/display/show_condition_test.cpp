// When the painter may show the lines: the answer of is_show_app for each
// display mode and keypad state, called directly. The painter only asks
// whether the answer is 0; the values themselves are what the routine
// promises (1 to show, 0 not to), so the test holds them exactly.
#include <gtest/gtest.h>

#include "display/painter.h"
#include "tests/support/temp_phone.h"

namespace {

TEST(ShowCondition, AnswersOneToShowAndZeroNotTo) {
  zefo::test::TestPhone phone;
  struct Case {
    int32_t mode;
    bool locked;
    int32_t answer;
  };
  for (const Case c : {Case{0, true, 1}, Case{0, false, 0}, Case{1, true, 0}, Case{1, false, 1},
                       Case{2, true, 1}, Case{2, false, 1}, Case{3, true, 1}, Case{-1, false, 1}}) {
    phone->display.set_keypad_locked(c.locked);
    EXPECT_EQ(zefo::is_show_app(c.mode), c.answer) << "mode " << c.mode << " locked " << c.locked;
  }
}

}  // namespace
