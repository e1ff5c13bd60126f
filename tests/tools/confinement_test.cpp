// The zefo command on phone folders whose links lead out of their drives:
// nothing outside is read or changed, and the refused path is named.
#include <gtest/gtest.h>

#include <fstream>

#include "host/organizer/store.h"
#include "tests/support/temp_phone.h"
#include "tests/tools/run_zefo.h"

namespace {

using zefo::test::make_drive;
using zefo::test::read_text;
using zefo::test::run_zefo;
using zefo::test::TempDir;
namespace fs = std::filesystem;
namespace org = zefo::host::organizer;

constexpr const char* users_file_text = "the user's own file, not a settings image";

// The phone folder the fault was found with: 4/ZBin/etc is a link to a
// folder outside, whose Zefo.bcfg is a link to a file of the user's.
struct LinkedSettingsFolder {
  TempDir dir;
  fs::path phone = dir.path() / "phone";
  fs::path users_file = dir.path() / "notes.txt";
  LinkedSettingsFolder() {
    make_drive(phone, 0);
    fs::create_directories(phone / "4" / "ZBin");
    fs::create_directories(dir.path() / "elsewhere");
    std::ofstream(users_file) << users_file_text;
    fs::create_symlink(users_file, dir.path() / "elsewhere" / "Zefo.bcfg");
    fs::create_directory_symlink("../../../elsewhere", phone / "4" / "ZBin" / "etc");
  }
};

TEST(ZefoConfinement, RunLeavesAFileALinkLeadsToAndSaysWhy) {
  LinkedSettingsFolder folder;
  const auto run = run_zefo(
      {"run", "--phone", folder.phone.string(), "--now", "2026-03-05 09:00", "--for", "1s"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_text(folder.users_file), users_file_text);
  EXPECT_NE(run.err.find("4:\\ZBin\\etc\\Zefo.bcfg"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("refused: a link leads out of the drive's folder"), std::string::npos)
      << run.err;
  // The applet carried on as with a missing drive-4 file.
  EXPECT_TRUE(fs::is_regular_file(folder.phone / "0" / "ZBin" / "etc" / "Zefo.bcfg"));
}

TEST(ZefoConfinement, ToolWritesThroughALinkOutAreRefusedWithThePathNamed) {
  struct Case {
    std::vector<std::string> args;  // after --phone DIR
    std::string named;              // the refused path, under the phone folder
  };
  const std::vector<Case> cases = {
      {{"config", "set", "Font", "1"}, "4/ZBin/etc/Zefo.bcfg"},
      {{"config", "reset"}, "4/ZBin/etc/Zefo.bcfg"},
      {{"organizer", "add", "--start", "2026-03-05 12:00", "--end", "2026-03-05 13:00", "--text",
        "x"},
       "0/System/apo/app"},
  };
  for (const Case& c : cases) {
    LinkedSettingsFolder folder;
    // The organizer's folder leads out too, to a folder holding a file.
    fs::create_directories(folder.phone / "0" / "System" / "apo");
    fs::create_directories(folder.dir.path() / "app");
    std::ofstream(folder.dir.path() / "app" / "main") << users_file_text;
    fs::create_directory_symlink(folder.dir.path() / "app",
                                 folder.phone / "0" / "System" / "apo" / "app");

    std::vector<std::string> args = {c.args.front(), "--phone", folder.phone.string()};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    const auto result = run_zefo(args);
    SCOPED_TRACE(c.args.front() + " " + c.args[1]);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find((folder.phone / c.named).string()), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("refused: a link leads out of the drive's folder"), std::string::npos)
        << result.err;
    EXPECT_EQ(read_text(folder.users_file), users_file_text);
    EXPECT_EQ(read_text(folder.dir.path() / "app" / "main"), users_file_text);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.dir.path() / "app"), {}), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.dir.path() / "elsewhere"), {}), 1);
  }
}

// A store whose data folder is a link: the entries it leads to show only when
// the link stays inside the drive.
TEST(ZefoConfinement, StoreLoadShowsNoEntryFromOutsideTheDrive) {
  struct Case {
    const char* name;
    bool inside;
  };
  for (const Case c :
       {Case{"data folder linked out", false}, Case{"data folder linked inside", true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path phone = dir.path() / "phone";
    make_drive(phone, 0);
    // A store elsewhere with one entry; this phone gets its index and a link
    // to its data folder.
    const fs::path other = c.inside ? phone / "0" / "other" : dir.path() / "other";
    org::OrganizerStore store(other, {.sync = false});
    org::Appointment appointment;
    appointment.start = {2026, 3, 5, 12, 0, 0};
    appointment.end = {2026, 3, 5, 13, 0, 0};
    appointment.text = "Entry from the other store";
    store.add(appointment);
    const fs::path app = phone / "0" / "System" / "apo" / "app";
    fs::create_directories(app);
    fs::copy_file(store.index_path(), app / "main");
    fs::create_directory_symlink(c.inside
                                     ? fs::relative(store.index_path().parent_path() / "data", app)
                                     : store.index_path().parent_path() / "data",
                                 app / "data");

    const auto run = run_zefo(
        {"run", "--phone", phone.string(), "--now", "2026-03-05 09:00", "--for", "1s", "--lines"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("Entry from the other store") != std::string::npos, c.inside) << run.out;
    EXPECT_EQ(run.err.find("0:\\System\\apo\\app\\data\\00\\00\\00") != std::string::npos,
              !c.inside)
        << run.err;
  }
}

}  // namespace
