// The store load: index and data files through the phone's decoder into the
// showed chain and the screen lines, on the loaded image of each family.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>

#include "host/organizer/store.h"
#include "tests/support/applet_lines.h"
#include "tests/support/settings_image.h"
#include "tests/support/temp_phone.h"

namespace {

using zefo::host::Applet;
using zefo::base::DateTime;
using zefo::host::Family;
using zefo::host::Owner;
using zefo::test::SettingsImage;
using zefo::test::TestPhone;
namespace org = zefo::host::organizer;
namespace setting = zefo::test::setting;

org::Appointment at(int day, int hour, const char* text, uint8_t type = org::type::meeting) {
  org::Appointment a;
  a.start = {2026, 3, day, hour, 0, 0};
  a.end = {2026, 3, day, hour + 1, 0, 0};
  a.text = text;
  a.type_code = type;
  return a;
}

std::vector<org::Item> items_of(int day, int hour, const char* text) {
  return {org::datetime_item(org::tag::start, {2026, 3, day, hour, 0, 0}),
          org::datetime_item(org::tag::end, {2026, 3, day, hour + 1, 0, 0}),
          org::text_item(org::tag::text, text)};
}

class StoreLoad : public testing::TestWithParam<Family> {
 protected:
  StoreLoad() : phone(GetParam()), store(phone.dir.path(), {.sync = false}) {
    store.create();
    settings.set(setting::MAX_APP_SHOWED, 5).set(setting::ENA_SHOW_APP_TYPE, 1);
  }
  ~StoreLoad() override {
    if (applet) {
      applet->close();
      EXPECT_EQ(phone->memory.outstanding(), 0u);
      EXPECT_TRUE(phone->memory.reports().empty());
    }
  }
  void start() {
    settings.write(phone.dir.path());
    applet = std::make_unique<Applet>(*phone);
    applet->start();
  }
  std::vector<std::string> texts() const { return zefo::test::shown_texts(*applet); }
  std::vector<std::string> opened_data_files() const {
    std::vector<std::string> out;
    for (const auto& e : zefo::test::events(*phone, "open"))
      if (e.str("path").find("\\data\\") != std::string::npos) out.push_back(e.str("path"));
    return out;
  }
  // An index with the bitmap given byte by byte from byte 6 on.
  void index_with(std::vector<uint8_t> bitmap, std::size_t length = 631) {
    std::vector<uint8_t> index(length, 0);
    std::copy_n(bitmap.begin(), std::min(bitmap.size(), length - 6), index.begin() + 6);
    store.write_index_bytes(index);
  }
  void data_at(int number, const std::vector<org::Item>& items) {
    store.write_data_bytes(number, org::data_file_bytes(org::encode_entry(items)));
  }

