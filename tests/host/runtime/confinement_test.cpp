// Hostile phone folders: links out of a drive, loops, folders and FIFOs where
// a file is expected. Every case runs three times: resolved by the kernel, by
// the component walk kept for kernels without openat2, and by the kernel from
// the folder the phone keeps open during one of the applet's entries.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "base/beneath.h"
#include "firmware/runtime.h"
#include "tests/support/temp_phone.h"

namespace {

namespace fs = std::filesystem;
using zefo::test::TempDir;
using zefo::test::TestPhone;

// The phone path every case opens; its folder on the host is etc_of(phone), so drive 4 is the
// folder "4" under the phone's folder.
constexpr const char* settings_path = "4:\\ZBin\\etc\\Zefo.bcfg";
// Binary alone, with no create flag, so an open that is refused or finds nothing returns -1 rather
// than making a file.
constexpr uint32_t read_flags = FW_OPEN_BINARY;
// Create, truncate and read-write together, so an open that escaped the phone folder would empty
// its target, and the snapshots would show it.
constexpr uint32_t create_flags =
    FW_OPEN_BINARY | FW_OPEN_CREATE | FW_OPEN_TRUNCATE | FW_OPEN_READ_WRITE;

// Copies each char as one byte, with no terminator, as write_file takes it.
std::vector<std::byte> bytes_of(std::string_view text) {
  std::vector<std::byte> bytes;
  for (char c : text) bytes.push_back(static_cast<std::byte>(c));
  return bytes;
}

std::string text_of(const fs::path& file) {
  std::string text;
  for (std::byte b : zefo::test::read_file(file)) text += static_cast<char>(b);
  return text;
}

// Everything under a folder, links not followed: path -> content, link
// target or "<folder>".
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> seen;
  // The iterator does not descend through directory links by default, so a link out of the folder
  // is recorded and not walked into.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const auto& path = entry.path();
    // The link test comes first because is_directory and is_regular_file follow links: a link to
    // the secret would otherwise be recorded as the secret's content.
    if (entry.is_symlink())
      seen[path.string()] = "-> " + fs::read_symlink(path).string();
    else if (entry.is_directory())
      seen[path.string()] = "<folder>";
    else if (entry.is_regular_file())
      seen[path.string()] = text_of(path);
    else
      seen[path.string()] = "<other>";
  }
  return seen;
}

// The read of the settings file and its creation with a write, as the applet
// does them. Both must fail like a missing file.
void expect_opens_refused(const char* phone_path) {
  uint32_t err = 0;
  EXPECT_EQ(fw_open(phone_path, read_flags, 0, &err), -1);
  // If this create were let through, the write below would change the target, which the caller's
  // snapshots catch.
  const int32_t handle = fw_open(phone_path, create_flags, 0x180, &err);
  EXPECT_EQ(handle, -1);
  // A handle that opened by mistake is still written and closed, so the damage shows and no handle
  // is left open.
  if (handle >= 0) {
    fw_write(handle, "overwritten", 11, &err);
    fw_close(handle, &err);
  }
}

enum class Resolver { kernel, walk, kept_folder };

const char* suffix(Resolver resolver) {
  switch (resolver) {
    case Resolver::kernel:
      return "_Kernel";
    case Resolver::walk:
      return "_Walk";
    case Resolver::kept_folder:
      return "_KeptFolder";
  }
  // Reached only for a value outside the enum.
  return "";
}

class Confinement : public testing::Test {
 protected:
  // Only the walk switches the component walk on; kernel and kept_folder both leave resolution to
  // the kernel.
  void use(Resolver resolver) { zefo::base::use_component_walk(resolver == Resolver::walk); }
  // The phone keeps the last folder open only inside an entry into the applet.
  static void begin(Resolver resolver, TestPhone& phone) {
    // Only the kept_folder rows keep the folder open; this needs the phone, so it runs after the
    // phone is made.
    phone->files.keep_last_folder(resolver == Resolver::kept_folder);
  }
  // The walk switch is global, so it is reset after each test and a walk row does not carry into
  // later tests.
  void TearDown() override { zefo::base::use_component_walk(false); }

