// The phone's drives: paths, flags, and the faults a test can inject.
#include <gtest/gtest.h>

#include <array>

#include "firmware/runtime.h"
#include "tests/support/temp_phone.h"

namespace {

using zefo::test::TestPhone;

// Resolve maps a drive prefix such as "4:" onto a folder named after that drive under the test's
// temporary root, accepting either slash and folding "." and "..".
TEST(Drives, PathsStayInsideTheirDrive) {
  TestPhone phone;
  auto& files = phone->files;
  const auto root = phone.dir.path();
  EXPECT_EQ(files.resolve("4:\\ZBin\\etc\\Zefo.bcfg"), root / "4" / "ZBin" / "etc" / "Zefo.bcfg");
  // In "0:/a/./b/../c" the "." drops out and "b/.." cancels, leaving a/c inside drive 0.
  EXPECT_EQ(files.resolve("0:/a/./b/../c"), root / "0" / "a" / "c");
  // Each of these yields no path: the first three climb above their drive folder, then come a
  // letter drive, a path with no drive prefix, an empty path, and a drive number without its
  // colon.
  for (const char* outside :
       {"0:\\..\\4\\ZBin\\etc\\Zefo.bcfg", "0:\\a\\..\\..\\x", "0:..", "x:\\a", "\\0\\a", "", "0"})
    EXPECT_FALSE(files.resolve(outside).has_value()) << outside;
  // The file lies in the root beside the drive folders, so an open could reach it only by climbing
  // out of drive 0; both opens must return -1.
  zefo::test::write_file(root / "secret", {std::byte{1}});
  uint32_t err = 0;
  EXPECT_EQ(fw_open("0:\\..\\secret", FW_OPEN_BINARY, 0, &err), -1);
  EXPECT_EQ(fw_open("0:\\..\\..\\etc\\passwd", FW_OPEN_BINARY, 0, &err), -1);
}

// With drives=false no drive folders exist, so even the flags that create a file elsewhere in
// these tests get -1, as a missing file would.
TEST(Drives, MissingDriveFailsLikeAMissingFile) {
  TestPhone phone(zefo::host::Family::nsg, {}, /*drives=*/false);
  uint32_t err = 0;
  EXPECT_EQ(fw_open("4:\\ZBin\\etc\\Zefo.bcfg", 0x302, 0x180, &err), -1);
  EXPECT_EQ(fw_open("4:", FW_OPEN_BINARY, 0, &err), -1);
}

TEST(Drives, ReadWriteSeekAndTheFlags) {
  TestPhone phone;
  uint32_t err = 0;
  const char* path = "0:\\ZBin\\etc\\f";
  EXPECT_EQ(fw_open(path, FW_OPEN_BINARY, 0, &err), -1);  // reading does not create
  int32_t h = fw_open(path, 0x302, 0x180, &err);
  ASSERT_NE(h, -1);
  EXPECT_EQ(fw_write(h, "hello world", 11, &err), 11);
  EXPECT_EQ(fw_close(h, &err), 0);

  // Reopened with FW_OPEN_BINARY alone, the end lies at the 11 bytes written; from position 6 only
  // "world" remains, so a 16-byte read returns 5.
  h = fw_open(path, FW_OPEN_BINARY, 0x80, &err);
  EXPECT_EQ(fw_seek(h, 0, FW_SEEK_END, &err, &err), 11);
  EXPECT_EQ(fw_seek(h, 6, FW_SEEK_START, &err, &err), 6);
  std::array<char, 16> buffer{};
  EXPECT_EQ(fw_read(h, buffer.data(), 16, &err), 5);
  EXPECT_EQ(std::string(buffer.data(), 5), "world");
  EXPECT_EQ(fw_write(h, "x", 1, &err), -1);  // opened for reading
  fw_close(h, &err);
  // A closed handle reads nothing, and its use is a fault.
  EXPECT_EQ(fw_read(h, buffer.data(), 1, &err), -1);
  // The read after close is the only fault recorded; the refused write before it returned -1
  // without one.
  ASSERT_EQ(phone->faults.size(), 1u);
  EXPECT_EQ(phone->faults[0].problem, "a handle closed already");
  phone->faults.clear();

  // Truncation on a read-write open.
  h = fw_open(path, 0x302, 0x180, &err);
  // Opening again with the same flags as the first write empties the file, so its end now lies at
  // 0.
  EXPECT_EQ(fw_seek(h, 0, FW_SEEK_END, &err, &err), 0);
  fw_close(h, &err);
  // Every handle opened here has been closed, so none stays open.
  EXPECT_EQ(phone->files.open_handles(), 0u);
}

// Positions and sizes are kept per handle; a write or a truncation through
// one handle is seen by a seek to the end through another.
TEST(Drives, HandlesSeeEachOthersWrites) {
  TestPhone phone;
  uint32_t err = 0;
  const char* path = "0:\\ZBin\\etc\\f";
  const int32_t writer = fw_open(path, 0x302, 0x180, &err);
  const int32_t reader = fw_open(path, FW_OPEN_BINARY, 0, &err);
  // The reader opens the still-empty file, so its end lies at 0.
  EXPECT_EQ(fw_seek(reader, 0, FW_SEEK_END, &err, &err), 0);
  EXPECT_EQ(fw_write(writer, "abcdef", 6, &err), 6);
  // After the writer's 6 bytes, the end is 6 and two bytes before it is 4.
  EXPECT_EQ(fw_seek(reader, -2, FW_SEEK_END, &err, &err), 4);
  char buffer[4] = {};
  // Only 2 bytes lie between position 4 and the end, so the 4-byte request returns "ef".
  EXPECT_EQ(fw_read(reader, buffer, 4, &err), 2);
  EXPECT_EQ(std::string(buffer, 2), "ef");
  // The read left the position at 6; one back is 5.
  EXPECT_EQ(fw_seek(reader, -1, 1 /* current */, &err, &err), 5);
  // From 5, going back 6 would reach -1, so the seek is refused.
  EXPECT_EQ(fw_seek(reader, -6, 1 /* current */, &err, &err), -1);  // before the start
  const int32_t truncating = fw_open(path, 0x302, 0x180, &err);
  // The third open empties the file, and the reader's seek to the end sees that.
  EXPECT_EQ(fw_seek(reader, 0, FW_SEEK_END, &err, &err), 0);
  for (int32_t h : {writer, reader, truncating}) fw_close(h, &err);
}

TEST(Drives, InjectedFaults) {
  TestPhone phone;
  uint32_t err = 0;
  phone->files.set_read_only(4, true);
  // A read-only drive refuses an open that writes.
  EXPECT_EQ(fw_open("4:\\ZBin\\etc\\f", 0x302, 0x180, &err), -1);
  phone->files.set_read_only(4, false);

  // With 4 bytes of space left, an 8-byte write stores 4 and the next write stores nothing.
  phone->files.set_space_left(4);
  int32_t h = fw_open("4:\\ZBin\\etc\\f", 0x302, 0x180, &err);
  EXPECT_EQ(fw_write(h, "12345678", 8, &err), 4);
  EXPECT_EQ(fw_write(h, "9", 1, &err), 0);
  fw_close(h, &err);

  // With short reads set to 2, a 4-byte request on the 4-byte file returns 2.
  phone->files.set_short_reads(2);
  h = fw_open("4:\\ZBin\\etc\\f", FW_OPEN_BINARY, 0, &err);
  char buffer[8];
  EXPECT_EQ(fw_read(h, buffer, 4, &err), 2);
  fw_close(h, &err);
}

}  // namespace
