/*
 * Implements matches_reference: a picture is compared pixel by pixel with a stored PNG, or written
 * as the new reference when ZEFO_UPDATE_REFERENCES is exactly "1". A pixel counts as different
 * when red, green or blue is off by more than channel_tolerance; alpha is not compared. The
 * picture passes while at most pixel_share of its pixels differ. Otherwise the actual, expected
 * and diff pictures go to output_dir.
 */
#include "reference.h"

#include <cstdlib>
#include <filesystem>

#include "host/display/png_io.h"

namespace zefo::test {
namespace {

// With 24, a channel may move from 100 to 124 but not to 125.
constexpr int channel_tolerance = 24;
// On a 132x176 picture, 23232 * 0.002 = 46.46 is truncated, so 46 differing pixels still pass.
constexpr double pixel_share = 0.002;

std::filesystem::path output_dir() {
  // An unset variable falls back to a zefo-display folder under the system temporary directory,
  // which is created if missing.
  const char* dir = std::getenv("ZEFO_TEST_OUTPUT");
  std::filesystem::path path = dir != nullptr
                                   ? std::filesystem::path(dir)
                                   : std::filesystem::temp_directory_path() / "zefo-display";
  std::filesystem::create_directories(path);
  return path;
}

bool differs(const host::Pixel& a, const host::Pixel& b) {
  return std::abs(a.r - b.r) > channel_tolerance || std::abs(a.g - b.g) > channel_tolerance ||
         std::abs(a.b - b.b) > channel_tolerance;
}

}  // namespace

testing::AssertionResult matches_reference(const host::Image& actual, const std::string& name) {
  const std::filesystem::path file =
      std::filesystem::path(ZEFO_DISPLAY_REFERENCE_DIR) / (name + ".png");
  const char* update = std::getenv("ZEFO_UPDATE_REFERENCES");
  if (update != nullptr && std::string(update) == "1") {
    std::filesystem::create_directories(file.parent_path());
    host::write_png(actual, file);
    return testing::AssertionSuccess() << "rewrote " << file;
  }
  if (!std::filesystem::exists(file))
    return testing::AssertionFailure()
           << "no reference " << file << " (ZEFO_UPDATE_REFERENCES=1 makes it)";
  const host::Image expected = host::read_png(file);
  std::size_t bad = 0;
  // The diff is sized like the actual picture so that it can be written even when the sizes
  // differ; in that case it stays all black.
  host::Image diff(actual.width(), actual.height(), host::Pixel{0, 0, 0, 255});
  if (expected.width() == actual.width() && expected.height() == actual.height()) {
    for (int y = 0; y < actual.height(); ++y)
      for (int x = 0; x < actual.width(); ++x) {
        const bool off = differs(actual.at(x, y), expected.at(x, y));
        bad += off;
        // Matching pixels show as dim grey taken from the green channel, so the red marks stand
        // out.
        const auto grey = static_cast<uint8_t>(actual.at(x, y).g / 3);
        diff.at(x, y) = off ? host::Pixel{255, 0, 0, 255} : host::Pixel{grey, grey, grey, 255};
      }
    if (bad <= static_cast<std::size_t>(pixel_share * actual.width() * actual.height()))
      return testing::AssertionSuccess();
  } else {
    // When the sizes differ, every pixel of the actual picture counts as differing.
    bad = static_cast<std::size_t>(actual.width()) * actual.height();
  }
  const std::filesystem::path dir = output_dir();
  host::write_png(actual, dir / (name + ".actual.png"));
  host::write_png(expected, dir / (name + ".expected.png"));
  host::write_png(diff, dir / (name + ".diff.png"));
  return testing::AssertionFailure() << bad << " pixels differ from " << file << "; see " << dir;
}

}  // namespace zefo::test