  // A folder beside the phone, holding a user's file and a settings folder.
  TempDir outside;
  fs::path secret() const { return outside.path() / "secret"; }
  // Fills each place a link out could reach: the secret, outside/etc for a link replacing etc, and
  // outside/ZBin/etc for a link replacing the whole drive 4.
  void fill_outside() const {
    zefo::test::write_file(secret(), bytes_of("the user's own file"));
    zefo::test::write_file(outside.path() / "etc" / "Zefo.bcfg", bytes_of("the user's settings"));
    zefo::test::write_file(outside.path() / "ZBin" / "etc" / "Zefo.bcfg",
                           bytes_of("more settings"));
  }
};

struct Hostile {
  std::string name;
  // Makes the hostile thing in the phone folder, beside `outside`.
  std::function<void(const fs::path& phone, const fs::path& outside)> make;
  // The error the phone's refused record must carry; the last two rows expect the code's own
  // not_a_regular_file, not an errno.
  int error;  // why the open is refused
};

fs::path etc_of(const fs::path& phone) {
  return phone / "4" / "ZBin" / "etc";
}

std::vector<Hostile> hostile_folders() {
  return {
      {"FileLinksOut",
       [](const fs::path& phone, const fs::path& outside) {
         // From 4/ZBin/etc the relative path climbs with ".." past the drive and the phone folder.
         fs::create_symlink(fs::relative(outside / "secret", etc_of(phone)),
                            etc_of(phone) / "Zefo.bcfg");
       },
       EXDEV},
      {"FolderOnTheWayLinksOut",
       [](const fs::path& phone, const fs::path& outside) {
         fs::remove(etc_of(phone));
         // Relative to ZBin, so etc itself becomes the link that leaves the drive.
         fs::create_directory_symlink(fs::relative(outside / "etc", etc_of(phone).parent_path()),
                                      etc_of(phone));
       },
       EXDEV},
      {"DriveLinksOut",
       [](const fs::path& phone, const fs::path& outside) {
         fs::remove_all(phone / "4");
         // The whole drive is a link, so even the first component leaves it.
         fs::create_directory_symlink(outside, phone / "4");
       },
       EXDEV},
      {"AbsoluteLink",
       [](const fs::path& phone, const fs::path& outside) {
         fs::create_symlink(outside / "secret", etc_of(phone) / "Zefo.bcfg");
       },
       EXDEV},
      {"LinkIntoProcSelf",
       [](const fs::path& phone, const fs::path& outside) {
         // An absolute path through /proc/self/root that names the same secret file.
         fs::create_symlink("/proc/self/root" + (outside / "secret").string(),
                            etc_of(phone) / "Zefo.bcfg");
       },
       EXDEV},
      {"LinkToAnotherDrive",
       [](const fs::path& phone, const fs::path&) {
         zefo::test::write_file(phone / "0" / "ZBin" / "etc" / "Zefo.bcfg", bytes_of("drive 0"));
         // Three ".." from 4/ZBin/etc reach the phone folder, then drive 0: another drive counts
         // as outside and is refused with EXDEV.
         fs::create_symlink("../../../0/ZBin/etc/Zefo.bcfg", etc_of(phone) / "Zefo.bcfg");
       },
       EXDEV},
      {"LinkLoop",
       [](const fs::path& phone, const fs::path&) {
         // The two links point at each other, so resolution never ends: ELOOP.
         fs::create_symlink("other", etc_of(phone) / "Zefo.bcfg");
         fs::create_symlink("Zefo.bcfg", etc_of(phone) / "other");
       },
       ELOOP},
      {"FolderWhereAFileIsExpected",
       [](const fs::path& phone, const fs::path&) {
         fs::create_directory(etc_of(phone) / "Zefo.bcfg");
       },
       zefo::base::not_a_regular_file},
      {"FifoWhereAFileIsExpected",
       [](const fs::path& phone, const fs::path&) {
         ASSERT_EQ(::mkfifo((etc_of(phone) / "Zefo.bcfg").c_str(), 0600), 0);
       },
       zefo::base::not_a_regular_file},
  };
}

class HostileFolder : public Confinement,
                      public testing::WithParamInterface<std::tuple<Hostile, Resolver>> {};

