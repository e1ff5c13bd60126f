// The settings block, the settings file on drives 4 and 0, and the name
// comparison used to recognise the applet's own file.
#include "settings/config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/settings_image.h"
#include "tests/support/temp_phone.h"

namespace {

using zefo::test::SettingsImage;
using zefo::test::TestPhone;
using Bytes = std::vector<std::byte>;
namespace setting = zefo::test::setting;

// The block as the image gives it, taken before any test can change it.
const zefo::ConfigBlock kLoadedBlock = zefo::CONFIG_C;

Bytes block_bytes() {
  const auto* first = reinterpret_cast<const std::byte*>(&zefo::CONFIG_C);
  return Bytes(first, first + sizeof(zefo::CONFIG_C));
}

// A settings image unlike the defaults everywhere that matters: values, an
// item's text and a choice text.
Bytes custom_image() {
  Bytes bytes = SettingsImage()
                    .set(setting::MAX_APP_SHOWED, 4)
                    .set(setting::RCNFQ_PERIOD, 0)
                    .set(setting::TXT_FONT, 7)
                    .set(setting::TXT_COLOR_LINE, 0x11223344u)
                    .bytes();
  std::memcpy(bytes.data() + 0x004, "Zeige Zefo", 11);      // cfghdr0's name
  std::memcpy(bytes.data() + 0x180, "Gesperrt", 9);         // first "Show In" choice
  std::memcpy(bytes.data() + 0x434 + 64, "Rechts\0\0", 8);  // third "Text align" choice
  return bytes;
}

class SettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    zefo::CONFIG_C = kLoadedBlock;
    zefo::successed_config_filename = kEarlier;
  }
  void TearDown() override {
    zefo::CONFIG_C = kLoadedBlock;
    zefo::successed_config_filename = "";
  }
  // Stands for a path remembered from an earlier load.
  static constexpr const char* kEarlier = "earlier";
};

