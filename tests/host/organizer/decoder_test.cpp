/*
 * Tests decode_entry, decode_file_entry and release_entry, which turn encoded entry bytes into a
 * DecodedEntry record. The record lists tag, skip, length and a data pointer per item, allocated
 * in a Memory under the firmware owner. The fixture converts records back into codec Items, so
 * each result can be compared with what the codec built, or with decode_items as a reference
 * decoder. Each test decodes, inspects the record and releases it, and TearDown requires Memory to
 * have made no reports.
 */
#include "host/organizer/decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/utf.h"
#include "firmware/runtime.h"
#include "host/organizer/codec.h"
#include "host/phone/phone.h"
#include "host/runtime/wide_string.h"
#include "tests/support/temp_phone.h"

namespace zefo::host::organizer {
namespace {

class OrganizerDecoder : public ::testing::Test {
 protected:
  void SetUp() override { heap = &memory; }
  void TearDown() override {
    EXPECT_TRUE(memory.reports().empty()) << memory.reports().front();
    heap = nullptr;
  }

  // The release routine the firmware hands out: frees a block of its heap.
  static void release_block(void* block) {
    ++released;
    heap->release(block);
  }

  // The default limit of 40 is the same one the fuzz test passes to decode_items for its expected
  // result.
  int32_t decode(const std::vector<uint8_t>& bytes, int32_t max_items = 40) {
    return decode_entry(memory, &entry, bytes.data(), static_cast<int32_t>(bytes.size()),
                        max_items);
  }
  void release() { release_entry(&entry, &release_block); }

  // Rebuilds codec Items from the record. Text and place data are WString pointers, turned back
  // into UTF-16 item data through text_item16; every other kind is copied as item.length raw
  // bytes.
  std::vector<Item> items_of_entry() const {
    std::vector<Item> items;
    for (int i = 0; i < entry.count; ++i) {
      const EntryItem& item = entry.items[i];
      Item copy{item.tag, item.skip, {}};
      const int32_t kind = tag_kind(item.tag);
      if (kind == kind_text || kind == kind_place) {
        const auto* text = static_cast<const WString*>(item.data);
        copy = text_item16(item.tag, wide_view(text), item.skip);
      } else {
        const auto* data = static_cast<const uint8_t*>(item.data);
        copy.data.assign(data, data + item.length);
      }
      items.push_back(copy);
    }
    return items;
  }

  // release_block is handed over as a plain function pointer with no context, so it reaches the
  // fixture's Memory through this static, set in SetUp and cleared in TearDown.
  static inline Memory* heap = nullptr;
  // Counts calls of release_block; tests reset it before they check it.
  static inline int released = 0;
  Memory memory;
  DecodedEntry entry{};
};

// Index 0 is the type code, 2 a text, 3 a start date-time and 8 an empty note; items 1 and 7 carry
// skip flags 1 and 2.
std::vector<Item> assorted_items() {
  return {
      type_code_item(type::call),
      text_item(tag::label, "Call", 1),
      text_item(tag::text, "Dentist \xE2\x80\x93 Dr. Nov\xC3\xA1k"),
      datetime_item(tag::start, {2009, 3, 5, 14, 7, 0}),
      datetime_item(tag::end, {2009, 3, 5, 15, 0, 0}),
      text_item(tag::place, "Clinic"),
      alarm_item(30),
      raw_item(200, {9, 8, 7}, 2),
      text_item(tag::note, ""),
  };
}

TEST_F(OrganizerDecoder, FillsTheRecordReadersUse) {
  const auto items = assorted_items();
  ASSERT_EQ(decode(encode_entry(items)), decode_ok);
  ASSERT_EQ(entry.count, static_cast<int16_t>(items.size()));
  EXPECT_EQ(items_of_entry(), items);

  // The type code as a zero-terminated byte string.
  EXPECT_STREQ(static_cast<const char*>(entry.items[0].data), "\x20");
  // Texts are sound WStrings.
  const auto* text = static_cast<const WString*>(entry.items[2].data);
  // The text must be a well-formed WString: both markers set and capacity equal to its length.
  EXPECT_EQ(text->marker1, WSTRING_MARKER1);
  EXPECT_EQ(text->marker2, WSTRING_MARKER2);
  EXPECT_EQ(base::utf16_to_utf8(wide_view(text)), "Dentist \xE2\x80\x93 Dr. Nov\xC3\xA1k");
  EXPECT_EQ(text->capacity, wide_length(text));
  const auto* empty = static_cast<const WString*>(entry.items[8].data);
  EXPECT_EQ(wide_length(empty), 0u);
  // Date-time bytes where the reader looks.
  const auto* start = static_cast<const uint8_t*>(entry.items[3].data);
  // Date-time data keeps the codec layout: 217 is the year offset for 2009, month and day sit at 4
  // and 5, and hour and minute at 8 and 9.
  EXPECT_EQ(start[0], 217);
  EXPECT_EQ(start[4], 3);
  EXPECT_EQ(start[5], 5);
  EXPECT_EQ(start[8], 14);
  EXPECT_EQ(start[9], 7);
  EXPECT_EQ(entry.items[1].skip, 1);
  EXPECT_EQ(entry.items[7].skip, 2);

  // After decoding, exactly one firmware allocation is outstanding; release frees it and zeroes
  // count and items.
  EXPECT_EQ(memory.outstanding(Owner::firmware), 1u);
  release();
  EXPECT_EQ(memory.outstanding(Owner::firmware), 0u);
  EXPECT_EQ(entry.count, 0);
  EXPECT_EQ(entry.items, nullptr);
}

TEST_F(OrganizerDecoder, DecodesAtMostMaxItems) {
  std::vector<Item> items;
  for (int i = 0; i < 50; ++i) items.push_back(text_item(tag::text, "item " + std::to_string(i)));
  const auto bytes = encode_entry(items);
  struct Case {
    int32_t max_items;
    int16_t count;
  };
  // A limit above the count yields all 50 items, while zero or a negative limit yields an empty
  // record that still reports decode_ok.
  for (const Case c : {Case{40, 40}, Case{50, 50}, Case{1000, 50}, Case{0, 0}, Case{-3, 0}}) {
    SCOPED_TRACE(c.max_items);
    EXPECT_EQ(decode(bytes, c.max_items), decode_ok);
    ASSERT_EQ(entry.count, c.count);
    EXPECT_EQ(items_of_entry(), std::vector<Item>(items.begin(), items.begin() + c.count));
    release();
    // Even an empty decode must leave nothing allocated once released.
    EXPECT_EQ(memory.outstanding(), 0u);
  }
}

// Each prefix lies in a heap block of exactly its size, so a read past the
// length the decoder was given is caught by the address sanitizer.
TEST_F(OrganizerDecoder, EveryCutYieldsTheItemsBeforeItAndNoMore) {
  const auto items = assorted_items();
  const auto bytes = encode_entry(items);
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    // Every proper prefix is malformed, yet the record still holds the whole items before the cut
    // and must be released.
    EXPECT_EQ(decode(cut), decode_malformed);
    const auto got = items_of_entry();
    ASSERT_LT(got.size(), items.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), items.begin()));
    release();
    ASSERT_EQ(memory.outstanding(), 0u);
  }
}