TEST_P(HostileFolder, NothingOutsideIsReadOrChangedAndThePathIsNamed) {
  const auto& [hostile, resolver] = GetParam();
  use(resolver);
  TestPhone phone;
  begin(resolver, phone);
  // The outside files are written first so the hostile links have real targets to reach.
  fill_outside();
  hostile.make(phone.dir.path(), outside.path());
  // Snapshots are taken after the hostile setup, so only what the two opens do can differ.
  const auto before_outside = snapshot(outside.path());
  const auto before_phone = snapshot(phone.dir.path());

  expect_opens_refused(settings_path);

  EXPECT_EQ(snapshot(outside.path()), before_outside);
  EXPECT_EQ(snapshot(phone.dir.path()), before_phone);
  // Neither refused open may leave a handle behind.
  EXPECT_EQ(phone->files.open_handles(), 0u);
  const auto& refused = phone->files.refused();
  ASSERT_FALSE(refused.empty());
  EXPECT_EQ(refused.front().phone_path, settings_path);
  // The first refused record names the phone path, the expected error and, below, the host folder
  // of etc.
  EXPECT_EQ(refused.front().error, hostile.error) << refused.front().describe();
  EXPECT_NE(refused.front().describe().find("refused"), std::string::npos);
  EXPECT_NE(refused.front().describe().find(etc_of(phone.dir.path()).string()), std::string::npos);
}

// Nine rows times three resolvers give 27 cases, named like LinkLoop_Walk.
INSTANTIATE_TEST_SUITE_P(Rows, HostileFolder,
                         testing::Combine(testing::ValuesIn(hostile_folders()),
                                          testing::Values(Resolver::kernel, Resolver::walk,
                                                          Resolver::kept_folder)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + suffix(std::get<1>(info.param));
                         });

struct Inside {
  std::string name;
  std::function<void(const fs::path& phone)> make;
  std::string target;  // the file, relative to drive 4, the settings path reaches
};

std::vector<Inside> links_inside() {
  return {
      {"FileLinkToAnotherFolder",
       [](const fs::path& phone) {
         zefo::test::write_file(phone / "4" / "data" / "real", bytes_of("inside"));
         // Two ".." from 4/ZBin/etc reach the drive folder 4, then data/real.
         fs::create_symlink("../../data/real", etc_of(phone) / "Zefo.bcfg");
       },
       "data/real"},
      {"FolderLinkedWithinTheDrive",
       [](const fs::path& phone) {
         zefo::test::write_file(phone / "4" / "other" / "Zefo.bcfg", bytes_of("inside"));
         fs::remove(etc_of(phone));
         // Relative to ZBin, giving 4/other.
         fs::create_directory_symlink("../other", etc_of(phone));
       },
       "other/Zefo.bcfg"},
      {"LinkThroughALinkAndBack",
       [](const fs::path& phone) {
         zefo::test::write_file(phone / "4" / "a" / "b" / "real", bytes_of("inside"));
         fs::create_directory_symlink("a/b", phone / "4" / "ab");
         // The link must be followed before ".." is applied: 4/ab becomes 4/a/b, ".." gives 4/a,
         // then b/real gives 4/a/b/real; read lexically it would be 4/b/real, which does not
         // exist.
         fs::create_symlink("../../ab/../b/real", etc_of(phone) / "Zefo.bcfg");
       },
       "a/b/real"},
  };
}

class LinkInside : public Confinement,
                   public testing::WithParamInterface<std::tuple<Inside, Resolver>> {};

