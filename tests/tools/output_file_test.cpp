// The one writer of whole files and the phone lock: what a reader sees when a
// write succeeds, fails or is abandoned, and how a second writer is turned
// away.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/temp_phone.h"
#include "tests/tools/run_zefo.h"
#include "tools/common/errors.h"
#include "tools/common/files.h"
#include "tools/common/phone_folder.h"

namespace {

namespace fs = std::filesystem;
using zefo::test::read_text;
using zefo::test::TempDir;
using zefo::tool::Failure;
using zefo::tool::FileWriter;
using namespace std::chrono_literals;

// Every name in the folder: a temporary file left behind shows here.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FileWriter, TheOldFileStaysUntilTheNewOneIsWholeAndNothingIsLeftBehind) {
  TempDir dir;
  const fs::path file = dir.path() / "screen.png";
  zefo::tool::write_whole_file(file, std::vector<uint8_t>{'o', 'l', 'd'});
  {
    FileWriter abandoned(file);
    abandoned.write("half of a new picture");
    EXPECT_EQ(read_text(file), "old") << "the target changed before the commit";
  }  // a failed run: the writer goes without a commit
  EXPECT_EQ(read_text(file), "old");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"screen.png"});

  FileWriter writer(file);
  writer.write("new");
  writer.commit();
  EXPECT_EQ(read_text(file), "new");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"screen.png"});
}

TEST(FileWriter, FailuresNameTheUsersFileNeverTheTemporaryOne) {
  TempDir dir;
  struct Case {
    fs::path target;
    std::string expected;  // in the message
  };
  const std::vector<Case> cases = {
      {dir.path() / "no-such-folder" / "out.png", "No such file or directory"},
      {dir.path(), "is a folder"},
      {"/dev/full", "No space left on device"},  // written in place, and the write fails
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target.string());
    try {
      FileWriter writer(c.target);
      writer.write(std::string(100000, 'x'));
      writer.commit();
      ADD_FAILURE() << "no failure";
    } catch (const Failure& error) {
      const std::string message = error.what();
      EXPECT_EQ(message.rfind(c.target.string() + ":", 0), 0u) << message;
      EXPECT_NE(message.find(c.expected), std::string::npos) << message;
      EXPECT_EQ(message.find(".part"), std::string::npos) << message;
    }
  }
}

TEST(PhoneLock, ASecondWriterWaitsThenNamesTheHolder) {
  TempDir dir;
  std::optional<zefo::tool::PhoneLock> first;
  first.emplace(dir.path());
  const auto started = std::chrono::steady_clock::now();
  try {
    zefo::tool::PhoneLock second(dir.path(), 200ms);
    ADD_FAILURE() << "two writers held the lock at once";
  } catch (const Failure& error) {
    EXPECT_NE(std::string(error.what())
                  .find("another zefo is writing this phone (pid " + std::to_string(::getpid()) + ")"),
              std::string::npos)
        << error.what();
  }
  EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms) << "it did not wait";
  first.reset();
  EXPECT_NO_THROW(zefo::tool::PhoneLock(dir.path(), 0ms)) << "the lock outlived its holder";
}

}  // namespace