TEST_F(OrganizerDecoder, LengthIsTheOnlyBound) {
  const auto bytes = encode_entry(assorted_items());
  // Nothing at all, a negative length, no data.
  EXPECT_EQ(decode_entry(memory, &entry, bytes.data(), 0, 40), decode_malformed);
  EXPECT_EQ(entry.count, 0);
  EXPECT_EQ(decode_entry(memory, &entry, bytes.data(), -8, 40), decode_malformed);
  EXPECT_EQ(entry.count, 0);
  EXPECT_EQ(decode_entry(memory, &entry, nullptr, 100, 40), decode_malformed);
  EXPECT_EQ(entry.count, 0);
  // Without a record to fill, the decoder reports decode_no_record instead, and none of these
  // calls allocates.
  EXPECT_EQ(decode_entry(memory, nullptr, bytes.data(), 100, 40), decode_no_record);
  EXPECT_EQ(memory.outstanding(), 0u);
}

// The service gets the whole file's size and the bytes after the header, in
// a buffer that still holds an earlier, longer file. An item count that lies
// must not lead it into those stale bytes.
TEST_F(OrganizerDecoder, FileEntryStopsWhereTheFileStops) {
  std::vector<uint8_t> payload = encode_entry(std::vector{text_item(tag::text, "A")});
  payload[0] = 3;  // says three items, holds one
  for (const bool own_header : {true, false}) {
    SCOPED_TRACE(own_header ? "own header" : "foreign header");
    std::vector<uint8_t> buffer(max_data_file_size, 0);
    // The stale tail: two sound empty items right where the file ends.
    const auto file = data_file_bytes(payload);
    // Puts tag 200 at the two 4-byte header starts just past the file's end, leaving skip and
    // length zero. These are two empty items that a decoder trusting the count would take.
    for (std::size_t at = file.size(); at < file.size() + 8; at += 4) buffer[at] = 200;
    std::copy(file.begin(), file.end(), buffer.begin());
    // With the magic broken the outcome must be the same: one item and decode_malformed.
    if (!own_header) buffer[0] = 'X';
    // Reading file.size() bytes from the payload pointer would run 8 bytes past the file, exactly
    // over the two stale items. The decoder therefore has to count the header out of the length.
    EXPECT_EQ(decode_file_entry(memory, &entry, buffer.data() + data_header_size,
                                static_cast<int32_t>(file.size()), 40),
              decode_malformed);
    ASSERT_EQ(entry.count, 1);
    EXPECT_EQ(wide_view(static_cast<const WString*>(entry.items[0].data)), u"A");
    release();
  }
}

