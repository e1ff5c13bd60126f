/*
 * Checks that pictures come back unchanged from PNG, both through a file and in memory, and that
 * encoding with a scale turns each pixel into a square block. It also checks that a missing file,
 * a foreign byte string or a cut encoding raises std::runtime_error. The PNG tests start from
 * busy_screen, whose translucent text and line give the encoder more than one flat colour. The
 * last test loads a user wallpaper through DisplayOptions and checks that it is scaled to cover
 * the screen and cut to its middle.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "host/display/display.h"
#include "host/display/png_io.h"
#include "host/display/wallpaper.h"
#include "tests/support/temp_phone.h"

namespace zefo::host {
namespace {

// A screen with everything on it: wallpaper, idle picture, translucent text.
Image busy_screen() {
  Display display(DisplayOptions{Family::el, {}, ""});
  display.draw_text(u"Grüße 10:15", Rect{3, 90, 200, 104}, 0, 11, 0x20, Colour{255, 255, 0, 70},
                    Colour{0, 0, 0, 0});
  display.draw_line(0, 120, 239, 140, 0, Colour{0, 255, 255, 35}, Colour{0, 255, 255, 35});
  return display.screen();
}

TEST(Png, AWrittenCanvasReadsBackEqual) {
  test::TempDir dir;
  const Image screen = busy_screen();
  write_png(screen, dir.path() / "screen.png");
  EXPECT_EQ(read_png(dir.path() / "screen.png"), screen);
  EXPECT_EQ(decode_png(encode_png(screen)), screen);
}

TEST(Png, AScaleTurnsEachPixelIntoABlock) {
  const Image screen = busy_screen();
  // With scale 3, each source pixel (x, y) must become the 3x3 block starting at (3x, 3y), which
  // the loop checks by dividing each coordinate by 3.
  const Image big = decode_png(encode_png(screen, 3));
  ASSERT_EQ(big.width(), screen.width() * 3);
  ASSERT_EQ(big.height(), screen.height() * 3);
  for (int y = 0; y < big.height(); ++y)
    for (int x = 0; x < big.width(); ++x) ASSERT_EQ(big.at(x, y), screen.at(x / 3, y / 3));
  // A scale of zero and a scale of 17 must both be refused with std::invalid_argument rather than
  // yield a picture.
  EXPECT_THROW(encode_png(screen, 0), std::invalid_argument);
  EXPECT_THROW(encode_png(screen, 17), std::invalid_argument);
}

TEST(Png, WhatIsNoPngIsRefusedWithAReason) {
  test::TempDir dir;
  EXPECT_THROW(read_png(dir.path() / "missing.png"), std::runtime_error);
  // Only the first four bytes match the start of a PNG signature, and the data stops soon after,
  // so decoding must fail.
  const std::vector<uint8_t> junk = {0x89, 'P', 'N', 'G', 1, 2, 3};
  EXPECT_THROW(decode_png(junk), std::runtime_error);
  std::vector<uint8_t> cut = encode_png(busy_screen());
  // Halving a valid encoding keeps its start but loses image data, and decoding must refuse it
  // rather than return part of a picture.
  cut.resize(cut.size() / 2);
  EXPECT_THROW(decode_png(cut), std::runtime_error);
}

// A wide picture, red on the left and blue on the right, covers the tall
// screen: scaled to the screen's height and cut to its middle.
TEST(Wallpaper, AUserPictureIsScaledToCoverAndCroppedAtItsCentre) {
  test::TempDir dir;
  Image picture(400, 100);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 400; ++x)
      picture.at(x, y) = x < 200 ? Pixel{255, 0, 0, 255} : Pixel{0, 0, 255, 255};
  write_png(picture, dir.path() / "wall.png");
  const Display display(DisplayOptions{Family::nsg, {}, (dir.path() / "wall.png").string()});
  const Image& wall = display.wallpaper();
  // Scaled to 176 rows, the 400x100 picture is 704 columns wide. Its middle 132 columns start at
  // (704 - 132) / 2 = 286, so the red-blue edge at source column 200 (352 once scaled) lands near
  // screen column 66, between the checked columns 63 and 68.
  ASSERT_EQ(wall.width(), 132);
  for (int y : {0, 88, 175}) {
    EXPECT_EQ(wall.at(0, y), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(wall.at(63, y), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(wall.at(68, y), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(wall.at(131, y), (Pixel{0, 0, 255, 255}));
  }
  // A wallpaper path that does not exist makes constructing the Display itself throw.
  EXPECT_THROW(Display(DisplayOptions{Family::nsg, {}, (dir.path() / "none.png").string()}),
               std::runtime_error);
}

}  // namespace
}  // namespace zefo::host
