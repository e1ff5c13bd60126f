/*
 * Tests OrganizerStore, which keeps organizer entries as files in a temporary folder laid out like
 * a phone's drive 0. The folder holds an index bitmap at System/apo/app/main and one data file per
 * entry number, each data file an 8-byte header plus an encoded entry. A change writes its data
 * files, makes them durable, then replaces the index through a temporary file and removes
 * leftovers, and a hook can observe or interrupt each step. This lets the tests show that a crash
 * or cancel leaves the old or new store whole, and that the next write sweeps stray files. Further
 * tests cover full stores, foreign or short indexes, damaged data files and links leading out of
 * the folder.
 */
#include "host/organizer/store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temp_phone.h"

namespace zefo::host::organizer {
namespace {

namespace fs = std::filesystem;

class OrganizerStoreTest : public ::testing::Test {
 protected:
  // Fixed times on the given day of March 2009, so tests vary only the day and the text.
  static Appointment meeting(int day, std::string text) {
    Appointment a;
    a.start = {2009, 3, day, 9, 5, 0};
    a.end = {2009, 3, day, 10, 0, 0};
    a.text = std::move(text);
    return a;
  }

  // Reads a whole file as bytes; a missing file gives an empty vector.
  static std::vector<uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  test::TempDir temp;
  const fs::path dir = temp.path();
  // Every store built here works on the same folder, so a new store object sees what earlier ones
  // wrote.
  OrganizerStore make() { return OrganizerStore(dir, StoreOptions{.sync = false}); }
};

TEST_F(OrganizerStoreTest, CreateMakesFoldersAndAnEmptyIndex) {
  auto store = make();
  store.create();
  EXPECT_TRUE(fs::is_directory(dir / "0/System/apo/app/data"));
  const auto index = file_bytes(dir / "0/System/apo/app/main");
  ASSERT_EQ(index.size(), 631u);
  const auto empty = empty_index();
  // The written index matches empty_index byte for byte, header included.
  EXPECT_TRUE(std::equal(index.begin(), index.end(), empty.begin()));
  EXPECT_TRUE(store.list().empty());
  // A second create keeps what is there.
  store.add(meeting(5, "kept"));
  // create on an existing store must not reset its index.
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
  // bare drops the optional type code and label, and late ends after 2100 so the year's high byte
  // is used.
  bare.label = false;
  Appointment late = meeting(7, "far");
  late.end = {2200, 1, 1, 0, 0, 0};

  for (const Appointment& a : {full, bare, late}) {
    const int number = store.add(a);
    const auto entry = store.read(number);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->problem, "");
    // appointment_items defines the items an Appointment becomes, and appointment() must turn them
    // back into the same Appointment.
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
  // Entry 0 takes the base-41 path 00/00/00.
  EXPECT_EQ(store.data_path(number), dir / "0/System/apo/app/data/00/00/00");
}

TEST_F(OrganizerStoreTest, AddTakesTheLowestFreeNumber) {
  auto store = make();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(store.add(meeting(1, "e" + std::to_string(i))), i);
  EXPECT_TRUE(store.remove(3));
  EXPECT_TRUE(store.remove(7));
  // remove reports false for a number already free and for 5000, which lies outside 0 to 4999; a
  // removed entry's data file is deleted.
  EXPECT_FALSE(store.remove(7));
  EXPECT_FALSE(store.remove(5000));
  EXPECT_FALSE(fs::exists(store.data_path(3)));
  EXPECT_EQ(store.list(), (std::vector<int>{0, 1, 2, 4, 5, 6, 8, 9}));
  EXPECT_FALSE(store.read(3));
  // add reuses the lowest cleared bit before going past 9.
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
  // add_items stores the items as given, so a four-byte start passes encoding and is only caught
  // when read back.
  const int number = store.add_items(items);
  const auto entry = store.read(number);
  ASSERT_TRUE(entry);
  // The raw date-time of 4 bytes is a fault: what came before it survives.
  EXPECT_EQ(entry->problem, describe(Fault::short_datetime));
  EXPECT_EQ(entry->items, std::vector<Item>(items.begin(), items.begin() + 3));

  // Without the raw start the list is sound and reads back with no problem.
  const std::vector<Item> sound = {items[0], items[1], items[2], items[4], items[5], items[6]};
  store.put_items(number, sound);
  const auto again = store.read(number);
  EXPECT_EQ(again->problem, "");
  EXPECT_EQ(again->items, sound);
  const Appointment read = again->appointment();
  EXPECT_EQ(read.start, (base::DateTime{2010, 5, 6, 7, 8, 0}));  // the skipped one passed over
  // With two text items appointment() gave the later one, and the label counts though it comes
  // first.
  EXPECT_EQ(read.text, "two");
  EXPECT_FALSE(read.type_code);
  EXPECT_TRUE(read.label);
}

TEST_F(OrganizerStoreTest, PutItemsWritesAtAnyNumber) {
  auto store = make();
  const std::vector<Item> items = {type_code_item(type::call)};
  // put_items ignores the lowest-free rule: it sets whichever bit it is given and makes the
  // folders that number needs.
  for (int number : {4999, 1681, 41}) store.put_items(number, items);
  EXPECT_EQ(store.list(), (std::vector<int>{41, 1681, 4999}));
  EXPECT_TRUE(fs::is_regular_file(dir / "0/System/apo/app/data/02/39/38"));
  EXPECT_TRUE(fs::is_regular_file(dir / "0/System/apo/app/data/01/00/00"));
  EXPECT_TRUE(fs::is_regular_file(dir / "0/System/apo/app/data/00/01/00"));
  const auto index = *store.index_bytes();
  // Entry 4999 is the last bit of the last byte.
  EXPECT_EQ(index[630], 0x01);
  EXPECT_THROW(store.put_items(5000, items), std::invalid_argument);
  // Numbers 0 to 40 are still free, so add_items takes 0.
  EXPECT_EQ(store.add_items(items), 0);
}

TEST_F(OrganizerStoreTest, FullStoreIsAClearError) {
  auto store = make();
  // entry_count appointments fill every number from 0 to 4999 in one add_all.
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
  // The refused add leaves the index byte for byte as it was.
  EXPECT_EQ(*store.index_bytes(), before);

  ASSERT_TRUE(store.remove(2500));
  // add_all is all or nothing: two entries do not fit one free number, so even that number stays
  // unused.
  EXPECT_THROW(store.add_all(std::vector<Appointment>(2, meeting(3, "two"))), StoreFull);
  EXPECT_FALSE(store.in_use(2500));
  EXPECT_EQ(store.add(meeting(3, "fits")), 2500);
}

TEST_F(OrganizerStoreTest, EntryLargerThanTheReadersBufferIsRefused) {
  auto store = make();
  // Each item fits the 16-bit item length, but together they exceed the reader's buffer. The store
  // itself refuses them, and no file or bit is left behind.
  const std::vector<Item> huge = {raw_item(200, std::vector<uint8_t>(40000)),
                                  raw_item(201, std::vector<uint8_t>(40000))};
  EXPECT_THROW(store.add_items(huge), std::length_error);
  EXPECT_TRUE(store.list().empty());
  EXPECT_FALSE(fs::exists(store.data_path(0)));
}

TEST_F(OrganizerStoreTest, ForeignIndexIsNeverOverwritten) {
  auto store = make();
  std::vector<uint8_t> foreign(631, 0);
  // An index without the store's header: all zeros except entry 0's bit in byte 6.
  foreign[6] = 0x80;
  store.write_index_bytes(foreign);
  EXPECT_EQ(store.list(), std::vector<int>{0});  // readers skip the header
  // Writes refuse an index the store did not make, and the file stays exactly as planted.
  EXPECT_THROW(store.add(meeting(1, "x")), StoreError);
  EXPECT_THROW(store.remove(0), StoreError);
  EXPECT_EQ(file_bytes(store.index_path()), foreign);

  const std::vector<uint8_t> short_index(193, 0xFF);
  store.write_index_bytes(short_index);
  // 193 bytes give (193 - 6) * 8 = 1496 set bits; its 0xFF header is not the store's either, so
  // add still refuses.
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
  // One sound file is damaged in three ways: a broken magic, a size field raised by 10 in its low
  // byte, and a file one byte short of its last item.
  auto with_header = data_file_bytes(payload);
  auto wrong_magic = with_header;
  wrong_magic[0] = 'X';
  auto long_claim = with_header;
  long_claim[6] += 10;
  auto truncated = with_header;
  truncated.pop_back();
  // Problems are matched by substring. A size claim beyond the file still yields the one whole
  // item, while a cut item yields none.
  const Case cases[] = {
      {"missing", {}, "no data file", 0},
      {"short", {'Z', 'E', 'N'}, "shorter than its 8-byte header", 0},
      {"magic", wrong_magic, "magic", 0},
      {"size claim", long_claim, "payload bytes", 1},
      {"cut item", truncated, "header gives", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restores a sound entry 0 before each case, so one case's damage cannot reach the next.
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

// The texts of the entries in use, sorted, each read back sound.
std::vector<std::string> texts(const OrganizerStore& store) {
  std::vector<std::string> out;
  for (const StoredEntry& entry : store.read_all()) {
    EXPECT_EQ(entry.problem, "") << entry.number;
    out.push_back(entry.appointment().text);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Every file beneath the store's data folder, and a temporary index.
std::vector<std::string> files_of(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& file : fs::recursive_directory_iterator(dir / "0/System/apo/app/data"))
    if (file.is_regular_file()) out.push_back(fs::relative(file.path(), dir).string());
  if (fs::exists(dir / "0/System/apo/app/main.tmp")) out.push_back("main.tmp");
  std::sort(out.begin(), out.end());
  return out;
}

// Paths of the data files the index names; these equal files_of exactly when no stray file is
// left.
std::vector<std::string> named_files(const OrganizerStore& store, const fs::path& dir) {
  std::vector<std::string> out;
  for (const int number : store.list())
    out.push_back(fs::relative(store.data_path(number), dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

// A change that removes, rewrites and adds, interrupted at every step it
// takes (after each data file, before and after the durable point, before
// and after the index rename, before the replaced files go): the store is the
// old one or the new one, never a mix, and the next write deletes every file
// no entry names.
TEST_F(OrganizerStoreTest, AnInterruptedChangeLeavesTheOldStoreOrTheNew) {
  // Thrown from the step hook to stand for a crash at that point.
  struct Crash {};
  // Each run removes the drive folder and starts over with a, b, c and d at numbers 0 to 3.
  const auto fresh = [&] {
    fs::remove_all(dir / "0");
    auto store = make();
    store.add_all(std::vector{meeting(1, "a"), meeting(2, "b"), meeting(3, "c"), meeting(4, "d")});
    return store;
  };
  // Removes b, rewrites number 2 from c to c2, and adds e, f and g.
  StoreChange change;
  change.remove = {1};
  change.rewrite.emplace_back(2, appointment_items(meeting(3, "c2")));
  for (const char* text : {"e", "f", "g"})
    change.add.push_back(appointment_items(meeting(5, text)));
  const std::vector<std::string> before = {"a", "b", "c", "d"};
  const std::vector<std::string> after = {"a", "c2", "d", "e", "f", "g"};

  // The steps of an uninterrupted change, in order.
  std::vector<WriteStep> steps;
  {
    auto store = fresh();
    store.set_step_hook([&](WriteStep step) { steps.push_back(step); });
    store.apply(change);
    EXPECT_EQ(texts(store), after);
    EXPECT_EQ(files_of(dir), named_files(store, dir));
  }
  // Four data files, one rewrite and three adds, come before the single durable step. The index
  // then goes through its temporary file, and the replaced files go last.
  const std::vector<WriteStep> expected_steps = {
      WriteStep::data_in_place,  WriteStep::data_in_place,    WriteStep::data_in_place,
      WriteStep::data_in_place,  WriteStep::data_durable,     WriteStep::index_temporary_written,
      WriteStep::index_in_place, WriteStep::leftovers_removed};
  ASSERT_EQ(steps, expected_steps);

  for (std::size_t crash_at = 0; crash_at < steps.size(); ++crash_at) {
    SCOPED_TRACE("crash at step " + std::to_string(crash_at));
    auto store = fresh();
    std::size_t seen = 0;
    store.set_step_hook([&](WriteStep) {
      // Throwing on the crash_at-th step aborts apply right after that step was reported.
      if (seen++ == crash_at) throw Crash{};
    });
    EXPECT_THROW(store.apply(change), Crash);
    store.set_step_hook({});
    // The hook fires once a step is done, so a crash at index_in_place or later finds the renamed
    // index and the store reads as the new one.
    const bool switched = steps[crash_at] == WriteStep::index_in_place ||
                          steps[crash_at] == WriteStep::leftovers_removed;
    std::vector<std::string> now = switched ? after : before;
    EXPECT_EQ(texts(store), now);
    // The next write finds the store sound and leaves only named files.
    store.add(meeting(9, "next"));
    now.push_back("next");
    std::sort(now.begin(), now.end());
    EXPECT_EQ(texts(store), now);
    EXPECT_EQ(files_of(dir), named_files(store, dir));
  }
}

TEST_F(OrganizerStoreTest, ACancelledChangeWritesNothing) {
  auto store = make();
  store.add(meeting(1, "kept"));
  std::size_t asked = 0;
  // The cancel test is asked before each data file and answers yes on its third call.
  store.set_cancel_test([&] { return ++asked > 2; });  // stop after two data files
  StoreChange change;
  for (const char* text : {"x", "y", "z"})
    change.add.push_back(appointment_items(meeting(2, text)));
  EXPECT_THROW(store.apply(change), WriteCancelled);
  // The two data files written before the third ask do not survive, and the index still names only
  // kept.
  EXPECT_EQ(asked, 3u);
  EXPECT_EQ(texts(store), std::vector<std::string>{"kept"});
  EXPECT_EQ(files_of(dir), named_files(store, dir));
}

TEST_F(OrganizerStoreTest, RewritesInAFullStoreUseTheRoomRemovalsMakeOrTheirOwnFile) {
  // A full store: the rewrite of an entry can only go to the number a
  // removal frees, which the removal commits first.
  auto store = make();
  std::vector<Appointment> all(entry_count, meeting(1, "full"));
  store.add_all(all);
  StoreChange change;
  change.remove = {0};
  change.rewrite.emplace_back(1, appointment_items(meeting(2, "moved")));
  // The removal of 0 is committed first, so the rewrite of 1 lands at 0 and 1 becomes free.
  // rewritten lists where each rewrite went.
  EXPECT_EQ(store.apply(change).rewritten, std::vector<int>{0});
  EXPECT_EQ(store.read(0)->appointment().text, "moved");
  EXPECT_FALSE(store.in_use(1));
  store.add(meeting(1, "full again"));
  // No room at all: each rewrite replaces its own file after the index, and
  // an interruption among those renames leaves every entry whole.
  StoreChange in_place;
  for (int number : {2, 3})
    in_place.rewrite.emplace_back(number, appointment_items(meeting(3, "new")));
  struct Crash {};
  int renamed = 0;
  // Crashes right after the first in-place rename.
  store.set_step_hook([&](WriteStep step) {
    if (step == WriteStep::rewritten_in_place && ++renamed == 1) throw Crash{};
  });
  EXPECT_THROW(store.apply(in_place), Crash);
  store.set_step_hook({});
  // Entry 2 already has its new file and entry 3 its old one, and both read back without a
  // problem.
  EXPECT_EQ(store.read(2)->appointment().text, "new");
  EXPECT_EQ(store.read(3)->appointment().text, "full");
  EXPECT_EQ(store.read(3)->problem, "");
  // Applying again finishes both rewrites while the store stays full.
  EXPECT_EQ(store.apply(in_place).rewritten, (std::vector<int>{2, 3}));
  EXPECT_EQ(store.read(3)->appointment().text, "new");
  EXPECT_EQ(store.list().size(), static_cast<std::size_t>(entry_count));
  EXPECT_EQ(files_of(dir), named_files(store, dir));
  StoreChange too_many;
  too_many.add.push_back(appointment_items(meeting(4, "nowhere")));
  // With every number in use, an add has nowhere to go.
  EXPECT_THROW(store.apply(too_many), StoreFull);
}

TEST_F(OrganizerStoreTest, LeftoversOfACrashShowAsNoEntry) {
  auto store = make();
  store.add(meeting(1, "real"));
  // A half-written temporary index and data file, and a data file whose bit
  // was never set.
  std::ofstream(dir / "0/System/apo/app/main.tmp", std::ios::binary) << "ZO";
  std::ofstream(store.data_path(1).string() + ".tmp", std::ios::binary) << "ZENT";
  // write_data_bytes writes the file but sets no bit, leaving an orphan.
  store.write_data_bytes(2, data_file_bytes(encode_entry(appointment_items(meeting(2, "orphan")))));
  EXPECT_EQ(store.list(), std::vector<int>{0});
  // read goes by the index, so the orphan counts as absent.
  EXPECT_FALSE(store.read(2));
  EXPECT_EQ(store.add(meeting(3, "next")), 1);
  // Adding at the orphan's number replaces its file.
  EXPECT_EQ(store.add(meeting(4, "over the orphan")), 2);
  EXPECT_EQ(store.read(2)->appointment().text, "over the orphan");
  EXPECT_EQ(store.list(), (std::vector<int>{0, 1, 2}));
  // The writes deleted the leftovers.
  EXPECT_EQ(files_of(dir), named_files(store, dir));
}

// A failed write names the store's file, never the temporary beside it.
TEST_F(OrganizerStoreTest, AFailedWriteNamesTheIndexNotItsTemporary) {
  auto store = make();
  store.add(meeting(1, "real"));
  // A folder where the temporary index goes cannot be replaced.
  fs::create_directories(dir / "0/System/apo/app/main.tmp/in");
  try {
    store.add(meeting(2, "refused"));
    ADD_FAILURE() << "the write went through";
  } catch (const StoreError& error) {
    const std::string said = error.what();
    EXPECT_NE(said.find("System/apo/app/main"), std::string::npos) << said;
    EXPECT_EQ(said.find("main.tmp"), std::string::npos) << said;
  }
  // The failed add leaves the listing as it was.
  EXPECT_EQ(store.list(), std::vector<int>{0});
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
  // Links at the index or the data folder refuse writes, and links at the folder or the data file
  // make reading entry 0 report the link. A link at a temporary is replaced by the write.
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
    // The data folder's link points at the outside directory; every other link points at the
    // user's file.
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
      // The data-file case writes entry 0 so the write meets the link itself. The others write
      // entry 1, whose write passes through the temporary link.
      store.put_items(c.link == std::string("data/00/00/00") ? 0 : 1,
                      appointment_items(meeting(2, "one")));
      // No link remains where the write went.
      EXPECT_FALSE(fs::is_symlink(link));
    }
    EXPECT_EQ(file_bytes(users_file), notes);
    // The outside folder still holds only the notes file, so no write landed there.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), {}), 1);
  }
}

}  // namespace
}  // namespace zefo::host::organizer
