// The screen lines: the five slots rebuilt from the showed chain, their
// time-or-date texts and statuses, the slot order, the column widths and the
// count of rows left out.
#include "display/lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/utf.h"
#include "core/trace.h"
#include "firmware/display.h"
#include "host/runtime/wide_string.h"
#include "settings/config.h"
#include "store/chain.h"
#include "tests/support/chain_fixture.h"
#include "tests/support/line_status.h"
#include "tests/support/settings_image.h"
#include "tests/support/temp_phone.h"

namespace {

using zefo::AppRecord;
using zefo::base::DateTime;
using zefo::host::Owner;
using zefo::test::TestPhone;
namespace setting = zefo::test::setting;
namespace line = zefo::test::line;

using zefo::test::kLoadedBlock;

// A calendar minute with no seconds field, laid out year first so each member maps onto one start
// or end field of AppRecord when place copies it in.
struct Moment {
  int32_t year, month, day, hour, minute;
};

// Takes the day first and lets month and year default to March 2026, the month of the fixture's
// default clock. For example, at(5, 9, 0, 12) is 5 December 2026 09:00, returned in year-first
// order.
constexpr Moment at(int32_t day, int32_t hour, int32_t minute, int32_t month = 3,
                    int32_t year = 2026) {
  return {year, month, day, hour, minute};
}

// Turns a firmware wide string into UTF-8 so that EXPECT_EQ can compare slot texts with plain
// string literals.
std::string text_of(const WString* string) {
  return zefo::base::utf16_to_utf8(zefo::host::wide_view(string));
}

// The capacity is at least 80 UTF-16 units, or the text's length when that is longer, so a
// 200-character text gets capacity 200. The caller owns the result and must hand it to
// fw_ws_release.
WString* wide(const std::string& text) {
  const auto utf16 = zefo::base::utf8_to_utf16(text);
  WString* string = fw_ws_create(std::max<int32_t>(80, static_cast<int32_t>(utf16.size())));
  zefo::host::wide_assign(string, utf16);
  return string;
}

// What fw_text_width gives for a text in the settings' font, plus one.
int32_t measured(const std::string& text) {
  // The string from wide is only needed to measure it, so it is released straight after the
  // measurement.
  WString* string = wide(text);
  // The font is read from CONFIG_C at each call, so a test that loads other settings measures in
  // the loaded font. The extra 1 matches what get_string_width returns, as EmptyTextMeasuresOne
  // shows.
  const int32_t width = fw_text_width(string, static_cast<int32_t>(zefo::CONFIG_C.TXT_FONT)) + 1;
  fw_ws_release(string);
  return width;
}

// An aggregate, so tests can write {"Meeting", start, end} and leave the type word empty.
struct Appointment {
  std::string text;
  Moment start;
  Moment end;
  std::string type = "";
};

// A phone, the head record, an emptied chain and the five slots, as a store
// load has them when it comes to build the lines.
class LinesTest : public zefo::test::ChainFixture {
 protected:
  // The moment is passed to ChainFixture as the phone's clock. The default is 3 March 2026 10:15,
  // which the table's kQuarterPastTen repeats.
  explicit LinesTest(DateTime now = {2026, 3, 3, 10, 15, 0}) : ChainFixture(now) {}
  // ChainFixture::SetUp runs before InitMSApp, and TearDown undoes the two in reverse order,
  // freeing the slots before the fixture tears down.
  void SetUp() override {
    ChainFixture::SetUp();
    zefo::InitMSApp();
  }
  void TearDown() override {
    zefo::FreeMsApp();
    ChainFixture::TearDown();
  }

  // Puts an appointment at a chain position, as an accepted offer leaves it.
  void place(int32_t position, const Appointment& a) {
    // The source is value-initialised, so any field not set here, such as seconds, is zero. The
    // test releases its two strings right after AppCopy and keeps no pointer to them.
    AppRecord source{};
    source.text = wide(a.text);
    source.type_label = wide(a.type);
    source.start_year = a.start.year;
    source.start_month = a.start.month;
    source.start_day = a.start.day;
    source.start_hour = a.start.hour;
    source.start_minute = a.start.minute;
    source.end_year = a.end.year;
    source.end_month = a.end.month;
    source.end_day = a.end.day;
    source.end_hour = a.end.hour;
    source.end_minute = a.end.minute;
    // The result is null for a position the chain lacks, as in MissingChainRecordsReadAsEmpty.
    // ASSERT_NE ends only this helper, not the calling test.
    AppRecord* destination = zefo::chain_record(position);
    ASSERT_NE(destination, nullptr);
    zefo::AppCopy(destination, &source);
    fw_ws_release(source.text);
    fw_ws_release(source.type_label);
  }