TEST_P(LinkInside, KeepsWorkingForReadsAndWrites) {
  const auto& [inside, resolver] = GetParam();
  use(resolver);
  TestPhone phone;
  begin(resolver, phone);
  inside.make(phone.dir.path());
  const fs::path target = phone.dir.path() / "4" / inside.target;

  uint32_t err = 0;
  int32_t handle = fw_open(settings_path, read_flags, 0, &err);
  ASSERT_GE(handle, 0);
  char buffer[16] = {};
  // The 16-byte buffer is larger than the file, so the read returns all six bytes.
  EXPECT_EQ(fw_read(handle, buffer, sizeof buffer, &err), 6);
  EXPECT_EQ(std::string(buffer, 6), "inside");
  fw_close(handle, &err);

  // Create with truncate through the link writes the file it reaches and leaves the link in place.
  handle = fw_open(settings_path, create_flags, 0x180, &err);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(fw_write(handle, "written", 7, &err), 7);
  fw_close(handle, &err);
  EXPECT_EQ(text_of(target), "written");
  EXPECT_TRUE(phone->files.refused().empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, LinkInside,
                         testing::Combine(testing::ValuesIn(links_inside()),
                                          testing::Values(Resolver::kernel, Resolver::walk,
                                                          Resolver::kept_folder)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + suffix(std::get<1>(info.param));
                         });

// The three resolvers run in one test, each with its own phone; use() sets the switch every pass.
TEST_F(Confinement, ADanglingLinkInsideCreatesItsTarget) {
  for (Resolver resolver : {Resolver::kernel, Resolver::walk, Resolver::kept_folder}) {
    use(resolver);
    TestPhone phone;
    begin(resolver, phone);
    // From etc, "../new" names 4/ZBin/new, which does not exist yet.
    fs::create_symlink("../new", etc_of(phone.dir.path()) / "Zefo.bcfg");
    uint32_t err = 0;
    const int32_t handle = fw_open(settings_path, create_flags, 0x180, &err);
    ASSERT_GE(handle, 0);
    fw_write(handle, "made", 4, &err);
    fw_close(handle, &err);
    EXPECT_EQ(text_of(phone.dir.path() / "4" / "ZBin" / "new"), "made");
  }
}

// A drive folder removed and made again while the phone runs is the new
// folder from then on, not the removed one still held open.
TEST_F(Confinement, ADriveMadeAgainIsSeen) {
  TestPhone phone;
  uint32_t err = 0;
  // This open fails, as the settings file is missing, but it makes the phone reach drive 4 before
  // that folder is removed.
  EXPECT_EQ(fw_open(settings_path, read_flags, 0, &err), -1);
  fs::remove_all(phone.dir.path() / "4");
  // Makes drive 4 again, down to etc, with the settings file in it.
  zefo::test::write_file(etc_of(phone.dir.path()) / "Zefo.bcfg", bytes_of("new"));
  const int32_t handle = fw_open(settings_path, read_flags, 0, &err);
  EXPECT_GE(handle, 0);
  fw_close(handle, &err);
}

std::string read_whole(const char* phone_path) {
  uint32_t err = 0;
  const int32_t handle = fw_open(phone_path, read_flags, 0, &err);
  // A failed open reads as "<missing>", unlike an empty file.
  if (handle < 0) return "<missing>";
  char buffer[16] = {};
  const int32_t got = fw_read(handle, buffer, sizeof buffer, &err);
  fw_close(handle, &err);
  // A negative read result is clamped to zero, giving an empty string.
  return std::string(buffer, static_cast<std::size_t>(std::max(got, 0)));
}

// The folder kept open during an entry is the same folder on the same drive,
// and is let go when the entry ends: a folder swapped between two entries is
// the new one in the second.
TEST_F(Confinement, TheFolderKeptOpenBelongsToOneEntry) {
  TestPhone phone;
  const fs::path phone_dir = phone.dir.path();
  zefo::test::write_file(phone_dir / "0" / "d" / "f", bytes_of("drive 0"));
  zefo::test::write_file(phone_dir / "4" / "d" / "f", bytes_of("drive 4"));
  zefo::test::write_file(phone_dir / "4" / "d" / "g", bytes_of("beside"));
  // Within one entry the reads move between files in the same folder, another drive and a missing
  // file; each must still reach its own file.
  phone->enter("main", [] {
    EXPECT_EQ(read_whole("4:\\d\\f"), "drive 4");
    EXPECT_EQ(read_whole("4:\\d\\g"), "beside");
    EXPECT_EQ(read_whole("0:\\d\\f"), "drive 0");
    // A missing file in the kept folder must not spoil the next read.
    EXPECT_EQ(read_whole("4:\\d\\missing"), "<missing>");
    EXPECT_EQ(read_whole("4:\\d\\f"), "drive 4");
  });
  // The folder is swapped between entries, so the second entry must see the new d and not the one
  // kept open in the first.
  fs::rename(phone_dir / "4" / "d", phone_dir / "4" / "old");
  zefo::test::write_file(phone_dir / "4" / "d" / "f", bytes_of("swapped"));
  phone->enter("timer", [] { EXPECT_EQ(read_whole("4:\\d\\f"), "swapped"); });
}

}  // namespace
