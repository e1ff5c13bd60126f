// When the painter may show the lines: the answer of is_show_app for each
// display mode and keypad state, called directly. The painter only asks
// whether the answer is 0; the values themselves are what the routine
// promises (1 to show, 0 not to), so the test holds them exactly. Likewise
// which slot a row shows: the tools ask the painter's own routines, and the
// promise that a row outside the slots shows none is theirs to rely on.
#include <gtest/gtest.h>

#include "display/painter.h"
#include "settings/config.h"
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

TEST(RowSlot, ShowsTheRowsSlotAndNoneOutsideTheFive) {
  struct Case {
    bool bottom;
    uint32_t shown;
    int32_t skip;
    int32_t row;
    int32_t rows, slot;
  };
  for (const Case c : {Case{false, 5, 0, 0, 5, 0}, Case{false, 5, 0, 4, 5, 4},
                       Case{false, 5, 0, 5, 5, -1}, Case{false, 3, 1, 1, 2, 1},
                       Case{true, 3, 1, 1, 2, 2}, Case{true, 5, 2, 2, 3, 4},
                       Case{true, 5, 2, 3, 3, -1}, Case{true, 5, -1, 0, 6, -1},
                       Case{false, 9, 0, -1, 5, -1}, Case{false, 2, 3, 0, -1, 0}}) {
    zefo::ConfigBlock config{};
    config.ENA_BOTTOM_ALLIGN = c.bottom ? 1 : 0;
    config.MAX_APP_SHOWED = c.shown;
    SCOPED_TRACE(testing::Message() << (c.bottom ? "bottom" : "top") << " shown " << c.shown
                                    << " skip " << c.skip << " row " << c.row);
    EXPECT_EQ(zefo::painted_rows(config, c.skip), c.rows);
    EXPECT_EQ(zefo::row_slot(config, c.skip, c.row), c.slot);
  }
}

}  // namespace