TEST_F(OrganizerDecoder, GarbageNeverCrashesAndAlwaysReleasesWhole) {
  // A fixed seed makes every round reproducible under its SCOPED_TRACE number.
  std::mt19937 random(20240611);
  const auto sound = encode_entry(assorted_items());
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes;
    if (round % 2 == 0) {
      // A sound entry with a few bytes changed and its end cut somewhere.
      bytes = sound;
      // random() % 4 gives 0 to 3, so the loop changes one to four bytes.
      for (int k = random() % 4; k >= 0; --k) bytes[random() % bytes.size()] = random() & 0xFF;
      // The new size ranges from 0 to the full length.
      bytes.resize(random() % (bytes.size() + 1));
    } else {
      // Plain noise with a small item count.
      bytes.resize(random() % 200);
      for (auto& byte : bytes) byte = random() & 0xFF;
      // Zeroing the count's high byte keeps the claimed count below 256.
      if (bytes.size() >= 2) bytes[1] = 0;
    }
    SCOPED_TRACE(round);
    const int32_t status = decode(bytes);
    ASSERT_TRUE(status == decode_ok || status == decode_malformed) << status;
    // The codec decoder is the reference: both must agree on the items and on whether the bytes
    // were sound.
    const auto expected = decode_items(bytes, 40);
    ASSERT_EQ(items_of_entry(), expected.items);
    ASSERT_EQ(status == decode_ok, expected.fault == Fault::none);
    release();
    ASSERT_EQ(memory.outstanding(), 0u);
  }
}

TEST_F(OrganizerDecoder, FailedAllocationDecodesNothing) {
  const auto bytes = encode_entry(assorted_items());
  // Arms a failure for the allocation after those made so far, which is the one decode_entry
  // makes.
  memory.fail_allocation(memory.allocations_made() + 1);
  EXPECT_EQ(decode(bytes), decode_no_memory);
  EXPECT_EQ(entry.count, 0);
  EXPECT_EQ(entry.items, nullptr);
  released = 0;
  release();
  // The failed decode leaves the record zeroed, so the release routine is never called.
  EXPECT_EQ(released, 0);
  EXPECT_EQ(memory.outstanding(), 0u);
}

TEST_F(OrganizerDecoder, ReleaseLeavesForeignRecordsAlone) {
  released = 0;
  release();  // never decoded: all zero
  EXPECT_EQ(released, 0);

  ASSERT_EQ(decode(encode_entry(assorted_items())), decode_ok);
  release();
  release();  // a second release finds a cleared record
  // Releasing an all-zero or already cleared record does not call the routine, so three releases
  // freed only once.
  EXPECT_EQ(released, 1);
  EXPECT_EQ(memory.outstanding(), 0u);
}

TEST_F(OrganizerDecoder, OverriddenKindDecidesTheData) {
  const std::vector<Item> items = {text_item(tag::start, "not a date")};
  {
    // The override lasts for its scope, and both fw_entry_tag_kind and the decoder follow it.
    TagKindOverride text_start(tag::start, kind_text);
    EXPECT_EQ(fw_entry_tag_kind(tag::start), kind_text);
    ASSERT_EQ(decode(encode_entry(items)), decode_ok);
    ASSERT_EQ(entry.count, 1);
    EXPECT_EQ(wide_view(static_cast<const WString*>(entry.items[0].data)), u"not a date");
    release();
  }
  EXPECT_EQ(fw_entry_tag_kind(tag::start), kind_datetime);
  // Back to a date-time: 20 bytes of text make a sound date-time.
  ASSERT_EQ(decode(encode_entry(items)), decode_ok);
  // Read as a date-time, byte 0 is the low byte of the first UTF-16 unit.
  EXPECT_EQ(static_cast<const uint8_t*>(entry.items[0].data)[0], 'n');
  release();
}

// Runs the firmware-facing entry points on a TestPhone. fw_entry_decode returns 0 on success and
// allocates under the firmware owner, and fw_release_routine supplies the routine that frees that
// memory again.
TEST(OrganizerServices, DecodeAndReleaseThroughThePhone) {
  test::TestPhone test_phone;
  Phone& phone = *test_phone;
  {
    const auto before = phone.memory.outstanding(Owner::firmware);
    // As the reader calls it: the payload after the header, the whole size.
    const auto file = data_file_bytes(encode_entry(assorted_items()));
    DecodedEntry entry{};
    EXPECT_EQ(fw_entry_decode(&entry, file.data() + data_header_size,
                              static_cast<int32_t>(file.size()), 40),
              0);
    EXPECT_EQ(entry.count, 9);
    EXPECT_GT(phone.memory.outstanding(Owner::firmware), before);
    // Kind numbers as the firmware sees them: 6 for a date-time, 5 for text, 3 for the type code.
    EXPECT_EQ(fw_entry_tag_kind(entry.items[3].tag), 6);
    EXPECT_EQ(fw_entry_tag_kind(entry.items[2].tag), 5);
    EXPECT_EQ(fw_entry_tag_kind(entry.items[0].tag), 3);
    fw_entry_release(&entry, fw_release_routine());
    EXPECT_EQ(phone.memory.outstanding(Owner::firmware), before);
    EXPECT_TRUE(phone.memory.reports().empty());
    EXPECT_TRUE(phone.faults.empty());
  }
}

}  // namespace
}  // namespace zefo::host::organizer
