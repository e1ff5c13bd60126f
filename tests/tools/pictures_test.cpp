// The pictures the command writes, seen whole: the demo's block clear of the
// soft keys on both families, its animation starting with the applet's rows,
// and a long animation written without holding it in memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/display/display.h"
#include "host/display/idle_screen.h"
#include "host/display/png_io.h"
#include "tests/support/temp_phone.h"
#include "tests/tools/run_zefo.h"
#include "tools/gif/gif_writer.h"
#include "tools/session/demo_layout.h"

extern char** environ;

namespace zefo::test {
namespace {

namespace fs = std::filesystem;
using host::Family;

// Rows [y1, y2) of two pictures are the same.
bool same_rows(const host::Image& a, const host::Image& b, int y1, int y2) {
  for (int y = y1; y < y2; ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.at(x, y) != b.at(x, y)) return false;
  return true;
}

TEST(DemoPictures, TheBlockStaysClearOfTheSoftKeysAndTheAnimationStartsWithIt) {
  for (const Family family : {Family::nsg, Family::el}) {
    SCOPED_TRACE(host::family_name(family));
    TempDir dir;
    const auto demo =
        run_zefo({"demo", "--out", dir.path().string(), "--now", "2026-03-05 10:00", "--scale", "1",
                  "--family", std::string(host::family_name(family))});
    ASSERT_EQ(demo.status, 0) << demo.err;
    const host::Image png = host::read_png(dir.path() / "idle.png");
    // The soft keys do not depend on the time: the idle screen's own.
    host::DisplayOptions options;
    options.family = family;
    const host::Display idle(options);
    const host::Image& own = idle.idle_picture();
    ASSERT_EQ(png.height(), own.height());
    const int keys = own.height() - host::soft_key_band(own.height());
    EXPECT_TRUE(same_rows(png, own, keys, own.height())) << "the applet drew on the soft keys";
    // The block's lower separator lies on the last row above them.
    EXPECT_FALSE(same_rows(png, own, keys - 1, keys));

    const auto frames = tool::play_gif(dir.path() / "idle.gif");
    ASSERT_GE(frames.size(), 2u);
    // Every frame, the first included, shows the block: both separators are
    // lines of one colour across the wallpaper's gradient (five rows of 14
    // pixels, the upper line two pixels above the first). The frames'
    // colours are reduced to palettes, so they are compared with themselves.
    const int bottom = tool::demo_block_bottom(own.height());
    const auto uniform_row = [](const host::Image& image, int y) {
      for (int x = 1; x < image.width(); ++x)
        if (image.at(x, y) != image.at(0, y)) return false;
      return true;
    };
    EXPECT_FALSE(uniform_row(own, bottom + 2));
    EXPECT_FALSE(uniform_row(own, bottom - 1 - 5 * 14));
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const host::Image& frame = frames[i].screen;
      EXPECT_TRUE(uniform_row(frame, bottom + 2)) << "frame " << i;
      EXPECT_TRUE(uniform_row(frame, bottom - 1 - 5 * 14)) << "frame " << i;
      EXPECT_TRUE(same_rows(frame, frames[0].screen, keys, own.height())) << "frame " << i;
    }
  }
}

// Peak resident memory of one run of the command, in kilobytes.
long peak_kilobytes(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string binary = ZEFO_BINARY;
  argv.push_back(binary.data());
  std::vector<std::string> words = args;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return usage.ru_maxrss;
}

// The screen changes every second or so (the clock, the scrolling): a run six
// times longer must not need more memory.
TEST(GifMemory, PeakDoesNotGrowWithTheRunsLength) {
  TempDir dir;
  ASSERT_EQ(run_zefo({"demo", "--out", dir.path().string(), "--now", "2026-03-05 10:00"}).status,
            0);
  const std::string phone = (dir.path() / "phone").string();
  const auto run_for = [&](const char* duration) {
    return peak_kilobytes({"run", "--phone", phone, "--now", "2026-03-05 10:00", "--for", duration,
                           "--gif", (dir.path() / (std::string(duration) + ".gif")).string()});
  };
  const long short_run = run_for("10m"), long_run = run_for("1h");
  ASSERT_GT(short_run, 0);
  ASSERT_GT(long_run, 0);
  EXPECT_GT(fs::file_size(dir.path() / "1h.gif"), 3 * fs::file_size(dir.path() / "10m.gif"));
  // Before, each changed screen was kept: some 100 MB more for the hour.
  EXPECT_LT(long_run, short_run + 4 * 1024)
      << short_run << " KB for 10m, " << long_run << " KB for 1h";
}

TEST(RunDestinations, AreCheckedBeforeTheRunWithTheReason) {
  TempDir dir;
  const std::string phone = (dir.path() / "phone").string();
  for (const char* option : {"--png", "--gif"}) {
    SCOPED_TRACE(option);
    const std::string target = (dir.path() / "missing" / "x.out").string();
    const auto result = run_zefo({"run", "--phone", phone, "--for", "1d", option, target});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(std::string("run: ") + option + " " + target + ": the folder " +
                              (dir.path() / "missing").string() + " does not exist"),
              std::string::npos)
        << result.err;
    // Nothing ran: the phone folder was not even made.
    EXPECT_FALSE(fs::exists(phone));
  }
}

// Fonts come through fontconfig: a machine without one of them hears which
// Debian package to install, before anything runs.
TEST(Fonts, AMissingFaceNamesItsPackage) {
  TempDir dir;
  struct Case {
    const char* folders;
    const char* package;
  };
  const Case cases[] = {
      {"", "fonts-terminus-otb"},
      {"<dir>/usr/share/fonts/opentype/terminus</dir><dir>/usr/share/fonts/truetype/dejavu</dir>",
       "fonts-wqy-zenhei"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.package);
    const fs::path config = dir.path() / "fonts.conf";
    std::ofstream(config) << "<?xml version=\"1.0\"?><fontconfig>" << c.folders
                          << "</fontconfig>\n";
    const auto result = run_zefo({"demo", "--out", (dir.path() / "demo").string()}, "",
                                 {"FONTCONFIG_FILE=" + config.string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(std::string("install the Debian package ") + c.package),
              std::string::npos)
        << result.err;
  }
}

}  // namespace
}  // namespace zefo::test
