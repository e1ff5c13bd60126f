/*
 * Exercises the organizer entry codec: item builders, encode_entry, decode_items and the accessors
 * that read values back out of items. An encoded entry is a 16-bit little-endian item count
 * followed by items. Each item is a tag byte, a skip byte, a 16-bit little-endian data length and
 * the data. decode_items returns the items it read whole, plus a Fault saying why it stopped. Most
 * tests encode built items and expect the decode to give the same items back, so a change to a
 * builder's layout shows in every round trip.
 */
#include "host/organizer/codec.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace zefo::host::organizer {
namespace {

// One item of every kind, an unknown tag, skip flags and empty data.
std::vector<Item> assorted_items() {
  return {
      type_code_item(type::birthday),
      text_item(tag::label, "Birthday", 1),
      text_item(tag::text, "Jana \xC5\xBE\xC3\xAD\xC5\xBE"),  // non-ASCII text
      datetime_item(tag::start, {2009, 3, 5, 14, 7, 30}),
      datetime_item(tag::end, {2047, 12, 31, 23, 59, 0}),
      text_item(tag::place, "Room 4"),
      alarm_item(15),
      raw_item(200, {1, 2, 3}, 7),
      raw_item(201, {}),
      text_item(tag::note, ""),
  };
}

// A copy on the heap of exactly `n` bytes, so that reading past it is caught
// by the address sanitizer.
std::vector<uint8_t> prefix(const std::vector<uint8_t>& bytes, std::size_t n) {
  return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

TEST(OrganizerCodec, ItemsRoundTrip) {
  const auto items = assorted_items();
  const auto decoded = decode_items(encode_entry(items));
  EXPECT_EQ(decoded.fault, Fault::none);
  // Item equality compares tag, skip and data, so skip flags and unknown tags must come back
  // unchanged.
  EXPECT_EQ(decoded.items, items);
  EXPECT_EQ(item_text(decoded.items[2]), u"Jana \u017E\u00ED\u017E");
  EXPECT_EQ(item_datetime(decoded.items[4]), (base::DateTime{2047, 12, 31, 23, 59, 0}));
  EXPECT_EQ(item_alarm(decoded.items[6]), 15);
  EXPECT_EQ(item_type_code(decoded.items[0]), type::birthday);
}

TEST(OrganizerCodec, EncodedBytesFollowTheLayout) {
  const std::vector<Item> items = {type_code_item(4), text_item(tag::text, "Hi", 1)};
  const std::vector<uint8_t> expected = {
      2,  0,                       // two items
      9,  0, 2, 0, 4,   0,         // type code 4, zero-terminated
      17, 1, 4, 0, 'H', 0, 'i', 0  // skipped text, UTF-16 little endian
  };
  EXPECT_EQ(encode_entry(items), expected);

  const auto file = data_file_bytes(expected);
  // The 8-byte header is four magic letters, then two little-endian 16-bit fields: one holding 1
  // and one holding the payload size, here 16 = 2 + 6 + 8.
  ASSERT_EQ(file.size(), 8 + expected.size());
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 8),
            (std::vector<uint8_t>{'Z', 'E', 'N', 'T', 1, 0, 16, 0}));
}

TEST(OrganizerCodec, DateTimeLayoutPutsFieldsWhereReadersLook) {
  const Item item = datetime_item(tag::start, {2009, 3, 5, 14, 7, 30});
  // Fields land where given: seconds in byte 2, month and day in 4 and 5, hour and minute in 8 and
  // 9. The year sits in bytes 0 and 1 as an offset, 2009 giving 217, so 2047 is the last year with
  // a zero high byte.
  EXPECT_EQ(item.data, (std::vector<uint8_t>{217, 0, 30, 0, 3, 5, 0, 0, 14, 7, 0, 0}));
  // A year past 2047 keeps its high byte in byte 1.
  EXPECT_EQ(datetime_item(tag::end, {2100, 1, 1, 0, 0, 0}).data[1], 1);
  EXPECT_EQ(item_datetime(datetime_item(tag::end, {2100, 1, 1, 0, 0, 0}))->year, 2100);
}

TEST(OrganizerCodec, IdentityItemHoldsUidAndInstance) {
  const EntryIdentity identity{"040000008200E00074C5B7101A82E008@example.com", "20200416"};
  const Item item = identity_item(identity);
  EXPECT_EQ(item.tag, tag::identity);
  EXPECT_EQ(tag_kind(item.tag), kind_none);  // bytes no reader interprets
  // Byte 0 holds layout version 1. The raw cases below split UID from instance with a zero byte,
  // which is why a UID containing one is refused.
  EXPECT_EQ(item.data.front(), 1);
  EXPECT_EQ(item_identity(item), identity);
  EXPECT_EQ(item_identity(raw_item(tag::identity, {2, 'a', 0, 'b'})),
            std::nullopt);                                                    // another version
  EXPECT_EQ(item_identity(raw_item(tag::identity, {1, 'a'})), std::nullopt);  // no separator
  EXPECT_THROW(identity_item({std::string("a\0b", 3), "x"}), std::invalid_argument);
}

