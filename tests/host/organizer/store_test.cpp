#include "host/organizer/store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/temp_phone.h"

namespace zefo::host::organizer {
namespace {

namespace fs = std::filesystem;

class OrganizerStoreTest : public ::testing::Test {
 protected:
  static Appointment meeting(int day, std::string text) {
    Appointment a;
    a.start = {2009, 3, day, 9, 5, 0};
    a.end = {2009, 3, day, 10, 0, 0};
    a.text = std::move(text);
    return a;
  }

  static std::vector<uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  test::TempDir temp;
  const fs::path dir = temp.path();
  OrganizerStore make() { return OrganizerStore(dir, StoreOptions{.sync = false}); }
};

TEST_F(OrganizerStoreTest, CreateMakesFoldersAndAnEmptyIndex) {
  auto store = make();
  store.create();
  EXPECT_TRUE(fs::is_directory(dir / "0/System/apo/app/data"));
  const auto index = file_bytes(dir / "0/System/apo/app/main");
  ASSERT_EQ(index.size(), 631u);
  const auto empty = empty_index();
  EXPECT_TRUE(std::equal(index.begin(), index.end(), empty.begin()));
  EXPECT_TRUE(store.list().empty());
  // A second create keeps what is there.
  store.add(meeting(5, "kept"));
  store.create();
  EXPECT_EQ(store.list(), std::vector<int>{0});
}

TEST_F(OrganizerStoreTest, AppointmentsRoundTrip) {
  auto store = make();
  Appointment full = meeting(5, "Porada \xC4\x8D. 3 \xE2\x80\x94 \xF0\x9F\x93\x85");
  full.type_code = type::birthday;
  full.place = "Zasedac\xC3\xAD m\xC3\xADstnost";
  full.alarm_minutes = 45;
  Appointment bare = meeting(6, "");
  bare.type_code.reset();
  bare.label = false;
  Appointment late = meeting(7, "far");
  late.end = {2200, 1, 1, 0, 0, 0};

  for (const Appointment& a : {full, bare, late}) {
    const int number = store.add(a);
    const auto entry = store.read(number);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->problem, "");
    EXPECT_EQ(entry->items, appointment_items(a));
    EXPECT_EQ(entry->appointment(), a);
  }
}

TEST_F(OrganizerStoreTest, DataFileIsHeaderAndEncodedEntry) {
  auto store = make();
  const Appointment a = meeting(5, "x");
  const int number = store.add(a);
  const auto bytes = file_bytes(store.data_path(number));
  EXPECT_EQ(bytes, data_file_bytes(encode_entry(appointment_items(a))));
  EXPECT_EQ(store.data_path(number), dir / "0/System/apo/app/data/00/00/00");
}

TEST_F(OrganizerStoreTest, AddTakesTheLowestFreeNumber) {
  auto store = make();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(store.add(meeting(1, "e" + std::to_string(i))), i);
  EXPECT_TRUE(store.remove(3));
  EXPECT_TRUE(store.remove(7));
  EXPECT_FALSE(store.remove(7));
  EXPECT_FALSE(store.remove(5000));
  EXPECT_FALSE(fs::exists(store.data_path(3)));
  EXPECT_EQ(store.list(), (std::vector<int>{0, 1, 2, 4, 5, 6, 8, 9}));
  EXPECT_FALSE(store.read(3));
  EXPECT_EQ(store.add(meeting(2, "into 3")), 3);
  EXPECT_EQ(store.add(meeting(2, "into 7")), 7);
  EXPECT_EQ(store.add(meeting(2, "new")), 10);
  EXPECT_EQ(store.read(3)->appointment().text, "into 3");
  EXPECT_EQ(store.read(4)->appointment().text, "e4");
}

TEST_F(OrganizerStoreTest, ExplicitItemsAreStoredAsGiven) {
  auto store = make();
  // Out of order, repeated, skipped, unknown, no type code, no end.
  const std::vector<Item> items = {
      text_item(tag::label, "first"),
      datetime_item(tag::start, {2009, 1, 2, 3, 4, 0}, 1),
      raw_item(222, {1, 2, 3, 4, 5}),
      raw_item(tag::start, {'n', 0, 'o', 0}),  // a text-like payload where a date-time belongs
      datetime_item(tag::start, {2010, 5, 6, 7, 8, 0}),
      text_item(tag::text, "one"),
      text_item(tag::text, "two"),
  };
  const int number = store.add_items(items);
  const auto entry = store.read(number);
  ASSERT_TRUE(entry);
  // The raw date-time of 4 bytes is a fault: what came before it survives.
  EXPECT_EQ(entry->problem, describe(Fault::short_datetime));
  EXPECT_EQ(entry->items, std::vector<Item>(items.begin(), items.begin() + 3));

  const std::vector<Item> sound = {items[0], items[1], items[2], items[4], items[5], items[6]};
  store.put_items(number, sound);
  const auto again = store.read(number);
  EXPECT_EQ(again->problem, "");
  EXPECT_EQ(again->items, sound);
  const Appointment read = again->appointment();
  EXPECT_EQ(read.start, (DateTime{2010, 5, 6, 7, 8, 0}));  // the skipped one passed over
  EXPECT_EQ(read.text, "two");
  EXPECT_FALSE(read.type_code);
  EXPECT_TRUE(read.label);
}

TEST_F(OrganizerStoreTest, PutItemsWritesAtAnyNumber) {
  auto store = make();
  const std::vector<Item> items = {type_code_item(type::call)};
  for (int number : {4999, 1681, 41}) store.put_items(number, items);
  EXPECT_EQ(store.list(), (std::vector<int>{41, 1681, 4999}));
  EXPECT_TRUE(fs::is_regular_file(dir / "0/System/apo/app/data/02/39/38"));
  EXPECT_TRUE(fs::is_regular_file(dir / "0/System/apo/app/data/01/00/00"));
  EXPECT_TRUE(fs::is_regular_file(dir / "0/System/apo/app/data/00/01/00"));
  const auto index = *store.index_bytes();
  EXPECT_EQ(index[630], 0x01);
  EXPECT_THROW(store.put_items(5000, items), std::invalid_argument);
  EXPECT_EQ(store.add_items(items), 0);
}

TEST_F(OrganizerStoreTest, FullStoreIsAClearError) {
  auto store = make();
  const std::vector<Appointment> all(entry_count, meeting(1, "busy"));
  const auto numbers = store.add_all(all);
  ASSERT_EQ(numbers.size(), 5000u);
  EXPECT_EQ(numbers.front(), 0);
  EXPECT_EQ(numbers.back(), 4999);
  EXPECT_EQ(store.read(4999)->appointment().text, "busy");
  const auto before = *store.index_bytes();
  try {
    store.add(meeting(2, "one more"));
    FAIL() << "a full store took another entry";
  } catch (const StoreFull& full) {
    EXPECT_NE(std::string(full.what()).find("full"), std::string::npos) << full.what();
  }
  EXPECT_EQ(*store.index_bytes(), before);

  ASSERT_TRUE(store.remove(2500));
  EXPECT_THROW(store.add_all(std::vector<Appointment>(2, meeting(3, "two"))), StoreFull);
  EXPECT_FALSE(store.in_use(2500));
  EXPECT_EQ(store.add(meeting(3, "fits")), 2500);
}

TEST_F(OrganizerStoreTest, EntryLargerThanTheReadersBufferIsRefused) {
  auto store = make();
  const std::vector<Item> huge = {raw_item(200, std::vector<uint8_t>(40000)),
                                  raw_item(201, std::vector<uint8_t>(40000))};
  EXPECT_THROW(store.add_items(huge), std::length_error);
  EXPECT_TRUE(store.list().empty());
  EXPECT_FALSE(fs::exists(store.data_path(0)));
}

TEST_F(OrganizerStoreTest, ForeignIndexIsNeverOverwritten) {
  auto store = make();
  std::vector<uint8_t> foreign(631, 0);
  foreign[6] = 0x80;
  store.write_index_bytes(foreign);
  EXPECT_EQ(store.list(), std::vector<int>{0});  // readers skip the header
  EXPECT_THROW(store.add(meeting(1, "x")), StoreError);
  EXPECT_THROW(store.remove(0), StoreError);
  EXPECT_EQ(file_bytes(store.index_path()), foreign);

  const std::vector<uint8_t> short_index(193, 0xFF);
  store.write_index_bytes(short_index);
  EXPECT_EQ(store.list().size(), (193u - 6u) * 8u);
  EXPECT_THROW(store.add(meeting(1, "x")), StoreError);
}

TEST_F(OrganizerStoreTest, ReadBackNamesWhatIsWrong) {
  auto store = make();
  const std::vector<Item> items = {text_item(tag::text, "hello")};
  const auto payload = encode_entry(items);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;  // empty: no data file at all
    const char* problem_has;
    std::size_t items;
  };
  auto with_header = data_file_bytes(payload);
  auto wrong_magic = with_header;
  wrong_magic[0] = 'X';
  auto long_claim = with_header;
  long_claim[6] += 10;
  auto truncated = with_header;
  truncated.pop_back();
  const Case cases[] = {
      {"missing", {}, "no data file", 0},
      {"short", {'Z', 'E', 'N'}, "shorter than its 8-byte header", 0},
      {"magic", wrong_magic, "magic", 0},
      {"size claim", long_claim, "payload bytes", 1},
      {"cut item", truncated, "header gives", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store.put_items(0, items);
    if (c.file.empty()) {
      fs::remove(store.data_path(0));
    } else {
      store.write_data_bytes(0, c.file);
    }
    const auto entry = store.read(0);
    ASSERT_TRUE(entry);
    EXPECT_NE(entry->problem.find(c.problem_has), std::string::npos) << entry->problem;
    EXPECT_EQ(entry->items.size(), c.items);
  }
}

// An interruption at each step of an add leaves the store as it was or as it
// should be, never a set bit without its complete data file.
TEST_F(OrganizerStoreTest, InterruptedAddKeepsTheStoreSound) {
  struct Crash {};
  const WriteStep steps[] = {WriteStep::data_temporary_written, WriteStep::data_in_place,
                             WriteStep::index_temporary_written, WriteStep::index_in_place};
  for (WriteStep at : steps) {
    SCOPED_TRACE(static_cast<int>(at));
    fs::remove_all(dir / "0");
    auto store = make();
    store.add(meeting(1, "zero"));
    store.add(meeting(2, "one"));
    store.remove(0);
    store.set_step_hook([at](WriteStep step) {
      if (step == at) throw Crash{};
    });
    EXPECT_THROW(store.add(meeting(3, "new")), Crash);
    store.set_step_hook({});

    const bool added = at == WriteStep::index_in_place;
    EXPECT_EQ(store.list(), (added ? std::vector<int>{0, 1} : std::vector<int>{1}));
    for (int number : store.list()) {
      const auto entry = store.read(number);
      EXPECT_EQ(entry->problem, "") << number;
    }
    EXPECT_EQ(store.read(1)->appointment(), meeting(2, "one"));
    // Whatever was left behind, the next add goes on from a sound store.
    const int next = store.add(meeting(4, "after"));
    EXPECT_EQ(next, added ? 2 : 0);
    EXPECT_EQ(store.read(next)->appointment().text, "after");
    EXPECT_EQ(store.read(1)->appointment(), meeting(2, "one"));
  }
}

TEST_F(OrganizerStoreTest, InterruptedRemoveKeepsTheEntryWhole) {
  struct Crash {};
  for (WriteStep at : {WriteStep::index_temporary_written, WriteStep::index_in_place}) {
    SCOPED_TRACE(static_cast<int>(at));
    fs::remove_all(dir / "0");
    auto store = make();
    store.add(meeting(1, "stays?"));
    store.set_step_hook([at](WriteStep step) {
      if (step == at) throw Crash{};
    });
    EXPECT_THROW(store.remove(0), Crash);
    store.set_step_hook({});
    if (at == WriteStep::index_temporary_written) {
      EXPECT_EQ(store.list(), std::vector<int>{0});
      EXPECT_EQ(store.read(0)->appointment().text, "stays?");
    } else {
      // The bit is clear; a leftover data file shows nowhere.
      EXPECT_TRUE(store.list().empty());
      EXPECT_FALSE(store.read(0));
    }
  }
}

TEST_F(OrganizerStoreTest, LeftoversOfACrashShowAsNoEntry) {
  auto store = make();
  store.add(meeting(1, "real"));
  // A half-written temporary index and data file, and a data file whose bit
  // was never set.
  std::ofstream(dir / "0/System/apo/app/main.tmp", std::ios::binary) << "ZO";
  std::ofstream(store.data_path(1).string() + ".tmp", std::ios::binary) << "ZENT";
  store.write_data_bytes(2, data_file_bytes(encode_entry(appointment_items(meeting(2, "orphan")))));
  EXPECT_EQ(store.list(), std::vector<int>{0});
  EXPECT_FALSE(store.read(2));
  EXPECT_EQ(store.add(meeting(3, "next")), 1);
  EXPECT_EQ(store.add(meeting(4, "over the orphan")), 2);
  EXPECT_EQ(store.read(2)->appointment().text, "over the orphan");
  EXPECT_EQ(store.list(), (std::vector<int>{0, 1, 2}));
}

// Links planted in a store: each leads out of drive 0 to a file of the
// user's. Reads through them are refused with the path named, writes replace
// the link in the store, and the user's file is never read or changed.
TEST_F(OrganizerStoreTest, LinksOutOfTheDriveAreNeverFollowed) {
  struct Case {
    const char* name;
    const char* link;  // under 0/System/apo/app, made after entry 0 is added
    bool add_refused;  // otherwise the add replaces the link
    bool entry_refused;
  };
  const Case cases[] = {
      {"index", "main", true, false},
      {"temporary index", "main.tmp", false, false},
      {"data folder", "data", true, true},
      {"data file", "data/00/00/00", false, true},
      {"temporary data file", "data/00/00/01.tmp", false, false},
  };
  test::TempDir outside;
  const fs::path users_file = outside.path() / "notes";
  const std::string text = "the user's notes";
  const std::vector<uint8_t> notes(text.begin(), text.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "0");
    std::ofstream(users_file) << text;
    auto store = make();
    store.add(meeting(1, "zero"));
    const fs::path link = dir / "0/System/apo/app" / c.link;
    fs::remove_all(link);
    fs::create_symlink(c.link == std::string("data") ? outside.path() : users_file, link);

    if (c.entry_refused) {
      const auto entry = store.read(0);
      ASSERT_TRUE(entry);
      EXPECT_NE(entry->problem.find("refused: a link leads out"), std::string::npos)
          << entry->problem;
    }
    if (c.add_refused) {
      try {
        store.put_items(1, appointment_items(meeting(2, "one")));
        ADD_FAILURE() << "the write went through";
      } catch (const StoreError& error) {
        EXPECT_NE(std::string(error.what()).find("refused: a link leads out"), std::string::npos)
            << error.what();
      }
    } else {
      store.put_items(c.link == std::string("data/00/00/00") ? 0 : 1,
                      appointment_items(meeting(2, "one")));
      EXPECT_FALSE(fs::is_symlink(link));
    }
    EXPECT_EQ(file_bytes(users_file), notes);
    EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), {}), 1);
  }
}

}  // namespace
}  // namespace zefo::host::organizer
