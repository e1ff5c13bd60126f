// The showed chain: which offered appointments it keeps, in which order, and
// what it allocates.
#include "store/chain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/utf.h"
#include "core/trace.h"
#include "host/runtime/wide_string.h"
#include "settings/config.h"
#include "tests/support/chain_fixture.h"
#include "tests/support/temp_phone.h"

namespace {

using zefo::AppRecord;
using zefo::base::DateTime;
using zefo::host::Owner;
using zefo::test::TestPhone;

using zefo::test::kLoadedBlock;

// Tests the store's showed chain from outside. Each test builds AppRecord offers that own their
// wide strings and hands them to AddApp, AppCopy or AppAppend, then walks the chain through
// chain_record to read back texts, dates, string capacities and links. A case table checks which
// offers survive, and in what order, for a fixed now and ENA_SHOW_CUR_APP setting. Other tests
// follow the max_alloc gauge through InitTopApp, InitShowedApp, ClearApp, FreeShowedAPP and
// FreeTopApp, and compare records at minute resolution with CheckDate and CheckEndDate.
struct Moment {
  int32_t year, month, day, hour, minute;
};

// Converts the wide string's UTF-16 content to UTF-8, so expectations can be written as plain
// string literals.
std::string text_of(const WString* string) {
  return zefo::base::utf16_to_utf8(zefo::host::wide_view(string));
}

// A negative capacity sizes the string to the text's UTF-16 length, so "Dentist" gets 7.
WString* wide(const std::string& text, int32_t capacity = -1) {
  const auto utf16 = zefo::base::utf8_to_utf16(text);
  WString* string = fw_ws_create(capacity < 0 ? static_cast<int32_t>(utf16.size()) : capacity);
  zefo::host::wide_assign(string, utf16);
  return string;
}

// An appointment as the store reader would offer it; owns its strings.
struct Offer {
  std::string text;
  Moment start;
  Moment end;
  // Left empty, the offered record still carries a type_label: an empty wide string with capacity
  // 80.
  std::string type = "";
};

// Every string gets capacity 80 whatever its length, which lets a test tell the offered strings
// from the chain's copies, since the copies are sized to their text.
struct OfferedRecord {
  // record{} zero-initialises the record first, so next and any field not set here start as null
  // or zero.
  explicit OfferedRecord(const Offer& offer) : record{} {
    record.text = wide(offer.text, 80);
    record.type_label = wide(offer.type, 80);
    record.start_year = offer.start.year;
    record.start_month = offer.start.month;
    record.start_day = offer.start.day;
    record.start_hour = offer.start.hour;
    record.start_minute = offer.start.minute;
    record.end_year = offer.end.year;
    record.end_month = offer.end.month;
    record.end_day = offer.end.day;
    record.end_hour = offer.end.hour;
    record.end_minute = offer.end.minute;
  }
  // Releases both strings when the offer goes out of scope, so a test leaves no applet allocation
  // of its own behind.
  ~OfferedRecord() {
    fw_ws_release(record.text);
    fw_ws_release(record.type_label);
  }
  // Copying is deleted because two copies would each release the same two strings.
  OfferedRecord(const OfferedRecord&) = delete;
  OfferedRecord& operator=(const OfferedRecord&) = delete;
  AppRecord record;
};

// A phone, the head record and a fresh, emptied chain, as a store load has
// them before its first offer.
class ChainTest : public zefo::test::ChainFixture {
 protected:
  // The default now is 10:15 on 3 March 2026; ShowedChain passes each case's own now instead.
  explicit ChainTest(DateTime now = {2026, 3, 3, 10, 15, 0}) : ChainFixture(now) {}
  // The offered record lives only for this call and its strings are released on return, so the
  // chain must hold copies, not pointers to the offer's strings.
  void offer(const Offer& offer) {
    OfferedRecord offered(offer);
    zefo::AddApp(&offered.record);
  }
  // The texts of the non-empty records, in chain order; fails on a gap.
  std::vector<std::string> chain_texts() {
    // A record with start year 0 counts as empty. Once one is seen, gap makes any later non-empty
    // record a failure, so kept records must be packed at the front.
    std::vector<std::string> texts;
    bool gap = false;
    for (int32_t i = 0; i < zefo::kChainLength; ++i) {
      const AppRecord* record = zefo::chain_record(i);
      // A null record means the chain is shorter than kChainLength; the walk stops there with a
      // failure.
      if (record == nullptr) {
        ADD_FAILURE() << "no record at position " << i;
        break;
      }
      if (record->start_year == 0) {
        gap = true;
        continue;
      }
      EXPECT_FALSE(gap) << "record after an empty one at position " << i;
      texts.push_back(text_of(record->text));
    }
    return texts;
  }
};

// ---------------------------------------------------------------------------
// Offer sequences and the chain they leave

struct ChainCase {
  const char* name;
  DateTime now;
  // Written into CONFIG_C.ENA_SHOW_CUR_APP before any offer. Cases with 1 expect appointments
  // already running, or ending in the current minute, to be kept.
  uint32_t show_current;
  std::vector<Offer> offers;
  std::vector<std::string> expected;
};

void PrintTo(const ChainCase& c, std::ostream* out) {
  *out << c.name;
}

// Month and year default to March 2026, the day of kMorning and kQuarterPastTen, so at(3, 10, 0)
// is 10:00 on that day.
constexpr Moment at(int32_t day, int32_t hour, int32_t minute, int32_t month = 3,
                    int32_t year = 2026) {
  return {year, month, day, hour, minute};
}

const DateTime kMorning{2026, 3, 3, 8, 0, 0};
const DateTime kQuarterPastTen{2026, 3, 3, 10, 15, 0};

// Fills the chain with starts an hour apart from 10:00, all ending at 23:00 so none has ended at
// either now. A sixth offer then decides what is dropped.
std::vector<Offer> five_from_ten() {
  return {{"A", at(3, 10, 0), at(3, 23, 0)},
          {"B", at(3, 11, 0), at(3, 23, 0)},
          {"C", at(3, 12, 0), at(3, 23, 0)},
          {"D", at(3, 13, 0), at(3, 23, 0)},
          {"E", at(3, 14, 0), at(3, 23, 0)}};
}

// Takes the list by value and returns it with one more offer at the end.
std::vector<Offer> with(std::vector<Offer> offers, const Offer& more) {
  offers.push_back(more);
  return offers;
}

// clang-format off
std::vector<ChainCase> chain_cases() {
  // An all-zero moment, for the record that has no date at all.
  const Moment zero{0, 0, 0, 0, 0};
  // Each case gives the clock, the show-current setting, offers in order, and the expected texts.
  // For example, in FullChainTakesAMinuteEarlierInPlaceOfTheLast, F at 13:59 sorts after D at
  // 13:00 but before E at 14:00, so E falls off the end and the chain reads A B C D F. F at 14:00
  // ties with E, goes after it, past the last place, and is lost.
  return {
      {"SortsByStart", kMorning, 0,
       {{"ten", at(3, 10, 0), at(3, 11, 0)},
        {"nine", at(3, 9, 0), at(3, 10, 0)},
        {"eleven", at(3, 11, 0), at(3, 12, 0)}},
       {"nine", "ten", "eleven"}},
      {"EqualStartsKeepOfferOrder", kMorning, 0,
       {{"first", at(3, 10, 0), at(3, 11, 0)},
        {"second", at(3, 10, 0), at(3, 10, 30)},
        {"earlier", at(3, 9, 0), at(3, 9, 30)},
        {"third", at(3, 10, 0), at(3, 12, 0)}},
       {"earlier", "first", "second", "third"}},
      {"FullChainDropsAnEqualStartToTheLast", kMorning, 0,
       with(five_from_ten(), {"F", at(3, 14, 0), at(3, 15, 0)}), {"A", "B", "C", "D", "E"}},
      {"FullChainTakesAMinuteEarlierInPlaceOfTheLast", kMorning, 0,
       with(five_from_ten(), {"F", at(3, 13, 59), at(3, 15, 0)}), {"A", "B", "C", "D", "F"}},
      {"FullChainTakesAnEarliestAtTheTop", kMorning, 0,
       with(five_from_ten(), {"F", at(3, 9, 0), at(3, 15, 0)}), {"F", "A", "B", "C", "D"}},
      {"StartInTheCurrentMinuteHasNotStarted", kQuarterPastTen, 0,
       {{"later", at(3, 10, 16), at(3, 11, 0)}, {"now", at(3, 10, 15), at(3, 10, 16)}},
       {"now", "later"}},
      {"StartInTheCurrentMinuteHasNotStartedWithCurrentShown", kQuarterPastTen, 1,
       {{"later", at(3, 10, 16), at(3, 11, 0)}, {"now", at(3, 10, 15), at(3, 10, 16)}},
       {"now", "later"}},
      {"EndingThisMinuteIsDroppedWhenCurrentAreNotShown", kQuarterPastTen, 0,
       {{"future", at(3, 11, 0), at(3, 12, 0)}, {"running", at(3, 9, 0), at(3, 10, 15)}},
       {"future"}},
      {"EndingThisMinuteGoesAheadOfTheNotStarted", kQuarterPastTen, 1,
       {{"future", at(3, 10, 15), at(3, 12, 0)}, {"running", at(3, 9, 0), at(3, 10, 15)}},
       {"running", "future"}},
      {"EndedAMinuteAgoIsDropped", kQuarterPastTen, 1,
       {{"over", at(3, 9, 0), at(3, 10, 14)}, {"future", at(3, 11, 0), at(3, 12, 0)}},
       {"future"}},
      {"RunningSinceYesterdayIsKeptWhenCurrentAreShown", kQuarterPastTen, 1,
       {{"future", at(4, 8, 0), at(4, 9, 0)}, {"overnight", at(2, 20, 0), at(4, 7, 0)}},
       {"overnight", "future"}},
      {"FutureWithItsEndBeforeItsStartGoesIn", kQuarterPastTen, 0,
       {{"odd", at(3, 11, 0), at(1, 0, 0, 1, 2020)}}, {"odd"}},
      {"AllZeroRecordIsDropped", kQuarterPastTen, 1,
       {{"real", at(3, 11, 0), at(3, 12, 0)}, {"zero", zero, zero}}, {"real"}},
      // No start but an end ahead: no appointment, and the chain is not
      // shifted (a kept duplicate would push the last record out).
      {"RecordWithoutStartYearIsDropped", kQuarterPastTen, 1,
       with(five_from_ten(), {"nostart", {0, 3, 3, 9, 0}, at(3, 23, 0)}),
       {"A", "B", "C", "D", "E"}},
      {"RecordWithoutStartYearIsDroppedFromAnEmptyChain", kQuarterPastTen, 1,
       {{"nostart", {0, 0, 0, 0, 0}, at(3, 23, 0)}}, {}},
      {"LastOfJanuaryBeforeFirstOfFebruary", {2026, 1, 1, 8, 0, 0}, 0,
       {{"feb1", at(1, 9, 0, 2), at(1, 10, 0, 2)}, {"jan31", at(31, 10, 0, 1), at(31, 11, 0, 1)}},
       {"jan31", "feb1"}},
      {"LateEveningBeforeMidnightOfTheNextDay", kMorning, 0,
       {{"midnight", at(4, 0, 0), at(4, 1, 0)}, {"late", at(3, 23, 59), at(4, 0, 30)}},
       {"late", "midnight"}},
      {"YearComesFirst", kMorning, 0,
       {{"january27", at(5, 9, 0, 1, 2027), at(5, 10, 0, 1, 2027)},
        {"december26", at(28, 9, 0, 12), at(28, 10, 0, 12)}},
       {"december26", "january27"}},
      {"PastAppointmentsAreDropped", kQuarterPastTen, 1,
       {{"lastyear", at(3, 11, 0, 3, 2025), at(3, 12, 0, 3, 2025)},
        {"yesterday", at(2, 11, 0), at(2, 12, 0)}},
       {}},
  };
}
// clang-format on

class ShowedChain : public ChainTest, public testing::WithParamInterface<ChainCase> {
 protected:
  // Hands the case's now to the fixture, so every offer in the case is judged against that time.
  ShowedChain() : ChainTest(GetParam().now) {}
};

TEST_P(ShowedChain, KeepsTheFiveEarliestUnfinishedInStartOrder) {
  // Set before the first offer, because each AddApp in the case is expected to follow it.
  zefo::CONFIG_C.ENA_SHOW_CUR_APP = GetParam().show_current;
  for (const Offer& o : GetParam().offers) offer(o);
  EXPECT_EQ(chain_texts(), GetParam().expected);
}

// Uses each case's name as the test name, in place of an index.
INSTANTIATE_TEST_SUITE_P(Offers, ShowedChain, testing::ValuesIn(chain_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Copies and allocations

TEST_F(ChainTest, OfferedRecordIsCopiedWithStringsSizedToItAndLeftUnchanged) {
  // Ends the next day: month and day differ, so no field can stand in for another.
  OfferedRecord offered({"Lunch with Ann", at(3, 12, 30), at(4, 13, 45), "MEET"});
  // A byte copy taken before the call, compared afterwards to prove AddApp writes nothing into the
  // offered record, its pointers included.
  const AppRecord before = offered.record;
  zefo::AddApp(&offered.record);

  const AppRecord* copy = zefo::chain_record(0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(text_of(copy->text), "Lunch with Ann");
  EXPECT_EQ(text_of(copy->type_label), "MEET");
  // The copy is sized to its text plus one: "Lunch with Ann" has 14 characters and gets 15, "MEET"
  // has 4 and gets 5.
  EXPECT_EQ(copy->text->capacity, 15u);
  EXPECT_EQ(copy->type_label->capacity, 5u);
  // A different pointer shows the text was copied into a new string, not shared with the offer.
  EXPECT_NE(copy->text, offered.record.text);
  EXPECT_EQ(
      (std::vector<int32_t>{copy->start_year, copy->start_month, copy->start_day, copy->start_hour,
                            copy->start_minute, copy->end_year, copy->end_month, copy->end_day,
                            copy->end_hour, copy->end_minute}),
      (std::vector<int32_t>{2026, 3, 3, 12, 30, 2026, 3, 4, 13, 45}));
  // The chain's links are its own.
  EXPECT_EQ(copy->next, zefo::chain_record(1));

  EXPECT_EQ(std::memcmp(&offered.record, &before, sizeof before), 0);
  EXPECT_EQ(text_of(offered.record.text), "Lunch with Ann");
  EXPECT_EQ(text_of(offered.record.type_label), "MEET");
  // The offer's string keeps its capacity of 80, so it was neither resized nor swapped.
  EXPECT_EQ(offered.record.text->capacity, 80u);
}

// An empty text and type still get capacity 1, that is 0 characters plus one.
TEST_F(ChainTest, CopyOfAnEmptyTypeWordHasRoomForOneCharacter) {
  OfferedRecord offered({"", at(3, 12, 30), at(3, 13, 45)});
  AppRecord* destination = zefo::chain_record(2);
  // Saved before the copy to show AppCopy leaves the destination's link alone.
  AppRecord* const link = destination->next;
  zefo::AppCopy(destination, &offered.record);
  EXPECT_EQ(destination->text->capacity, 1u);
  EXPECT_EQ(destination->type_label->capacity, 1u);
  EXPECT_EQ(destination->next, link);
  EXPECT_EQ(destination->start_minute, 30);
}

// An empty record (start year 0) inserted at a position still shifts the
// chain down from there, but is not copied in: the position keeps the record
// it held, which then stands twice, and the last one falls off.
TEST_F(ChainTest, InsertingAnEmptyRecordShiftsButKeepsTheDestination) {
  // Positions are filled directly with AppCopy, bypassing AddApp's ordering and filtering.
  const std::vector<std::string> texts{"A", "B", "C", "D", "E"};
  for (int32_t i = 0; i < 5; ++i) {
    OfferedRecord offered({texts[i], at(4, 9 + i, 0), at(4, 10 + i, 0)});
    zefo::AppCopy(zefo::chain_record(i), &offered.record);
  }
  OfferedRecord empty({"", {}, {}});
  // Inserting at position 0 shifts A to E down by one, so E falls off. Position 0 still holds A,
  // giving A A B C D.
  zefo::AppAppend(zefo::chain_record(0), &empty.record, 0);
  EXPECT_EQ(chain_texts(), (std::vector<std::string>{"A", "A", "B", "C", "D"}));
}

// Uses its own phone and chain instead of the fixture, so the gauge can be followed from zero
// through setting up the head, two build and free rounds, and the final release.
TEST(ChainAllocations, GaugeFollowsTheBlocksOverABuildFillAndFree) {
  TestPhone phone(zefo::host::Family::nsg, {2026, 3, 3, 8, 0, 0});
  const zefo::ConfigBlock saved = zefo::CONFIG_C;
  zefo::max_alloc = 0;
  char trace[100] = {};
  zefo::res = trace;  // the trace lines go through the firmware's formatting
  const auto outstanding = [&] {
    return static_cast<int32_t>(phone->memory.outstanding(Owner::applet));
  };

  zefo::InitTopApp();
  // The gauge matches the applet's outstanding blocks: 3 once the head exists, and the head's two
  // strings have capacity 5.
  EXPECT_EQ(zefo::max_alloc, 3);
  EXPECT_EQ(zefo::top_app->text->capacity, 5u);
  EXPECT_EQ(zefo::top_app->type_label->capacity, 5u);
  // Two rounds show a build, fill and free can repeat, with the gauge falling back to 3 each time.
  for (int load = 0; load < 2; ++load) {
    zefo::InitShowedApp();
    EXPECT_EQ(zefo::max_alloc, 18);
    zefo::ClearApp();
    // ClearApp empties the records without freeing them: the gauge stays at 18 and each string
    // keeps its capacity of 80.
    EXPECT_EQ(zefo::max_alloc, 18);
    for (int32_t i = 0; i < zefo::kChainLength; ++i) {
      EXPECT_EQ(zefo::chain_record(i)->start_year, 0) << i;
      EXPECT_EQ(zefo::chain_record(i)->text->capacity, 80u) << i;
    }
    // Seven offers overfill the chain. k % 3 puts the starts at 9, 10 and 11 o'clock, with minute
    // k keeping them distinct, and the gauge stays at 18 after every offer.
    for (int k = 0; k < 7; ++k) {
      OfferedRecord offered(
          {"meeting " + std::to_string(k), at(3, 9 + k % 3, k), at(3, 20, 0), "VOICE"});
      zefo::AddApp(&offered.record);
      EXPECT_EQ(zefo::max_alloc, 18);
      // The offered record's two strings are still alive in this scope, hence the 2 taken off the
      // outstanding count.
      EXPECT_EQ(outstanding() - 2, zefo::max_alloc);  // less the offered record's strings
    }
    // The chain's first record is taken from the head under the scheduler
    // lock, and the lock is let go before anything is released.
    phone->recorder.clear();
    // Kept so the test can check afterwards that the chain's first record no longer belongs to the
    // phone's memory.
    const auto first = zefo::top_app->next;
    zefo::FreeShowedAPP();
    const auto& events = phone->recorder.events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].what, "sched_lock");
    EXPECT_EQ(events[1].what, "sched_unlock");
    EXPECT_FALSE(phone->memory.owns(first));
    // The trace buffer holds the last line written, which is the one FreeShowedAPP ends on.
    EXPECT_STREQ(trace, "  +FreeApp end");
    EXPECT_EQ(zefo::max_alloc, 3);
    EXPECT_EQ(outstanding(), 3);
  }
  // After the head goes too, nothing of the applet's is outstanding. There are no memory reports
  // or faults, and the scheduler lock is not left held.
  zefo::FreeTopApp();
  EXPECT_EQ(zefo::max_alloc, 0);
  EXPECT_EQ(outstanding(), 0);
  EXPECT_TRUE(phone->memory.reports().empty());
  EXPECT_EQ(phone->processes.lock_depth(), 0);
  EXPECT_TRUE(phone->faults.empty());
  // Restored because res points at this test's stack buffer, and CONFIG_C is shared with other
  // tests.
  zefo::res = nullptr;
  zefo::CONFIG_C = saved;
}

TEST_F(ChainTest, ClearingOneRecordZeroesOnlyItsDates) {
  OfferedRecord offered({"Dentist", at(3, 12, 30), at(3, 13, 45), "MEET"});
  WString* const text = offered.record.text;
  // Pointed into the chain so the test can show ClearThisApp leaves next as it was.
  offered.record.next = zefo::chain_record(0);
  zefo::ClearThisApp(&offered.record);
  const AppRecord& r = offered.record;
  EXPECT_EQ(
      (std::vector<int32_t>{r.start_year, r.start_month, r.start_day, r.start_hour, r.start_minute,
                            r.end_year, r.end_month, r.end_day, r.end_hour, r.end_minute}),
      std::vector<int32_t>(10, 0));
  EXPECT_EQ(r.text, text);
  EXPECT_EQ(text_of(r.text), "Dentist");
  EXPECT_EQ(r.next, zefo::chain_record(0));
  // Reset so the offer no longer points into the fixture's chain once the test ends.
  offered.record.next = nullptr;
}

// ---------------------------------------------------------------------------
// Moment comparison

struct CompareCase {
  Moment record;
  Moment moment;
  // The expected answer: 1 when the record's moment is strictly before the given moment, 0
  // otherwise, ties included.
  int32_t before;
};

class MomentComparison : public testing::TestWithParam<CompareCase> {};

// Start and end are set to the same moment, so CheckDate and CheckEndDate must give the same
// answer. In the table, a tie at 10:15 gives 0 and 10:14 against 10:15 gives 1. An all-zero record
// counts as before 1 January of year 1.
TEST_P(MomentComparison, StartAndEndAreStrictlyBeforeAtMinuteResolution) {
  const CompareCase& c = GetParam();
  AppRecord record{};
  record.start_year = record.end_year = c.record.year;
  record.start_month = record.end_month = c.record.month;
  record.start_day = record.end_day = c.record.day;
  record.start_hour = record.end_hour = c.record.hour;
  record.start_minute = record.end_minute = c.record.minute;
  const Moment& m = c.moment;
  EXPECT_EQ(zefo::CheckDate(&record, m.year, m.month, m.day, m.hour, m.minute), c.before);
  EXPECT_EQ(zefo::CheckEndDate(&record, m.year, m.month, m.day, m.hour, m.minute), c.before);
  // The end is its own: a start far in the past does not make the end early.
  record.start_year = 1;
  EXPECT_EQ(zefo::CheckEndDate(&record, m.year, m.month, m.day, m.hour, m.minute), c.before);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, MomentComparison,
    testing::Values(CompareCase{at(3, 10, 15), at(3, 10, 15), 0},
                    CompareCase{at(3, 10, 14), at(3, 10, 15), 1},
                    CompareCase{at(3, 10, 16), at(3, 10, 15), 0},
                    CompareCase{at(31, 10, 0, 1), at(1, 9, 0, 2), 1},
                    CompareCase{at(1, 9, 0, 2), at(31, 10, 0, 1), 0},
                    CompareCase{at(3, 23, 59), at(4, 0, 0), 1},
                    CompareCase{at(4, 0, 0), at(3, 23, 59), 0},
                    CompareCase{at(31, 23, 59, 12, 2025), at(1, 0, 0, 1, 2026), 1},
                    CompareCase{at(1, 0, 0, 1, 2027), at(31, 23, 59, 12, 2026), 0},
                    CompareCase{{0, 0, 0, 0, 0}, at(1, 0, 0, 1, 1), 1}));
// clang-format on

}  // namespace