TEST(OrganizerCodec, BuildersRefuseWhatTheLayoutCannotHold) {
  // 1791 lies below the year offset's range, and an hour of 256 overflows its single byte.
  EXPECT_THROW(datetime_item(tag::start, {1791, 1, 1, 0, 0, 0}), std::invalid_argument);
  EXPECT_THROW(datetime_item(tag::start, {2009, 1, 1, 256, 0, 0}), std::invalid_argument);
  // Text data takes two bytes per UTF-16 unit under a 16-bit length: 32767 units make 65534 bytes
  // and fit, while 32768 make 65536 and do not.
  EXPECT_THROW(text_item16(tag::text, std::u16string(32768, u'x')), std::invalid_argument);
  EXPECT_NO_THROW(text_item16(tag::text, std::u16string(32767, u'x')));
  // raw_item accepts 65536 bytes; only encode_entry, which writes the 16-bit length, refuses them.
  const std::vector<Item> too_big = {raw_item(1, std::vector<uint8_t>(65536))};
  EXPECT_THROW(encode_entry(too_big), std::length_error);
}

TEST(OrganizerCodec, EveryCutGivesTheWholeItemsBeforeIt) {
  const auto items = assorted_items();
  const auto bytes = encode_entry(items);
  // Where each item's encoding ends.
  std::vector<std::size_t> ends;
  // Starts past the 2-byte count; each item adds its 4-byte header and its data, so the last end
  // equals the whole size.
  std::size_t end = 2;
  for (const Item& item : items) ends.push_back(end += 4 + item.data.size());
  ASSERT_EQ(end, bytes.size());

  for (std::size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    const auto decoded = decode_items(prefix(bytes, n));
    std::size_t whole = 0;
    while (whole < ends.size() && ends[whole] <= n) ++whole;
    EXPECT_NE(decoded.fault, Fault::none);
    ASSERT_EQ(decoded.items.size(), whole);
    EXPECT_TRUE(std::equal(decoded.items.begin(), decoded.items.end(), items.begin()));
  }
}

TEST(OrganizerCodec, MalformedEntriesStopAtTheFault) {
  const Item before = type_code_item(2);
  struct Case {
    const char* name;
    std::vector<uint8_t> tail;  // follows one sound item; the count says 2
    Fault fault;
  };
  // Text and place need an even length for UTF-16, and 9 bytes are fewer than the 12 a date-time
  // is built with. An alarm needs more than 1 byte, 0xFFFF claims more than the two bytes present,
  // and the last two cases cut the header itself.
  const Case cases[] = {
      {"odd text", {tag::text, 0, 3, 0, 'a', 0, 'b'}, Fault::odd_text},
      {"odd place", {tag::place, 0, 1, 0, 'a'}, Fault::odd_text},
      {"short date-time", {tag::start, 0, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, Fault::short_datetime},
      {"short alarm", {tag::alarm, 0, 1, 0, 5}, Fault::short_alarm},
      {"data past the end", {tag::text, 0, 0xFF, 0xFF, 'a', 0}, Fault::item_data_cut},
      {"count says more", {}, Fault::item_header_cut},
      {"half a header", {tag::text, 0, 2}, Fault::item_header_cut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = encode_entry(std::vector<Item>{before});
    // Raising the count's low byte to 2 makes the decoder read the tail as a second item after the
    // sound first one.
    bytes[0] = 2;
    bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
    const auto decoded = decode_items(bytes);
    EXPECT_EQ(decoded.fault, c.fault);
    EXPECT_EQ(decoded.items, std::vector<Item>{before});
  }
}

TEST(OrganizerCodec, ShortDataOfAnUnknownTagIsSound) {
  // Length checks follow the tag's kind, so an unknown tag's single byte and an empty type code
  // both pass.
  const std::vector<Item> items = {raw_item(99, {1}), raw_item(tag::type_code, {})};
  const auto decoded = decode_items(encode_entry(items));
  EXPECT_EQ(decoded.fault, Fault::none);
  EXPECT_EQ(decoded.items, items);
}

TEST(OrganizerCodec, BytesAfterTheLastItemAreNeverRead) {
  const auto items = assorted_items();
  auto bytes = encode_entry(items);
  // The count alone ends the decode, so bytes after the last item, even 0xFF ones, raise no fault.
  bytes.insert(bytes.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  const auto decoded = decode_items(bytes);
  EXPECT_EQ(decoded.fault, Fault::none);
  EXPECT_EQ(decoded.items, items);
}

TEST(OrganizerCodec, MaxItemsLimitsTheDecode) {
  const auto items = assorted_items();
  // Stopping at the limit is no fault; the first three items come back exactly as encoded.
  const auto decoded = decode_items(encode_entry(items), 3);
  EXPECT_EQ(decoded.fault, Fault::none);
  EXPECT_EQ(decoded.items, std::vector<Item>(items.begin(), items.begin() + 3));
}

}  // namespace
}  // namespace zefo::host::organizer