TEST(SettingsBlock, DefaultsMatchThePublishedLayoutByteForByte) {
  const Bytes expected = SettingsImage().bytes();
  ASSERT_EQ(sizeof(kLoadedBlock), expected.size());
  const auto* first = reinterpret_cast<const std::byte*>(&kLoadedBlock);
  for (std::size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(first[i], expected[i]) << "first difference at offset 0x" << std::hex << i;
}

// ---------------------------------------------------------------------------
// The file matrix

enum class Drive4 { missing, read_only, writable };

// What a drive's settings file must be after the load; `any` for "not looked at".
struct FileAfter {
  enum Kind { absent, equals, any } kind = any;
  Bytes bytes{};
};
FileAfter absent() {
  return {FileAfter::absent, {}};
}
FileAfter holds(Bytes bytes) {
  return {FileAfter::equals, std::move(bytes)};
}
FileAfter any_file() {
  return {FileAfter::any, {}};
}

struct FileCase {
  const char* name;
  Drive4 drive4;
  std::optional<Bytes> file4;  // file there before the load
  std::optional<Bytes> file0;
  int64_t space_left;  // -1: a disk with room
  bool no_memory;      // every allocation fails
  int result;
  int named_drive;  // drive of successed_config_filename, -1: unchanged
  Bytes block;      // the block after the load
  FileAfter after4;
  FileAfter after0;
  bool drive4_opened;
  bool drive0_opened;
};

void PrintTo(const FileCase& c, std::ostream* out) {
  *out << c.name;
}

Bytes first_bytes(const Bytes& bytes, std::size_t count) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

// The defaults with every byte changed, to the last: a load that copies any
// less than the whole file leaves a default byte behind.
Bytes every_byte_changed() {
  Bytes bytes = SettingsImage().bytes();
  for (auto& b : bytes) b ^= std::byte{0xA5};
  return bytes;
}

Bytes longer(Bytes bytes) {
  bytes.resize(bytes.size() + 300, std::byte{0xAB});
  return bytes;
}

// clang-format off
std::vector<FileCase> file_cases() {
  const Bytes defaults = SettingsImage().bytes();
  const Bytes custom = custom_image();
  const Bytes other = SettingsImage().set(setting::MAX_APP_SHOWED, 1).bytes();
  const Bytes changed = every_byte_changed();
  return {
      {"NoFileAndNoDrive4CreatesTheDefaultsOnDrive0", Drive4::missing, {}, {}, -1, false, 0, 0,
       defaults, absent(), holds(defaults), true, true},
      {"NoFileAndDrive4ReadOnlyCreatesTheDefaultsOnDrive0", Drive4::read_only, {}, {}, -1, false,
       0, 0, defaults, absent(), holds(defaults), true, true},
      {"WritableDrive4GetsTheFileAndDrive0IsNotRead", Drive4::writable, {}, other, -1, false, 0, 4,
       defaults, holds(defaults), holds(other), true, false},
      {"FullFileReplacesTheWholeBlock", Drive4::writable, custom, other, -1, false, 0, 4, custom,
       holds(custom), holds(other), true, false},
      {"EveryByteOfTheFileReachesTheBlock", Drive4::writable, changed, {}, -1, false, 0, 4,
       changed, holds(changed), absent(), true, false},
      {"FullFileOnDrive0IsReadWhenDrive4IsMissing", Drive4::missing, {}, custom, -1, false, 0, 0,
       custom, absent(), holds(custom), true, true},
      {"LongerFileGivesItsFirstBytesAndKeepsItsLength", Drive4::writable, longer(custom), {}, -1,
       false, 0, 4, custom, holds(longer(custom)), absent(), true, false},
      {"ShortFileIsRewrittenWithTheBlock", Drive4::writable, first_bytes(custom, 100), {}, -1,
       false, 0, 4, defaults, holds(defaults), absent(), true, false},
      {"ShortFileOnAReadOnlyDriveStaysAndDrive0IsUsed", Drive4::read_only,
       first_bytes(custom, 100), {}, -1, false, 0, 0, defaults, holds(first_bytes(custom, 100)),
       holds(defaults), true, true},
      {"FullDiskFailsAndKeepsTheRememberedName", Drive4::writable, {}, {}, 1000, false, -1, -1,
       defaults, any_file(), any_file(), true, true},
      {"NoWorkBufferFailsWithoutTouchingAFile", Drive4::writable, first_bytes(custom, 100), {}, -1,
       true, -1, -1, defaults, holds(first_bytes(custom, 100)), absent(), false, false},
  };
}
// clang-format on

class SettingsFile : public SettingsTest, public testing::WithParamInterface<FileCase> {};

TEST_P(SettingsFile, LoadsOrRepairs) {
  const FileCase& c = GetParam();
  TestPhone phone;
  const auto& dir = phone.dir.path();
  if (c.drive4 == Drive4::missing) std::filesystem::remove_all(dir / "4");
  if (c.drive4 == Drive4::read_only) phone->files.set_read_only(4, true);
  if (c.file4) zefo::test::write_file(zefo::test::settings_file(dir, 4), *c.file4);
  if (c.file0) zefo::test::write_file(zefo::test::settings_file(dir, 0), *c.file0);
  if (c.space_left >= 0) phone->files.set_space_left(c.space_left);
  if (c.no_memory) phone->memory.fail_from(phone->memory.allocations_made() + 1);

  EXPECT_EQ(zefo::InitConfig(), c.result);

  if (c.named_drive < 0) {
    EXPECT_STREQ(zefo::successed_config_filename, kEarlier);
  } else {
    EXPECT_EQ(zefo::successed_config_filename, zefo::test::settings_phone_path(c.named_drive));
  }
  EXPECT_TRUE(block_bytes() == c.block);

  const FileAfter* after[] = {&c.after0, &c.after4};
  for (int drive : {0, 4}) {
    const FileAfter& want = *after[drive == 0 ? 0 : 1];
    const auto file = zefo::test::settings_file(dir, drive);
    if (want.kind == FileAfter::absent) {
      EXPECT_FALSE(std::filesystem::exists(file)) << drive;
    }
    if (want.kind == FileAfter::equals) {
      ASSERT_TRUE(std::filesystem::exists(file)) << drive;
      const Bytes got = zefo::test::read_file(file);
      EXPECT_EQ(got.size(), want.bytes.size()) << drive;
      EXPECT_TRUE(got == want.bytes) << "drive " << drive << " holds other bytes";
    }
  }

  // A file is first opened to read (0x8000, mode 0); any further open is the
  // rewrite: read-write, create, truncate (0x302) with mode 0x180.
  bool opened[2] = {false, false};
  for (const auto& open : zefo::test::events(*phone, "open")) {
    bool* seen = open.str("path") == zefo::test::settings_phone_path(0)   ? &opened[0]
                 : open.str("path") == zefo::test::settings_phone_path(4) ? &opened[1]
                                                                          : nullptr;
    if (seen == nullptr) continue;
    const std::pair<int64_t, int64_t> flags_mode{open.num("flags"), open.num("mode")};
    EXPECT_EQ(flags_mode, (*seen ? std::pair<int64_t, int64_t>{0x302, 0x180}
                                 : std::pair<int64_t, int64_t>{0x8000, 0}))
        << open.str("path");
    *seen = true;
  }
  EXPECT_EQ(opened[1], c.drive4_opened);
  EXPECT_EQ(opened[0], c.drive0_opened);
  EXPECT_EQ(phone->files.open_handles(), 0u);
  EXPECT_EQ(phone->memory.outstanding(zefo::host::Owner::applet), 0u);
}

INSTANTIATE_TEST_SUITE_P(Matrix, SettingsFile, testing::ValuesIn(file_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, FileThatBecameShortIsRewrittenWithTheValuesLoadedBefore) {
  TestPhone phone;
  const auto file = zefo::test::settings_file(phone.dir.path(), 4);
  const Bytes custom = custom_image();
  zefo::test::write_file(file, custom);
  ASSERT_EQ(zefo::InitConfig(), 0);

  zefo::test::write_file(file, first_bytes(custom, 100));
  EXPECT_EQ(zefo::InitConfig(), 0);
  EXPECT_TRUE(zefo::test::read_file(file) == custom);
  EXPECT_TRUE(block_bytes() == custom);
}

TEST_F(SettingsTest, FailedWriteOnBothDrivesLeavesBlockAndNameFromTheLastLoad) {
  TestPhone phone;
  const Bytes custom = custom_image();
  zefo::test::write_file(zefo::test::settings_file(phone.dir.path(), 4), custom);
  ASSERT_EQ(zefo::InitConfig(), 0);
  const char* remembered = zefo::successed_config_filename;

  // The file vanished and nothing can be written any more.
  std::filesystem::remove(zefo::test::settings_file(phone.dir.path(), 4));
  phone->files.set_space_left(0);
  EXPECT_EQ(zefo::InitConfig(), -1);
  EXPECT_EQ(zefo::successed_config_filename, remembered);
  EXPECT_TRUE(block_bytes() == custom);
}

// Neither drive takes a file: each load answers -1, as does the start-up's
// pair of them, and the remembered name stays.
TEST_F(SettingsTest, NoDriveToWriteOnAnswersMinusOne) {
  TestPhone phone;
  phone->files.set_read_only(4, true);
  phone->files.set_read_only(0, true);
  EXPECT_EQ(zefo::LoadConfigData(zefo::test::settings_phone_path(4).c_str()), -1);
  EXPECT_EQ(zefo::InitConfig(), -1);
  EXPECT_STREQ(zefo::successed_config_filename, kEarlier);
}

// ---------------------------------------------------------------------------
// Name comparison

struct CompareCase {
  const char* a;
  const char* b;
  int sign;       // of stricmp(a, b)
  int magnitude;  // |stricmp(a, b)|, or -1 when only the sign is fixed
};

class NameCompare : public testing::TestWithParam<CompareCase> {};

TEST_P(NameCompare, FoldsOnlyAsciiLettersAndReturnsTheFirstDifference) {
  const CompareCase& c = GetParam();
  const int got = zefo::stricmp(c.a, c.b);
  EXPECT_EQ((got > 0) - (got < 0), c.sign) << got;
  if (c.magnitude >= 0) {
    EXPECT_EQ(got < 0 ? -got : got, c.magnitude);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, NameCompare,
    testing::Values(
        CompareCase{"4:\\ZBin\\etc\\Zefo.bcfg", "4:\\zbin\\ETC\\zefo.BCFG", 0, 0},
        CompareCase{"", "", 0, 0},
        CompareCase{"abc", "abd", -1, 1},
        CompareCase{"ABD", "abc", 1, 1},
        CompareCase{"Zefo", "zefp", -1, 1},
        // Folded 'a' (97) against '@' (64) and '[' (91): no folding at the edges.
        CompareCase{"A", "@", 1, 97 - 64},
        CompareCase{"@", "`", -1, 96 - 64},
        CompareCase{"[", "{", -1, 123 - 91},
        // Bytes above 127 are compared exactly, as unsigned values.
        CompareCase{"\xC4", "\xE4", -1, 0xE4 - 0xC4},
        CompareCase{"\xE4", "\xE4", 0, 0},
        CompareCase{"\x80", "a", 1, 0x80 - 'a'},
        // One string the start of the other: the longer one's next folded byte.
        CompareCase{"path", "pathX", -1, 'x'},
        CompareCase{"PATHX", "path", 1, 'x'},
        CompareCase{"", "Q", -1, 'q'}));
// clang-format on

TEST(CharacterFolding, ChangesOnlyUpperCaseAsciiLetters) {
  for (int c = 0; c < 256; ++c) {
    const int expected = c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    EXPECT_EQ(zefo::tolower(c), expected) << c;
  }
  EXPECT_EQ(zefo::tolower(64), 64);
  EXPECT_EQ(zefo::tolower(91), 91);
}

}  // namespace