  // These helpers index by slot, not by chain position. Which position lands in which slot is
  // decided by ReversCount.
  static std::string text(int32_t slot) { return text_of(zefo::ms_app[slot]->text); }
  static std::string when(int32_t slot) { return text_of(zefo::ms_app[slot]->when); }
  static int32_t status(int32_t slot) { return zefo::ms_app[slot]->status; }
};

// ---------------------------------------------------------------------------
// One appointment: its time-or-date text and status

struct LineCase {
  const char* name;
  DateTime now;
  // The remote horizon in days. The table's NoHorizonNeverRemote shows that 0 turns the horizon
  // off.
  uint32_t max_day_before;
  // Written to ENA_SHOW_CUR_APP. While it is on, an appointment in progress shows its end time and
  // the now status.
  uint32_t show_current;
  Moment start;
  Moment end;
  // The expected time-or-date text: hour:minute with an unpadded hour and a two-digit minute for
  // today, day/month for any other day.
  const char* when;
  int32_t status;
};

// Lets gtest print a failing parameter by its name instead of its raw bytes.
void PrintTo(const LineCase& c, std::ostream* out) {
  *out << c.name;
}

class LineOfOneAppointment : public LinesTest, public testing::WithParamInterface<LineCase> {
 protected:
  // GetParam is already usable in the constructor, so each case sets the fixture's clock before
  // SetUp builds the chain.
  LineOfOneAppointment() : LinesTest(GetParam().now) {}
};

TEST_P(LineOfOneAppointment, ShowsItsTimeOrDateAndStatus) {
  const LineCase& c = GetParam();
  zefo::CONFIG_C.MAX_DAY_BEFORE = c.max_day_before;
  zefo::CONFIG_C.ENA_SHOW_CUR_APP = c.show_current;
  // Only chain position 0 is filled, and the test expects it in slot 0.
  place(0, {"Meeting", c.start, c.end});
  zefo::PrepareRedrawMS();
  EXPECT_EQ(when(0), c.when);
  EXPECT_EQ(status(0), c.status);
  EXPECT_EQ(text(0), "Meeting");
}

// Table notes: now at 10:15 with a 2-day horizon puts 5 March 10:15 exactly at the horizon, so it
// is remote, while 10:14 is still other_day. An appointment starting at the current minute has not
// begun, but one at its end minute is still now. From 28 February 2024, two days reach 1 March
// because of the leap day.
const DateTime kMorning{2026, 3, 3, 8, 0, 0};
// Inside the hour 10:00 to 11:30 when current ones are shown, the line reads "11:30" with now;
// with them off it reads "10:00" with today.
const DateTime kQuarterPastTen{2026, 3, 3, 10, 15, 0};

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, LineOfOneAppointment,
    testing::Values(
        LineCase{"TodayShortMinute", kMorning, 0, 0, at(3, 9, 5), at(3, 10, 0), "9:05",
                 line::today},
        LineCase{"TodayAfternoon", kMorning, 0, 0, at(3, 14, 30), at(3, 15, 0), "14:30",
                 line::today},
        LineCase{"TodayLastPaddedMinute", kMorning, 0, 0, at(3, 14, 9), at(3, 15, 0), "14:09",
                 line::today},
        LineCase{"TodayFirstUnpaddedMinute", kMorning, 0, 0, at(3, 14, 10), at(3, 15, 0),
                 "14:10", line::today},
        LineCase{"TodayMidnight", {2026, 3, 3, 0, 0, 0}, 0, 0, at(3, 0, 0), at(3, 1, 0), "0:00",
                 line::today},
        LineCase{"OtherDayIsDayThenMonth", kMorning, 0, 0, at(5, 9, 0, 12), at(5, 10, 0, 12),
                 "5/12", line::other_day},
        LineCase{"OtherDayInAnotherYear", kMorning, 0, 0, at(5, 9, 0, 12, 2027),
                 at(5, 10, 0, 12, 2027), "5/12", line::other_day},
        LineCase{"SameDayOfAnotherYearIsAnotherDay", kMorning, 0, 0, at(3, 9, 0, 3, 2027),
                 at(3, 10, 0, 3, 2027), "3/3", line::other_day},
        LineCase{"InProgressAtItsStartMinuteHasNotStarted", {2026, 3, 3, 10, 0, 0}, 0, 1,
                 at(3, 10, 0), at(3, 11, 30), "10:00", line::today},
        LineCase{"InProgressShowsItsEnd", kQuarterPastTen, 0, 1, at(3, 10, 0), at(3, 11, 30),
                 "11:30", line::now},
        LineCase{"InProgressInItsEndMinute", {2026, 3, 3, 11, 30, 0}, 0, 1, at(3, 10, 0),
                 at(3, 11, 30), "11:30", line::now},
        LineCase{"InProgressShowsItsStartWhenCurrentAreOff", kQuarterPastTen, 0, 0, at(3, 10, 0),
                 at(3, 11, 30), "10:00", line::today},
        LineCase{"SinceYesterdayShowsTodaysEnd", kMorning, 0, 1, at(2, 20, 0), at(3, 9, 5), "9:05",
                 line::now},
        LineCase{"InProgressUntilAnotherDayShowsItsEndTime", kQuarterPastTen, 0, 1, at(3, 9, 0),
                 at(5, 18, 0), "18:00", line::now},
        LineCase{"AtTheHorizonIsRemote", kQuarterPastTen, 2, 0, at(5, 10, 15), at(5, 11, 0),
                 "5/3", line::remote},
        LineCase{"AMinuteBeforeTheHorizonIsNot", kQuarterPastTen, 2, 0, at(5, 10, 14),
                 at(5, 11, 0), "5/3", line::other_day},
        LineCase{"NoHorizonNeverRemote", kQuarterPastTen, 0, 0, at(5, 10, 15, 3, 2030),
                 at(5, 11, 0, 3, 2030), "5/3", line::other_day},
        LineCase{"TodayInsideAOneDayHorizon", kQuarterPastTen, 1, 0, at(3, 23, 59), at(4, 0, 30),
                 "23:59", line::today},
        LineCase{"HorizonStepsOverTheLeapDay", {2024, 2, 28, 10, 15, 0}, 2, 0,
                 at(1, 10, 15, 3, 2024), at(1, 11, 0, 3, 2024), "1/3", line::remote},
        LineCase{"LeapDayInsideTheHorizon", {2024, 2, 28, 10, 15, 0}, 2, 0,
                 at(29, 23, 0, 2, 2024), at(29, 23, 30, 2, 2024), "29/2",
                 line::other_day},
        LineCase{"HorizonOverTheYearEnd", {2026, 12, 31, 10, 15, 0}, 1, 0,
                 at(1, 10, 15, 1, 2027), at(1, 11, 0, 1, 2027), "1/1", line::remote}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---------------------------------------------------------------------------
// How many of the shown rows stay empty

struct CountCase {
  const char* name;
  // Written to MAX_APP_SHOWED, the number of rows shown.
  uint32_t shown;
  uint32_t show_remote;
  uint32_t max_day_before;
  std::vector<Moment> starts;  // chain positions 0, 1, ...
  // The expected skip_empty_app: the shown rows left without a counted appointment. For example,
  // OneOfThree gives 3 - 1 = 2, and FiveOfThree gives 0 rather than a negative count.
  int32_t skip;
};

void PrintTo(const CountCase& c, std::ostream* out) {
  *out << c.name;
}

class RowsLeftOut : public LinesTest, public testing::WithParamInterface<CountCase> {};

TEST_P(RowsLeftOut, AreTheShownRowsBeyondTheCountedAppointments) {
  const CountCase& c = GetParam();
  zefo::CONFIG_C.MAX_APP_SHOWED = c.shown;
  zefo::CONFIG_C.ENA_SHOW_RMT_APP = c.show_remote;
  zefo::CONFIG_C.MAX_DAY_BEFORE = c.max_day_before;
  // Each appointment lasts one hour. The starts are between 9 and 12 o'clock, so hour + 1 never
  // leaves the day.
  for (std::size_t i = 0; i < c.starts.size(); ++i) {
    Moment end = c.starts[i];
    end.hour += 1;
    place(static_cast<int32_t>(i), {"App " + std::to_string(i), c.starts[i], end});
  }
  // A value no case expects, so a handler that skipped writing skip_empty_app would fail even the
  // cases that expect 0.
  zefo::skip_empty_app = 77;
  zefo::PrepareRedrawMS();
  EXPECT_EQ(zefo::skip_empty_app, c.skip);
}

// The kToday moments fall on the clock's own day. The kLater moments, 10 to 12 March, lie beyond a
// one-day horizon, so they are remote when MAX_DAY_BEFORE is 1: with 5 shown, two today and two
// hidden remote ones leave 3 rows empty.
const Moment kToday1 = at(3, 11, 0), kToday2 = at(3, 12, 0);
const Moment kLater1 = at(10, 9, 0), kLater2 = at(11, 9, 0), kLater3 = at(12, 9, 0);

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, RowsLeftOut,
    testing::Values(
        CountCase{"NoneOfThree", 3, 0, 0, {}, 3},
        CountCase{"OneOfThree", 3, 0, 0, {kToday1}, 2},
        CountCase{"ThreeOfThree", 3, 0, 0, {kToday1, kToday2, kLater1}, 0},
        CountCase{"FiveOfThree", 3, 0, 0, {kToday1, kToday2, kLater1, kLater2, kLater3}, 0},
        CountCase{"NoneOfNone", 0, 0, 0, {}, 0},
        CountCase{"TwoOfNone", 0, 0, 0, {kToday1, kToday2}, 0},
        CountCase{"HiddenRemoteAreNotCounted", 5, 0, 1, {kToday1, kToday2, kLater1, kLater2}, 3},
        CountCase{"AllRemoteHiddenCountOne", 5, 0, 1, {kLater1, kLater2, kLater3}, 4},
        CountCase{"ShownRemoteAreCounted", 5, 1, 1, {kToday1, kToday2, kLater1, kLater2}, 1},
        CountCase{"NoHorizonCountsAll", 5, 0, 0, {kToday1, kToday2, kLater1, kLater2}, 1}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---------------------------------------------------------------------------
// Slot of each chain position

struct Sorting {
  uint32_t bottom;
  uint32_t shown;
};

void PrintTo(const Sorting& sorting, std::ostream* out) {
  *out << (sorting.bottom ? "bottom" : "top") << " sorting, " << sorting.shown << " shown";
}

// Needs no phone or chain, because ReversCount reads only CONFIG_C. TearDown restores the global
// block that the test changes.
class SlotOrder : public testing::TestWithParam<Sorting> {
 protected:
  void TearDown() override { zefo::CONFIG_C = kLoadedBlock; }
};

TEST_P(SlotOrder, MapsPositionsOneToOneAndShownPositionsOntoShownSlots) {
  zefo::CONFIG_C.ENA_BOTTOM_ALLIGN = GetParam().bottom;
  zefo::CONFIG_C.MAX_APP_SHOWED = GetParam().shown;
  // Only five slots exist, so 200 shown rows behave like 5.
  const int32_t shown = static_cast<int32_t>(std::min<uint32_t>(GetParam().shown, 5));
  std::set<int32_t> slots;
  for (int32_t i = 0; i < 5; ++i) {
    const int32_t s = zefo::ReversCount(i);
    ASSERT_GE(s, 0) << i;
    ASSERT_LT(s, 5) << i;
    slots.insert(s);
    if (i < shown) {
      // The earliest stands first in top sorting, last of the shown in bottom sorting.
      EXPECT_EQ(s, GetParam().bottom == 0 ? i : shown - 1 - i) << i;
    } else {
      // A position beyond the shown ones must still land in a slot that is not shown.
      EXPECT_GE(s, shown) << i;
    }
  }
  // Five distinct slots for five positions make the mapping a permutation, so no slot is written
  // twice.
  EXPECT_EQ(slots.size(), 5u);
}

// Both sortings times seven counts, 14 cases in all, including 0 and 200 past the slot count.
std::vector<Sorting> all_sortings() {
  std::vector<Sorting> sortings;
  for (uint32_t bottom : {0u, 1u})
    for (uint32_t shown : {0u, 1u, 2u, 3u, 4u, 5u, 200u}) sortings.push_back({bottom, shown});
  return sortings;
}

INSTANTIATE_TEST_SUITE_P(AllCounts, SlotOrder, testing::ValuesIn(all_sortings()),
                         [](const auto& info) {
                           return std::string(info.param.bottom ? "Bottom" : "Top") +
                                  std::to_string(info.param.shown);
                         });

TEST(SlotOrderTable, BottomSortingReversesTheShownPositions) {
  // With 3 shown, positions 0, 1, 2 fill slots 2, 1, 0, and the two left over also go in reverse,
  // to slots 4 and 3. Both 0 and 200 give a full reversal.
  const std::vector<std::pair<uint32_t, std::vector<int32_t>>> table = {{5, {4, 3, 2, 1, 0}},
                                                                        {3, {2, 1, 0, 4, 3}},
                                                                        {1, {0, 4, 3, 2, 1}},
                                                                        {0, {4, 3, 2, 1, 0}},
                                                                        {200, {4, 3, 2, 1, 0}}};
  zefo::CONFIG_C.ENA_BOTTOM_ALLIGN = 1;
  for (const auto& [shown, expected] : table) {
    zefo::CONFIG_C.MAX_APP_SHOWED = shown;
    std::vector<int32_t> got;
    for (int32_t i = 0; i < 5; ++i) got.push_back(zefo::ReversCount(i));
    EXPECT_EQ(got, expected) << "MAX_APP_SHOWED " << shown;
  }
  // Restored by hand, since this plain TEST has no TearDown.
  zefo::CONFIG_C = kLoadedBlock;
}

TEST_F(LinesTest, BottomSortingWithThreeShownFillsSlotsTwoOneZeroFourThree) {
  zefo::CONFIG_C.ENA_BOTTOM_ALLIGN = 1;
  zefo::CONFIG_C.MAX_APP_SHOWED = 3;
  for (int32_t i = 0; i < 5; ++i)
    place(i, {std::string("P").append(std::to_string(i)), at(4 + i, 9, 0), at(4 + i, 10, 0)});
  zefo::PrepareRedrawMS();
  const std::vector<std::string> by_slot = {text(0), text(1), text(2), text(3), text(4)};
  EXPECT_EQ(by_slot, (std::vector<std::string>{"P2", "P1", "P0", "P4", "P3"}));
  // Slot 2 holds position 0 (4 March), and slot 3 holds position 4 (8 March).
  EXPECT_EQ(when(2), "4/3");
  EXPECT_EQ(when(3), "8/3");
}

// ---------------------------------------------------------------------------
// The text column and its type word

struct TypeCase {
  const char* name;
  uint32_t show_type;
  std::string text;
  std::string type;
  std::string expected;
  // The expected capacity of the slot's text. Every row fits text length plus shown word length
  // plus 4: "Lunch" with "MEET" gives 5 + 4 + 4 = 13, and without the word 5 + 4 = 9. The 80
  // minimum of wide's strings is not carried over.
  uint32_t capacity;
};

void PrintTo(const TypeCase& c, std::ostream* out) {
  *out << c.name;
}

class TypeWord : public LinesTest, public testing::WithParamInterface<TypeCase> {};

TEST_P(TypeWord, FollowsTheTextWholeInASlotSizedToIt) {
  const TypeCase& c = GetParam();
  zefo::CONFIG_C.ENA_SHOW_APP_TYPE = c.show_type;
  place(0, {c.text, at(4, 9, 0), at(4, 10, 0), c.type});
  zefo::PrepareRedrawMS();
  EXPECT_EQ(text(0), c.expected);
  EXPECT_EQ(zefo::ms_app[0]->text->capacity, c.capacity);
}

// Longer than wide's 80-unit minimum. k70 and kType20 each fit under it alone, but not together.
const std::string k200(200, 'x');
const std::string k70 = std::string(70, 'y');
const std::string kType20 = std::string(20, 'T');

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, TypeWord,
    testing::Values(TypeCase{"WithWord", 1, "Lunch", "MEET", "Lunch /MEET/", 13},
                    TypeCase{"WithoutWord", 1, "Lunch", "", "Lunch", 9},
                    TypeCase{"WordNotAskedFor", 0, "Lunch", "MEET", "Lunch", 9},
                    TypeCase{"LongTextKeepsTextAndWord", 1, k200, "MEET", k200 + " /MEET/", 208},
                    TypeCase{"LongTextAlone", 0, k200, "MEET", k200, 204},
                    TypeCase{"TogetherLongerThanEightyCharacters", 1, k70, kType20,
                             k70 + " /" + kType20 + "/", 94},
                    TypeCase{"EmptyTextWithWord", 1, "", "VOICE", " /VOICE/", 9}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---------------------------------------------------------------------------
// Column widths

TEST_F(LinesTest, FiveEmptyRecordsGiveDateZeroAndTheNarrowestText) {
  // No appointment is placed, so all five slots come from records as the fixture left them: day 0
  // and month 0, an empty text and the other_day status.
  zefo::PrepareRedrawMS();
  for (int32_t s = 0; s < line::slots; ++s) {
    EXPECT_EQ(when(s), "0/0") << s;
    EXPECT_EQ(text(s), "") << s;
    EXPECT_EQ(status(s), line::other_day) << s;
  }
  EXPECT_EQ(zefo::time_length, measured("0/0"));
  EXPECT_GT(zefo::time_length, 1);
  // An empty text measures 1, as EmptyTextMeasuresOne shows.
  EXPECT_EQ(zefo::text_length, 1);
  // Empty records are not counted, which gives the same result as the table's NoneOfThree.
  EXPECT_EQ(zefo::skip_empty_app, 3);
}

// A reload empties the chain before refilling it: a slot left empty shows
// nothing of the appointment it held, not even one still in progress.
TEST_F(LinesTest, EmptiedRecordsShowNothingOfTheAppointmentsTheyHeld) {
  zefo::CONFIG_C.ENA_SHOW_CUR_APP = 1;
  // This one runs from 10:00 to 11:00 around the clock's 10:15. Without the clearing it would show
  // as now.
  place(0, {"Standup", at(3, 10, 0), at(3, 11, 0)});  // in progress now
  place(1, {"Review", at(4, 9, 0), at(5, 10, 0)});
  zefo::ClearApp();
  zefo::PrepareRedrawMS();
  for (int32_t s = 0; s < line::slots; ++s) {
    EXPECT_EQ(when(s), "0/0") << s;
    EXPECT_EQ(text(s), "") << s;
    EXPECT_EQ(status(s), line::other_day) << s;
  }
}

// The phone's clock takes the years 0 and 1 as well. An emptied record's end
// lies before any moment of them too: its line is never "now".
struct EarlyClock {
  const char* name;
  DateTime now;
};

void PrintTo(const EarlyClock& c, std::ostream* out) {
  *out << c.name;
}

class LinesInTheFirstYears : public LinesTest, public testing::WithParamInterface<EarlyClock> {
 protected:
  LinesInTheFirstYears() : LinesTest(GetParam().now) {}
};

TEST_P(LinesInTheFirstYears, EmptiedRecordsAreNeverInProgress) {
  zefo::CONFIG_C.ENA_SHOW_CUR_APP = 1;
  // In year 0 or 1, even a record dated year 0, day 0, month 0 must end before the clock, or its
  // line would turn into now.
  zefo::PrepareRedrawMS();  // over the chain as ClearApp left it
  for (int32_t s = 0; s < line::slots; ++s) {
    EXPECT_EQ(when(s), "0/0") << s;
    EXPECT_EQ(status(s), line::other_day) << s;
  }
}

INSTANTIATE_TEST_SUITE_P(Clock, LinesInTheFirstYears,
                         testing::Values(EarlyClock{"YearZeroFirstMinute", {0, 1, 1, 0, 0, 0}},
                                         EarlyClock{"YearZeroLastMinute", {0, 12, 31, 23, 59, 0}},
                                         EarlyClock{"YearOneFirstMinute", {1, 1, 1, 0, 0, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinesTest, NothingShownMeasuresNothing) {
  zefo::CONFIG_C.MAX_APP_SHOWED = 0;
  place(0, {"Breakfast with the board", at(4, 9, 0), at(4, 10, 0)});
  // Both widths are preset to 55, so the test proves they are reset to 0 and not merely left
  // alone.
  zefo::time_length = zefo::text_length = 55;
  zefo::PrepareRedrawMS();
  EXPECT_EQ(zefo::time_length, 0);
  EXPECT_EQ(zefo::text_length, 0);
  EXPECT_EQ(zefo::skip_empty_app, 0);
}

struct WidthCase {
  uint32_t bottom;
  uint32_t shown;
  // The chain position that gets the long text and the 28/12 date, the widest of the five dates.
  int32_t long_position;
};

class ColumnWidths : public LinesTest, public testing::WithParamInterface<WidthCase> {};

// Five appointments, one with a long text and a wide date; the widths are the
// widest over chain positions below MAX_APP_SHOWED, in either sorting.
TEST_P(ColumnWidths, AreTakenOverTheShownPositionsOnly) {
  const WidthCase& c = GetParam();
  zefo::CONFIG_C.ENA_BOTTOM_ALLIGN = c.bottom;
  zefo::CONFIG_C.MAX_APP_SHOWED = c.shown;
  const std::string long_text = "Quarterly review with the whole regional sales team";
  std::vector<std::string> texts, whens;
  for (int32_t i = 0; i < 5; ++i) {
    const bool is_long = i == c.long_position;
    const Moment start = is_long ? at(28, 9, 0, 12) : at(4 + i, 9, 0);
    texts.push_back(is_long ? long_text : "Tea");
    whens.push_back(is_long ? "28/12" : std::to_string(4 + i) + "/3");
    // Start and end are the same minute. Only the date text and the body text matter for the
    // widths.
    place(i, {texts.back(), start, start});
  }
  zefo::PrepareRedrawMS();
  int32_t widest_text = 0, widest_when = 0;
  // The loop runs over chain positions below the shown count, not over slots, so bottom sorting
  // must give the same widths.
  for (uint32_t i = 0; i < std::min<uint32_t>(c.shown, 5); ++i) {
    widest_text = std::max(widest_text, measured(texts[i]));
    widest_when = std::max(widest_when, measured(whens[i]));
  }
  EXPECT_EQ(zefo::text_length, widest_text);
  EXPECT_EQ(zefo::time_length, widest_when);
  const bool long_shown = static_cast<uint32_t>(c.long_position) < std::min<uint32_t>(c.shown, 5);
  // This holds only because "Tea" measures narrower than the long text in the loaded font.
  EXPECT_EQ(zefo::text_length == measured(long_text), long_shown);
}

INSTANTIATE_TEST_SUITE_P(Table, ColumnWidths,
                         testing::Values(WidthCase{0, 2, 3}, WidthCase{0, 2, 1}, WidthCase{1, 2, 0},
                                         WidthCase{1, 2, 3}, WidthCase{1, 2, 4}, WidthCase{0, 5, 4},
                                         WidthCase{1, 1, 0}, WidthCase{1, 1, 1}, WidthCase{1, 3, 4},
                                         WidthCase{1, 4, 3}));

TEST_F(LinesTest, EmptyTextMeasuresOne) {
  WString* empty = fw_ws_create(10);
  // The second argument is the font, passed as TXT_FONT is in measured. An empty text still
  // measures 1 in any font.
  EXPECT_EQ(zefo::get_string_width(empty, 11), 1);
  WString* some = wide("Lunch");
  EXPECT_EQ(zefo::get_string_width(some, 3), fw_text_width(some, 3) + 1);
  fw_ws_release(empty);
  fw_ws_release(some);
}

// ---------------------------------------------------------------------------
// Values from a settings file written by other means

class SettingsFromFile : public LinesTest, public testing::WithParamInterface<uint32_t> {
 protected:
  void load(const zefo::test::SettingsImage& image) {
    // The image goes to drive 4 and is read back through InitConfig, which returns 0 on success. A
    // failed read ends only this helper.
    image.write(phone_.dir.path(), 4);
    ASSERT_EQ(zefo::InitConfig(), 0);
  }
};

TEST_P(SettingsFromFile, TwoHundredRowsStayWithinTheFiveSlots) {
  load(zefo::test::SettingsImage()
           .set(setting::MAX_APP_SHOWED, 200)
           .set(setting::ENA_BOTTOM_ALLIGN, GetParam()));
  ASSERT_EQ(zefo::CONFIG_C.MAX_APP_SHOWED, 200u);
  place(0, {"Early", at(4, 9, 0), at(4, 10, 0)});
  place(1, {"Late", at(4, 11, 0), at(4, 12, 0)});
  zefo::PrepareRedrawMS();
  // 200 is clamped to the five slots. Two filled slots leave 5 - 2 = 3 rows empty.
  EXPECT_EQ(zefo::skip_empty_app, 3);  // all five slots are shown, two are filled

  const std::string long_text = "The longest text of the load, at the last position";
  for (int32_t i = 2; i < 5; ++i)
    place(i, {i == 4 ? long_text : std::string("x").append(std::to_string(i)), at(5 + i, 9, 0), at(5 + i, 10, 0)});
  zefo::PrepareRedrawMS();
  EXPECT_EQ(zefo::skip_empty_app, 0);
  EXPECT_EQ(zefo::text_length, measured(long_text));
  std::set<std::string> texts;
  for (int32_t s = 0; s < line::slots; ++s) {
    EXPECT_NE(status(s), line::empty) << s;
    texts.insert(text(s));
  }
  EXPECT_EQ(texts.size(), 5u);
  // Position 0 lands in slot 0 in top sorting and in slot 4, the last of the five shown slots, in
  // bottom sorting.
  EXPECT_EQ(text(GetParam() == 0 ? 0 : 4), "Early");
}

INSTANTIATE_TEST_SUITE_P(Sortings, SettingsFromFile, testing::Values(0u, 1u));

// 1 from the settings editor, 7 from a file written by other means.
using CheckboxValue = SettingsFromFile;

TEST_P(CheckboxValue, AnyNonZeroValueCountsAsOn) {
  // Each checkbox setting gets the same value, so a mapping that only accepted 1 as on would fail
  // with 7.
  const uint32_t on = GetParam();
  load(zefo::test::SettingsImage()
           .set(setting::ENA_SHOW_CUR_APP, on)
           .set(setting::ENA_SHOW_APP_TYPE, on)
           .set(setting::ENA_SHOW_RMT_APP, on)
           .set(setting::ENA_BOTTOM_ALLIGN, on)
           .set(setting::MAX_DAY_BEFORE, 1)
           .set(setting::MAX_APP_SHOWED, 3));
  ASSERT_EQ(zefo::CONFIG_C.ENA_SHOW_CUR_APP, on);
  // Offered as the store reader would: an appointment in progress goes in
  // only when current ones are wanted.
  AppRecord running{};
  running.text = wide("Standup");
  running.type_label = wide("MEET");
  running.start_year = running.end_year = 2026;
  running.start_month = running.end_month = 3;
  running.start_day = running.end_day = 3;
  running.start_hour = 10;
  running.end_hour = 11;
  zefo::AddApp(&running);
  fw_ws_release(running.text);
  fw_ws_release(running.type_label);
  // 20 March lies beyond the one-day horizon, so this is remote and shown because ENA_SHOW_RMT_APP
  // is on. In bottom sorting with 3 shown, position 1 lands in slot 1.
  place(1, {"Trip", at(20, 9, 0), at(20, 10, 0)});
  zefo::PrepareRedrawMS();

  // Bottom sorting: position 0 stands in the last shown slot.
  EXPECT_EQ(text(2), "Standup /MEET/");
  EXPECT_EQ(when(2), "11:00");
  EXPECT_EQ(status(2), line::now);
  EXPECT_EQ(status(1), line::remote);
  // 3 shown minus the running and the remote appointment leaves 1.
  EXPECT_EQ(zefo::skip_empty_app, 1);  // the remote one is counted
}

INSTANTIATE_TEST_SUITE_P(OnValues, CheckboxValue, testing::Values(1u, 7u));

// ---------------------------------------------------------------------------
// Memory

TEST_F(LinesTest, SlotsAreEmptyBeforeTheFirstLoadAndRebuiltByEachLoad) {
  // FreeMsApp below lowers the gauge from 33 to 18, so 15 belong to the five slots: a slot block
  // and its two strings each.
  EXPECT_EQ(zefo::max_alloc, 3 + 15 + 15);
  for (int32_t s = 0; s < line::slots; ++s) {
    EXPECT_EQ(status(s), line::empty);
    EXPECT_EQ(text(s), "");
    EXPECT_EQ(zefo::ms_app[s]->when->capacity, line::capacity);
  }
  const auto outstanding = [&] {
    return static_cast<int32_t>(phone_->memory.outstanding(Owner::applet));
  };
  zefo::CONFIG_C.ENA_SHOW_APP_TYPE = 1;
  place(0, {"Lunch", at(3, 12, 0), at(3, 13, 0), "MEET"});
  zefo::PrepareRedrawMS();
  // The load changed neither the gauge nor the blocks held, so rebuilding a slot keeps as many
  // blocks as it frees.
  EXPECT_EQ(zefo::max_alloc, 33);
  EXPECT_EQ(outstanding(), 33);
  EXPECT_EQ(text(0), "Lunch /MEET/");

  place(0, {"Tea", at(5, 16, 0), at(5, 17, 0)});
  zefo::PrepareRedrawMS();
  EXPECT_EQ(zefo::max_alloc, 33);
  EXPECT_EQ(outstanding(), 33);
  EXPECT_EQ(text(0), "Tea");
  EXPECT_EQ(when(0), "5/3");
  // A slot that showed a time and now shows a date keeps its when string at the fixed capacity.
  EXPECT_EQ(zefo::ms_app[0]->when->capacity, line::capacity);

  zefo::FreeMsApp();
  EXPECT_EQ(zefo::max_alloc, 18);
  EXPECT_EQ(outstanding(), 18);
  // InitMSApp has to run again here, because the fixture's TearDown calls FreeMsApp.
  zefo::InitMSApp();  // for the fixture's own release
}

TEST_F(LinesTest, SlotThatCouldNotBeHadIsPassedOver) {
  zefo::FreeMsApp();
  // Each slot is allocated before its two strings: the fourth allocation is slot 1.
  phone_->memory.fail_allocation(phone_->memory.allocations_made() + 4);
  zefo::InitMSApp();
  ASSERT_EQ(zefo::ms_app[1], nullptr);
  place(0, {"First", at(4, 9, 0), at(4, 10, 0)});
  place(1, {"Second", at(4, 11, 0), at(4, 12, 0)});
  zefo::PrepareRedrawMS();
  EXPECT_EQ(text(0), "First");
  EXPECT_EQ(zefo::skip_empty_app, 1);  // still counted: the row exists in the chain
  // An empty record behind the missing slot is not counted.
  zefo::ClearApp();
  place(0, {"First", at(4, 9, 0), at(4, 10, 0)});
  zefo::PrepareRedrawMS();
  // One placed appointment with the missing slot behind it leaves two empty rows, one more than
  // before the clearing.
  EXPECT_EQ(zefo::skip_empty_app, 2);
  // The failed slot allocation leaves the fixture's gauge check unable to match, so it is turned
  // off.
  check_gauge_ = false;
}

// A chain that could not be built whole reads as empty records from the
// first missing one on.
TEST_F(LinesTest, MissingChainRecordsReadAsEmpty) {
  zefo::FreeShowedAPP();
  // The chain allocates each record before its two strings: the seventh
  // allocation is the record at position 2.
  phone_->memory.fail_allocation(phone_->memory.allocations_made() + 7);
  zefo::InitShowedApp();
  // ClearApp runs over the partial chain that InitShowedApp left, a record at position 0 and one
  // at position 1, and none at 2.
  zefo::ClearApp();
  ASSERT_EQ(zefo::chain_record(2), nullptr);
  place(0, {"First", at(4, 9, 0), at(4, 10, 0)});
  place(1, {"Second", at(4, 11, 0), at(4, 12, 0)});
  zefo::PrepareRedrawMS();
  EXPECT_EQ(text(0), "First");
  EXPECT_EQ(text(1), "Second");
  // Slots 2 to 4 read as empty records, because positions 2 onwards are missing.
  for (int32_t s = 2; s < line::slots; ++s) {
    EXPECT_EQ(when(s), "0/0") << s;
    EXPECT_EQ(text(s), "") << s;
    EXPECT_EQ(status(s), line::other_day) << s;
  }
  EXPECT_EQ(zefo::skip_empty_app, 1);
  // The failed record was counted though never had.
  check_gauge_ = false;
}

}  // namespace
