/*
 * draw_line is checked on an Image filled with backdrop, where every pixel that differs from
 * backdrop counts as drawn. The cases cover both ends and one pixel per step of the longer axis,
 * clipping to the image (ends at INT_MIN and INT_MAX included), opacity blended once per pixel,
 * and the dotted style alternating its two colours.
 */
#include "host/display/line.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <map>

#include "pictures.h"

namespace zefo::host {
namespace {

using test::backdrop;

// Opacity 100 is full, so each drawn pixel must equal yellow.pixel() exactly.
constexpr Colour yellow{255, 255, 0, 100};

// A drawn pixel that happens to equal backdrop would not be counted, so the test colours differ
// from it.
std::vector<std::pair<int, int>> lit(const Image& image) {
  std::vector<std::pair<int, int>> points;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.at(x, y) != backdrop) points.emplace_back(x, y);
  return points;
}

struct Segment {
  int x1, y1, x2, y2;
};

// For example, 3,7 to 60,19 has dx 57 and dy 12, so exactly 58 pixels, one for each x.
TEST(Line, BothEndPointsAndOnePixelPerStepOfTheLongerAxis) {
  const Segment cases[] = {
      {0, 10, 131, 10}, {5, 0, 5, 175},  {0, 0, 40, 40},  {40, 40, 0, 0},   {3, 7, 60, 19},
      {60, 19, 3, 7},   {10, 5, 17, 90}, {17, 90, 10, 5}, {20, 20, 20, 20}, {100, 3, 2, 50},
  };
  for (const auto& s : cases) {
    SCOPED_TRACE(testing::Message() << s.x1 << "," << s.y1 << " to " << s.x2 << "," << s.y2);
    Image image(132, 176, backdrop);
    draw_line(image, s.x1, s.y1, s.x2, s.y2, 0, yellow, yellow);
    EXPECT_EQ(image.at(s.x1, s.y1), yellow.pixel());
    EXPECT_EQ(image.at(s.x2, s.y2), yellow.pixel());
    const int dx = std::abs(s.x2 - s.x1), dy = std::abs(s.y2 - s.y1);
    // A tie such as 0,0 to 40,40 counts as x-major.
    const bool x_major = dx >= dy;
    const auto points = lit(image);
    EXPECT_EQ(points.size(), static_cast<std::size_t>(std::max(dx, dy) + 1));
    // One pixel per step, each step moving the other coordinate by at most one.
    std::map<int, int> by_major;
    for (auto [x, y] : points) {
      EXPECT_GE(x, std::min(s.x1, s.x2));
      EXPECT_LE(x, std::max(s.x1, s.x2));
      EXPECT_GE(y, std::min(s.y1, s.y2));
      EXPECT_LE(y, std::max(s.y1, s.y2));
      // emplace fails on a second pixel at the same major coordinate, which catches a step that
      // draws twice.
      EXPECT_TRUE(by_major.emplace(x_major ? x : y, x_major ? y : x).second);
    }
    // Neighbouring steps move the minor coordinate by at most one, so the line has no gaps.
    for (auto it = by_major.begin(); std::next(it) != by_major.end(); ++it)
      EXPECT_LE(std::abs(std::next(it)->second - it->second), 1);
  }
}

// The separators run from x 0 to the screen width, one past the last column.
TEST(Line, PartsOffTheScreenAreCutAndFarEndsCostNothing) {
  // The line to x 132 and the one from x -50 to 200 each leave exactly 132 pixels, columns 0 to
  // 131: what lies off the image is cut.
  Image image(132, 176, backdrop);
  draw_line(image, 0, 81, 132, 81, 0, yellow, yellow);
  draw_line(image, -50, 126, 200, 126, 0, yellow, yellow);
  const auto points = lit(image);
  ASSERT_EQ(points.size(), 2u * 132u);
  for (auto [x, y] : points) EXPECT_TRUE(y == 81 || y == 126);

  Image far(132, 176, backdrop);
  // Ends at INT_MIN and INT_MAX must still clip to the image edges, and the full diagonal must
  // still pass through 40,40.
  draw_line(far, INT_MIN, 50, INT_MAX, 50, 0, yellow, yellow);
  draw_line(far, 7, INT_MIN, 7, INT_MAX, 0, yellow, yellow);
  draw_line(far, INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, yellow, yellow);
  EXPECT_EQ(far.at(0, 50), yellow.pixel());
  EXPECT_EQ(far.at(131, 50), yellow.pixel());
  EXPECT_EQ(far.at(7, 0), yellow.pixel());
  EXPECT_EQ(far.at(7, 175), yellow.pixel());
  EXPECT_EQ(far.at(40, 40), yellow.pixel());

  Image off(132, 176, backdrop);
  // Lines wholly left of column 0 or below row 175 light nothing.
  draw_line(off, -20, -5, -1, 300, 0, yellow, yellow);
  draw_line(off, 0, 176, 131, 400, 0, yellow, yellow);
  EXPECT_TRUE(lit(off).empty());
}

// Opacity 0 leaves every pixel as backdrop; opacity 50 over opaque black halves each channel, so
// 200,100,50 becomes 100,50,25 with alpha 255, over 132 pixels because dx 131 exceeds dy 55.
TEST(Line, OpacityIsAppliedOncePerPixel) {
  Image none(132, 176, backdrop);
  draw_line(none, 0, 5, 131, 60, 0, Colour{255, 0, 0, 0}, Colour{255, 0, 0, 0});
  EXPECT_TRUE(lit(none).empty());

  Image half(132, 176, Pixel{0, 0, 0, 255});
  draw_line(half, 0, 5, 131, 60, 0, Colour{200, 100, 50, 50}, Colour{200, 100, 50, 50});
  int count = 0;
  for (int y = 0; y < 176; ++y)
    for (int x = 0; x < 132; ++x)
      if (half.at(x, y) != Pixel{0, 0, 0, 255}) {
        EXPECT_EQ(half.at(x, y), (Pixel{100, 50, 25, 255}));
        ++count;
      }
  EXPECT_EQ(count, 132);
}

// Starting at the even x 10, even columns get the first colour and odd columns the second.
TEST(Line, DottedAlternatesTheTwoColoursFromTheStart) {
  Image image(132, 176, backdrop);
  const Colour blue{0, 0, 255, 100};
  draw_line(image, 10, 5, 20, 5, line_dotted, yellow, blue);
  for (int x = 10; x <= 20; ++x)
    EXPECT_EQ(image.at(x, 5), (x % 2 == 0 ? yellow : blue).pixel()) << x;
}

}  // namespace
}  // namespace zefo::host
