// Animations written as they are recorded: frames merged while the screen
// stands still, only the changed rectangle stored, time kept exact, the
// destination checked before anything runs and left alone when a run fails.
#include "tools/common/gif_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/runtime/clock.h"
#include "tests/support/temp_phone.h"
#include "tests/tools/run_zefo.h"
#include "tools/common/errors.h"

namespace zefo::tool {
namespace {

namespace fs = std::filesystem;
constexpr uint64_t second = host::ticks_per_second;

host::Image picture(uint8_t shade, int mark_x = -1) {
  host::Image image(40, 30, host::Pixel{shade, 40, 90, 255});
  if (mark_x >= 0) image.at(mark_x, 7) = host::Pixel{255, 255, 255, 255};
  return image;
}

TEST(GifRecording, StillScreensMergeAndOnlyTheChangeIsStored) {
  test::TempDir dir;
  const fs::path file = dir.path() / "a.gif";
  const host::Image a = picture(10), b = picture(10, 12), c = picture(200);
  {
    GifRecording recording(file, 1, 1);
    // A for 3 s (shown three times), B for 1.5 s, A again for 1 s, C until the end.
    for (const auto& [image, tick] :
         std::vector<std::pair<host::Image, uint64_t>>{{a, 0},
                                                       {a, second},
                                                       {a, 2 * second},
                                                       {b, 3 * second},
                                                       {b, 4 * second},
                                                       {a, 4 * second + second / 2},
                                                       {c, 5 * second + second / 2}})
      recording.show(image, tick);
    std::ostringstream note;
    EXPECT_EQ(recording.finish(8 * second, large_gif_bytes, note), 4u);
    EXPECT_EQ(note.str(), "");
  }
  const auto played = play_gif(file);
  ASSERT_EQ(played.size(), 4u);
  const host::Image expected[] = {a, b, a, c};
  const int delays[] = {300, 150, 100, 250};
  for (std::size_t i = 0; i < played.size(); ++i) {
    EXPECT_EQ(played[i].screen, expected[i]) << i;
    EXPECT_EQ(played[i].delay_cs, delays[i]) << i;
  }
  // B and the A after it differ from the frame before in one pixel only.
  EXPECT_EQ(played[0].stored, a.bounds());
  EXPECT_EQ(played[1].stored, (host::Rect{12, 7, 13, 8}));
  EXPECT_EQ(played[2].stored, (host::Rect{12, 7, 13, 8}));
  EXPECT_EQ(fs::directory_iterator(dir.path())->path(), file);  // no temporary left
}

TEST(GifRecording, SpeedScaleAndManyColours) {
  test::TempDir dir;
  const fs::path file = dir.path() / "b.gif";
  host::Image gradient(32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      gradient.at(x, y) =
          host::Pixel{static_cast<uint8_t>(x * 8), static_cast<uint8_t>(y * 8), 77, 255};
  {
    GifRecording recording(file, 2, 4);
    recording.show(gradient, 0);
    recording.show(gradient, 2 * second);
    std::ostringstream note;
    // The last (only) frame lasts until the end: 10 s at four times the speed.
    EXPECT_EQ(recording.finish(10 * second, 10, note), 1u);
    EXPECT_NE(note.str().find("zefo: warning: " + file.string() + " is 0.0 MB (1 frames)"),
              std::string::npos)
        << note.str();
  }
  const auto played = play_gif(file);
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0].delay_cs, 250);
  ASSERT_EQ(played[0].screen.width(), 64);
  // 1024 colours reduced to a palette: close, and each pixel a 2 x 2 block.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const host::Pixel p = played[0].screen.at(2 * x, 2 * y);
      EXPECT_EQ(played[0].screen.at(2 * x + 1, 2 * y + 1), p);
      EXPECT_LE(std::abs(p.r - gradient.at(x, y).r) + std::abs(p.g - gradient.at(x, y).g), 48);
    }
}

TEST(GifRecording, AnUnfinishedRecordingLeavesTheEarlierFileAlone) {
  test::TempDir dir;
  const fs::path file = dir.path() / "c.gif";
  std::ofstream(file) << "earlier";
  {
    GifRecording recording(file, 1, 1);
    recording.show(picture(1), 0);
    recording.show(picture(2), second);
  }
  EXPECT_EQ(test::read_text(file), "earlier");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Destination, UnwritablePlacesAreNamedWithTheReason) {
  test::TempDir dir;
  std::ofstream(dir.path() / "file") << "x";
  fs::create_directories(dir.path() / "locked");
  fs::permissions(dir.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  const bool root = geteuid() == 0;  // root writes anywhere
  struct Case {
    fs::path file;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {dir.path() / "new.gif", std::nullopt},
      {dir.path() / "file", std::nullopt},  // overwritten at the end
      {dir.path() / "missing" / "a.gif",
       "the folder " + (dir.path() / "missing").string() + " does not exist"},
      {dir.path() / "file" / "a.gif", (dir.path() / "file").string() + " is not a folder"},
      {dir.path(), "is a folder"},
      {dir.path() / "locked" / "a.gif",
       root ? std::nullopt
            : std::optional<std::string>("the folder " + (dir.path() / "locked").string() +
                                         " is not writable")},
  };
  for (const auto& c : cases) EXPECT_EQ(unwritable_reason(c.file), c.reason) << c.file;
  EXPECT_THROW(GifRecording(dir.path() / "missing" / "a.gif", 1, 1), Failure);
  fs::permissions(dir.path() / "locked", fs::perms::owner_all);
}

}  // namespace
}  // namespace zefo::tool