  TestPhone phone;
  org::OrganizerStore store;
  SettingsImage settings;
  std::unique_ptr<Applet> applet;
};

TEST_P(StoreLoad, BitmapIsReadMostSignificantBitFirst) {
  for (int i = 0; i < 9; ++i) data_at(i, items_of(4, 8 + i, std::string("E").append(std::to_string(i)).c_str()));
  index_with({0x81});  // entries 0 and 7
  start();
  EXPECT_EQ(texts(), (std::vector<std::string>{"E0", "E7"}));
}

TEST_P(StoreLoad, DataFilesLieInBase41Folders) {
  // The first entry of three folders, the last of the first, and the very last.
  const int entries[] = {0, 41, 1680, 1681, 4999};
  for (int i : entries) data_at(i, items_of(4, 9, "x"));
  std::vector<uint8_t> bitmap(625, 0);
  for (int i : entries) bitmap[i / 8] |= 0x80 >> (i % 8);
  index_with(bitmap);
  start();
  EXPECT_EQ(opened_data_files(), (std::vector<std::string>{
                                     "0:\\System\\apo\\app\\data\\00\\00\\00",
                                     "0:\\System\\apo\\app\\data\\00\\01\\00",
                                     "0:\\System\\apo\\app\\data\\00\\40\\40",
                                     "0:\\System\\apo\\app\\data\\01\\00\\00",
                                     "0:\\System\\apo\\app\\data\\02\\39\\38",
                                 }));
}

TEST_P(StoreLoad, EmptyBitmapOpensNoDataFile) {
  data_at(0, items_of(4, 9, "never"));
  start();
  EXPECT_TRUE(opened_data_files().empty());
  EXPECT_TRUE(texts().empty());
  // The lines are rebuilt all the same: five empty records.
  for (const auto& line : zefo::test::read_lines(*applet)) EXPECT_EQ(line.when, "0/0");
}

TEST_P(StoreLoad, TypeCodesDecideTheTypeWord) {
  settings.set(setting::MAX_APP_SHOWED, 5);
  store.add(at(4, 9, "Lunch", org::type::meeting));
  store.add(at(4, 10, "Ring", org::type::call));
  store.add(at(4, 11, "Plain", org::type::reminder));
  store.add(at(4, 12, "Odd", 3));  // not a type code: the entry is abandoned
  // The label takes the code in force where it stands: none yet here...
  store.add_items(std::vector<org::Item>{
      org::text_item(org::tag::label, "x"),
      org::datetime_item(org::tag::start, {2026, 3, 4, 13, 0, 0}),
      org::text_item(org::tag::text, "Party"), org::type_code_item(org::type::birthday)});
  // ...and a meeting here, whatever code follows it.
  store.add_items(std::vector<org::Item>{
      org::type_code_item(org::type::meeting), org::text_item(org::tag::label, "x"),
      org::datetime_item(org::tag::start, {2026, 3, 4, 14, 0, 0}),
      org::text_item(org::tag::text, "Review"), org::type_code_item(1)});
  start();
  EXPECT_EQ(texts(), (std::vector<std::string>{"Lunch /MEET/", "Ring /CALL/", "Plain", "Party",
                                               "Review /MEET/"}));
}

TEST_P(StoreLoad, EveryOtherTypeCodeHasItsWord) {
  store.add(at(4, 9, "Memo", org::type::voice));
  store.add(at(4, 10, "Beach", org::type::holiday));
  store.add(at(4, 11, "Ann", org::type::birthday));
  start();
  EXPECT_EQ(texts(), (std::vector<std::string>{"Memo /VOICE/", "Beach /HOLI/", "Ann /BIRTH/"}));
}

TEST_P(StoreLoad, NothingOfOneEntryShowsOnAnother) {
  store.add(at(4, 9, "Lunch", org::type::meeting));
  // Neither text nor type code: no text and no word, not Lunch's.
  store.add_items(
      std::vector<org::Item>{org::text_item(org::tag::label, "x"),
                             org::datetime_item(org::tag::start, {2026, 3, 4, 10, 0, 0})});
  // An abandoned entry's start must not reach the next one, which has none.
  store.add_items(std::vector<org::Item>{
      org::datetime_item(org::tag::start, {2026, 3, 4, 11, 0, 0}), org::type_code_item(5)});
  store.add_items(std::vector<org::Item>{org::text_item(org::tag::text, "Startless")});
  start();
  const auto lines = zefo::test::read_lines(*applet);
  EXPECT_EQ(lines[0].text, "Lunch /MEET/");
  EXPECT_EQ(lines[1].text, "");
  EXPECT_EQ(lines[1].when, "4/3");
  EXPECT_EQ(lines[2].when, "0/0");  // nothing else went in
}

TEST_P(StoreLoad, SkippedAndForeignItemsChangeNothing) {
  store.add_items(
      std::vector<org::Item>{org::datetime_item(org::tag::start, {2026, 3, 4, 9, 0, 0}, /*skip=*/1),
                             org::text_item(org::tag::text, "Skipped start")});
  store.add_items(std::vector<org::Item>{
      org::datetime_item(org::tag::start, {2026, 3, 5, 9, 0, 0}),
      org::text_item(org::tag::text, "Kept"), org::text_item(org::tag::note, "a note"),
      org::text_item(org::tag::place, "a place"), org::alarm_item(15),
      org::raw_item(200, {1, 2, 3}), org::text_item(org::tag::text, "Ignored", /*skip=*/1)});
  start();
  EXPECT_EQ(texts(), std::vector<std::string>{"Kept"});
}

TEST_P(StoreLoad, TheItemsKindDecidesBeforeItsTag) {
  store.add(at(4, 9, "Lunch"));
  // While the firmware calls tag 17 a place, a tag-17 item is no text.
  org::TagKindOverride place(org::tag::text, org::kind_place);
  start();
  const auto lines = zefo::test::read_lines(*applet);
  EXPECT_EQ(lines[0].when, "4/3");
  EXPECT_EQ(lines[0].text, " /MEET/");
}

TEST_P(StoreLoad, YearByteCountsFrom1792) {
  std::vector<uint8_t> moment(12, 0);
  moment[0] = 217;  // 2009
  moment[4] = 12;
  moment[5] = 5;
  moment[8] = 9;
  auto items = std::vector<org::Item>{org::raw_item(org::tag::start, moment),
                                      org::text_item(org::tag::text, "Old")};
  store.add_items(items);
  moment[0] = 235;  // 2027: in the future, so it goes in
  items[0] = org::raw_item(org::tag::start, moment);
  items[1] = org::text_item(org::tag::text, "Next year");
  store.add_items(items);
  start();
  // 5 December 2009 has long ended; 5 December 2027 has not.
  EXPECT_EQ(texts(), std::vector<std::string>{"Next year"});
  EXPECT_EQ(zefo::test::read_lines(*applet)[0].when, "5/12");
}

// Hour and minute come from bytes 8 and 9 of a date-time, for the start and
// for the end alike.
TEST_P(StoreLoad, TimesOfDayAreReadBack) {
  settings.set(setting::ENA_SHOW_CUR_APP, 1);
  // The clock stands at 2026-03-03 10:15.
  store.add_items(std::vector<org::Item>{
      org::datetime_item(org::tag::start, {2026, 3, 3, 14, 37, 0}),
      org::datetime_item(org::tag::end, {2026, 3, 3, 15, 2, 0}),
      org::text_item(org::tag::text, "Later today")});
  store.add_items(std::vector<org::Item>{
      org::datetime_item(org::tag::start, {2026, 3, 3, 9, 5, 0}),
      org::datetime_item(org::tag::end, {2026, 3, 3, 11, 48, 0}),
      org::text_item(org::tag::text, "Running")});
  start();
  const auto lines = zefo::test::read_lines(*applet);
  EXPECT_EQ(lines[0].text, "Running");
  EXPECT_EQ(lines[0].when, "11:48");  // in progress: its end
  EXPECT_EQ(lines[1].text, "Later today");
  EXPECT_EQ(lines[1].when, "14:37");
}

// A load that reads no index still rebuilds the lines: what the previous load
// showed goes.
TEST_P(StoreLoad, LinesAreRebuiltWhenTheIndexIsMissingOrRefused) {
  store.add(at(4, 9, "Lunch"));
  const auto index = *store.index_bytes();
  start();
  ASSERT_EQ(texts(), std::vector<std::string>{"Lunch /MEET/"});
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"missing", [&] { std::filesystem::remove(store.index_path()); }},
      // 193 bytes: too short for either family.
      {"refused", [&] { store.write_index_bytes(std::span(index.data(), 193)); }},
  };
  for (const auto& [name, damage] : cases) {
    SCOPED_TRACE(name);
    store.write_index_bytes(index);
    phone->send_settings_changed("4:\\ZBin\\etc\\Zefo.bcfg");
    ASSERT_EQ(texts(), std::vector<std::string>{"Lunch /MEET/"});
    damage();
    phone->send_settings_changed("4:\\ZBin\\etc\\Zefo.bcfg");
    EXPECT_TRUE(texts().empty());
    for (const auto& line : zefo::test::read_lines(*applet)) {
      EXPECT_EQ(line.when, "0/0");
      EXPECT_EQ(line.text, "");
    }
  }
}

