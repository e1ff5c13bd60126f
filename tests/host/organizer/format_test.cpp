/*
 * Checks the naming and index rules of the organizer's files. Entry numbers become three two-digit
 * base-41 folder levels under the data folder, the index keeps one in-use bit per entry after a
 * 6-byte header, and tags map to item kinds. Each case is a worked number for one of these rules.
 */
#include "host/organizer/format.h"

#include <gtest/gtest.h>

#include <vector>

namespace zefo::host::organizer {
namespace {

TEST(OrganizerFormat, DataPathsAreThreeBase41Digits) {
  struct Case {
    int number;
    const char* phone_path;
    const char* host_tail;
  };
  // 4999 = 2·1681 + 39·41 + 38 gives 02/39/38, while 41 and 1681 are the first numbers to carry
  // into the middle and top digits.
  const Case cases[] = {
      {0, "0:\\System\\apo\\app\\data\\00\\00\\00", "0/System/apo/app/data/00/00/00"},
      {40, "0:\\System\\apo\\app\\data\\00\\00\\40", "0/System/apo/app/data/00/00/40"},
      {41, "0:\\System\\apo\\app\\data\\00\\01\\00", "0/System/apo/app/data/00/01/00"},
      {1681, "0:\\System\\apo\\app\\data\\01\\00\\00", "0/System/apo/app/data/01/00/00"},
      {4999, "0:\\System\\apo\\app\\data\\02\\39\\38", "0/System/apo/app/data/02/39/38"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(phone_data_path(c.number), c.phone_path);
    EXPECT_EQ(data_file("/phone", c.number), std::filesystem::path("/phone") / c.host_tail);
  }
  EXPECT_EQ(index_file("/phone"), std::filesystem::path("/phone/0/System/apo/app/main"));
}

TEST(OrganizerFormat, BitmapIsMostSignificantBitFirst) {
  struct Case {
    int number;
    std::size_t byte;
    uint8_t mask;
  };
  // Entry n is bit 0x80 >> n % 8 of byte 6 + n / 8, so 4999 is mask 0x01 in byte 630.
  const Case cases[] = {{0, 6, 0x80}, {7, 6, 0x01}, {8, 7, 0x80}, {4999, 630, 0x01}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    auto index = empty_index();
    set_entry_in_use(index, c.number, true);
    std::vector<int> in_use;
    for (int n = 0; n < entry_count; ++n)
      if (entry_in_use(index, n)) in_use.push_back(n);
    EXPECT_EQ(in_use, std::vector<int>{c.number});
    EXPECT_EQ(index[c.byte], c.mask);
    set_entry_in_use(index, c.number, false);
    EXPECT_EQ(index, empty_index());
  }
}

TEST(OrganizerFormat, ShortIndexHasNoBitsPastItsEnd) {
  std::vector<uint8_t> index(7, 0xFF);
  // Seven bytes hold the header and byte 6 only, so entries 0 to 7 exist. Entry 8, negative
  // numbers and entry_count read as unused rather than past the end.
  EXPECT_TRUE(entry_in_use(index, 7));
  EXPECT_FALSE(entry_in_use(index, 8));
  EXPECT_FALSE(entry_in_use(index, -1));
  EXPECT_FALSE(entry_in_use(index, entry_count));
}

TEST(OrganizerFormat, EmptyIndexHasOurHeaderAndNoEntry) {
  const auto index = empty_index();
  // 631 bytes are the 6-byte header plus 625 bytes for 5000 entries.
  EXPECT_EQ(index.size(), 631u);
  EXPECT_TRUE(has_index_header(index));
  for (int n = 0; n < entry_count; ++n) ASSERT_FALSE(entry_in_use(index, n)) << n;
  auto foreign = index;
  foreign[0] = 'X';
  EXPECT_FALSE(has_index_header(foreign));
}

TEST(OrganizerFormat, TagsDecideKinds) {
  struct Case {
    int32_t tag;
    int32_t kind;
  };
  const Case cases[] = {
      {tag::text, 5},
      {tag::label, 5},
      {tag::note, 5},
      {tag::start, 6},
      {tag::end, 6},
      {tag::changed, 6},
      {tag::type_code, 3},
      {tag::alarm, kind_alarm},
      {tag::place, kind_place},
      {0, kind_none},
      {255, kind_none},
      {-1, kind_none},
      {256, kind_none},
      {0x111, kind_none},
  };
  // Only tags 0 to 255 can have a kind: 0x111 shares its low byte with the text tag yet has none.
  for (const Case& c : cases) EXPECT_EQ(tag_kind(c.tag), c.kind) << "tag " << c.tag;
}

}  // namespace
}  // namespace zefo::host::organizer