TEST_P(StoreLoad, UnreadableEntriesAreSkippedAndTheRestStillShows) {
  store.add(at(4, 9, "Before"));
  const int missing = store.add(at(4, 10, "Missing"));
  const int huge = store.add(at(4, 11, "Huge"));
  const int tiny = store.add(at(4, 12, "Tiny"));
  store.add(at(4, 13, "After"));
  std::filesystem::remove(store.data_path(missing));
  // Over the 64 KiB buffer: a sound entry with bytes after its last item.
  auto big = org::data_file_bytes(org::encode_entry(org::appointment_items(at(4, 11, "Huge"))));
  big.resize(65536 + 1, 0xEE);
  store.write_data_bytes(huge, big);
  store.write_data_bytes(tiny, std::vector<uint8_t>{1, 2, 3, 4, 5});
  start();
  EXPECT_EQ(texts(), (std::vector<std::string>{"Before /MEET/", "After /MEET/"}));
}

TEST_P(StoreLoad, ShortReadsAreNotDecoded) {
  store.add(at(4, 9, "Cut"));
  // Only the data file's read comes up short: the index is read whole.
  phone->files.set_short_reads(3, "\\data\\");
  start();
  EXPECT_EQ(opened_data_files().size(), 1u);
  EXPECT_TRUE(texts().empty());
}

TEST_P(StoreLoad, DecoderNeverSeesBytesTheFileDidNotFill) {
  // A long entry first leaves its bytes in the file buffer.
  auto first = items_of(4, 9, "Filler");
  first.push_back(org::text_item(org::tag::note, std::string(200, 'z')));
  data_at(0, first);
  index_with({0xC0});
  // The second entry's text item claims 8 bytes more than its file holds; read
  // with the whole file size as its length the decoder would take them from
  // the first entry's leftovers. Whatever the file's header says of its size,
  // the file's own size bounds the decode.
  auto payload = org::encode_entry(
      std::vector<org::Item>{org::datetime_item(org::tag::start, {2026, 3, 4, 10, 0, 0}),
                             org::text_item(org::tag::text, "Truncated")});
  payload.resize(payload.size() - 8);
  const auto sound = org::data_file_bytes(payload);
  auto claims_more = sound;
  claims_more[6] = static_cast<uint8_t>(payload.size() + 8);  // the header's payload size
  claims_more[7] = static_cast<uint8_t>((payload.size() + 8) >> 8);
  auto foreign = sound;  // a header that gives no payload size
  std::copy_n("APO\x01\xFF\xFF\0\0", 8, foreign.begin());
  const std::pair<const char*, std::vector<uint8_t>> files[] = {
      {"own header", sound}, {"header claims more", claims_more}, {"foreign header", foreign}};
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    store.write_data_bytes(1, bytes);
    Applet applet(*phone);
    applet.start();
    const auto lines = zefo::test::read_lines(applet);
    EXPECT_EQ(lines[0].text, "Filler");
    EXPECT_EQ(lines[1].when, "4/3");  // the start before the cut was read
    EXPECT_EQ(lines[1].text, "");
    applet.close();
  }
}

TEST_P(StoreLoad, ItemCountThatLiesStopsWhereTheFileStops) {
  // The second file says three items and holds two; right after its end the
  // buffer still holds a sound text item of the first file.
  auto second = org::encode_entry(
      std::vector<org::Item>{org::datetime_item(org::tag::start, {2026, 3, 4, 10, 0, 0}),
                             org::text_item(org::tag::text, "Real")});
  second[0] = 3;
  const auto second_file = org::data_file_bytes(second);
  auto first_file = org::data_file_bytes(org::encode_entry(
      std::vector<org::Item>{org::raw_item(200, std::vector<uint8_t>(64, 0)),
                             org::datetime_item(org::tag::start, {2026, 3, 4, 9, 0, 0}),
                             org::text_item(org::tag::text, "Filler")}));
  const auto stale = org::encode_entry(std::vector{org::text_item(org::tag::text, "St")});
  std::copy(stale.begin() + 2, stale.end(),
            first_file.begin() + static_cast<long>(second_file.size()));
  store.write_data_bytes(0, first_file);
  store.write_data_bytes(1, second_file);
  index_with({0xC0});
  start();
  EXPECT_EQ(texts(), (std::vector<std::string>{"Filler", "Real"}));
  // The decoder is handed each file's whole size, header included.
  const auto decodes = zefo::test::events(*phone, "entry_decode");
  ASSERT_EQ(decodes.size(), 2u);
  EXPECT_EQ(decodes[0].num("length"), static_cast<int64_t>(first_file.size()));
  EXPECT_EQ(decodes[1].num("length"), static_cast<int64_t>(second_file.size()));
  EXPECT_EQ(decodes[1].num("max_items"), 40);
}

// A data file of its header alone is decoded (it holds no item, so nothing
// shows); one shorter than the header is passed over unread.
TEST_P(StoreLoad, AHeaderOnlyFileIsDecodedAndAShorterOneIsNot) {
  const auto header_only = org::data_file_bytes(std::vector<uint8_t>{});
  ASSERT_EQ(header_only.size(), 8u);
  store.write_data_bytes(0, header_only);
  store.write_data_bytes(1, std::vector<uint8_t>(header_only.begin(), header_only.end() - 1));
  index_with({0xC0});
  start();
  EXPECT_TRUE(texts().empty());
  const auto decodes = zefo::test::events(*phone, "entry_decode");
  ASSERT_EQ(decodes.size(), 1u);
  EXPECT_EQ(decodes[0].num("length"), 8);
}

TEST_P(StoreLoad, LoadLeavesTheGaugeAndTheDecoderBlocksAsFound) {
  for (int i = 0; i < 7; ++i) store.add(at(4 + i, 9, "Entry"));
  start();
  const auto* gauge = applet->global_as<int32_t>("max_alloc");
  // Trace buffer, head record with its two strings, five slots with two each.
  EXPECT_EQ(*gauge, 19);
  EXPECT_EQ(phone->memory.outstanding(Owner::applet), 19u);
  phone->send_settings_changed("4:\\ZBin\\etc\\Zefo.bcfg");
  EXPECT_EQ(*gauge, 19);
  EXPECT_EQ(phone->memory.outstanding(Owner::applet), 19u);
  EXPECT_EQ(phone->memory.outstanding(Owner::firmware), 0u);
}

INSTANTIATE_TEST_SUITE_P(Families, StoreLoad, testing::Values(Family::nsg, Family::el),
                         testing::PrintToStringParamName());

// Index files of several lengths, with entries 0 and 4984 in use: the nsg
// family takes exactly 631 bytes, the el family 194 or more.
struct IndexCase {
  std::size_t length;
  int nsg_shows;
  int el_shows;
};

void PrintTo(const IndexCase& c, std::ostream* out) {
  *out << "index of " << c.length << " bytes";
}

class IndexLength : public testing::TestWithParam<std::tuple<Family, IndexCase>> {};

TEST_P(IndexLength, DecidesWhetherTheStoreIsRead) {
  const auto [family, c] = GetParam();
  TestPhone phone(family);
  org::OrganizerStore store(phone.dir.path(), {.sync = false});
  store.create();
  store.write_data_bytes(0, org::data_file_bytes(org::encode_entry(items_of(4, 9, "first"))));
  store.write_data_bytes(4984, org::data_file_bytes(org::encode_entry(items_of(4, 10, "last"))));
  std::vector<uint8_t> index(c.length, 0);
  if (c.length > 6) index[6] = 0x80;
  if (c.length > 629) index[629] = 0x80;
  store.write_index_bytes(index);
  Applet applet(*phone);
  applet.start();
  const int expected = family == Family::nsg ? c.nsg_shows : c.el_shows;
  EXPECT_EQ(zefo::test::shown_texts(applet).size(), static_cast<std::size_t>(expected));
  applet.close();
  EXPECT_EQ(phone->memory.outstanding(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, IndexLength,
    testing::Combine(testing::Values(Family::nsg, Family::el),
                     testing::Values(IndexCase{631, 2, 2}, IndexCase{700, 2, 2},
                                     IndexCase{630, 0, 2}, IndexCase{194, 0, 1},
                                     IndexCase{193, 0, 0}, IndexCase{0, 0, 0})),
    [](const auto& info) {
      return std::string(zefo::host::family_name(std::get<0>(info.param))) + "_" +
             std::to_string(std::get<1>(info.param).length);
    });

}  // namespace
