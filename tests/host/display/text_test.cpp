// Text drawing: what the text services put on the screen and, above all,
// what they leave alone.
#include <gtest/gtest.h>

#include <string>

#include "firmware/display.h"
#include "host/display/fonts.h"
#include "host/display/text_attributes.h"
#include "host/display/text_painter.h"
#include "pictures.h"
#include "tests/support/temp_phone.h"

namespace zefo::host {
namespace {

using test::backdrop;
using test::difference;
using test::inside;

// A backdrop with a gradient, so that a pixel copied from the wrong place or
// blended twice shows.
Image gradient(int width, int height) {
  // Red rises by 2 per column and green by 1 per row. Both wrap past 255 through the uint8_t cast,
  // so column 130 gives red 4.
  Image image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.at(x, y) = Pixel{static_cast<uint8_t>(x * 2), static_cast<uint8_t>(y), 90, 255};
  return image;
}

// Opacity 100 counts as full: the opacity test expects text in this colour to be exactly
// yellow.pixel().
constexpr Colour yellow{255, 255, 0, 100};
constexpr Colour dark_blue{10, 20, 120, 100};

struct OutsideCase {
  const char* name;
  int32_t font;
  int32_t attributes;
  Rect box;
  int shift;
  // transparent leaves the pixels under the text as they were; any other colour fills the box.
  Colour background;
};

TEST(TextDrawing, PixelsOutsideTheRectangleNeverChange) {
  // Attributes mix text_attr bits with raw values; 0xFF sets every bit of the low byte. The boxes
  // reach off the screen, are smaller than a glyph, or are scrolled either way, and in each case
  // every changed pixel must stay inside the box.
  const OutsideCase cases[] = {
      {"plain", 11, 0, {10, 20, 60, 34}, 0, transparent},
      {"text column default", 11, 32, {10, 20, 60, 34}, 0, transparent},
      {"time column default", 11, 36, {10, 20, 60, 34}, 0, transparent},
      {"every attribute", 11, 0xFF, {10, 20, 60, 34}, 0, transparent},
      {"shadow bold underline", 5, 0x19, {0, 0, 40, 14}, 0, transparent},
      {"taller than the font", 11, 0x60, {5, 40, 120, 80}, 0, transparent},
      {"shorter than the font", 11, 32, {5, 40, 120, 45}, 0, transparent},
      {"one pixel", 11, 32, {12, 22, 13, 23}, 0, dark_blue},
      {"off the left edge", 11, 32, {-30, 50, 40, 64}, 0, transparent},
      {"off the bottom right", 11, 36, {100, 170, 200, 190}, 0, transparent},
      {"scrolled", 11, 32, {20, 60, 70, 74}, 9, transparent},
      {"scrolled right", 11, 36, {20, 60, 70, 74}, -9, transparent},
      {"opaque background", 11, 32, {20, 60, 70, 74}, 0, dark_blue},
      {"outline font", 15, 0x21, {8, 80, 100, 120}, 0, transparent},
  };
  FontBook fonts;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image before = gradient(132, 176);
    Image image = before;
    paint_text(image, fonts.font(c.font),
               TextRun{u"Grüße Wj_ 10:15", c.box, c.shift, c.attributes, yellow, c.background});
    const auto changed = difference(before, image);
    // The one-pixel case can only pass this check because its opaque background fills that pixel.
    ASSERT_TRUE(changed.has_value()) << "the text drew nothing";
    EXPECT_TRUE(inside(*changed, c.box));
  }
}

TEST(TextDrawing, EmptyOrInvertedRectangleDrawsNothing) {
  FontBook fonts;
  // The boxes are zero width, x2 before x1, y2 before y1, wholly right of the screen and wholly
  // above it. None may touch a pixel, even with every attribute set and an opaque background.
  for (const Rect box : {Rect{10, 10, 10, 30}, Rect{50, 10, 20, 30}, Rect{10, 30, 60, 10},
                         Rect{200, 10, 260, 30}, Rect{10, -40, 60, -20}}) {
    const Image before = gradient(132, 176);
    Image image = before;
    paint_text(image, fonts.font(11), TextRun{u"Hello", box, 0, 0xFF, yellow, dark_blue});
    EXPECT_EQ(image, before);
  }
}

// The time column: right-aligned texts end in the same column, and a text
// placed right equals the same text placed left at x2 - 1 - width.
TEST(TextDrawing, RightAlignmentEndsOnePixelLeftOfTheRightEdge) {
  FontBook fonts;
  Font& font = fonts.font(11);
  for (const std::u16string text : {u"9:05", u"10:15", u"5/12"}) {
    SCOPED_TRACE(testing::Message() << text.size());
    const int width = font.width(text);
    // For "10:15" (width 40), the left-placed box starts at 60 - 1 - 40 = 19, so the text covers
    // columns 19 to 58, one short of x2 = 60.
    Image right(132, 176, backdrop), left(132, 176, backdrop);
    paint_text(right, font, TextRun{text, {4, 20, 60, 34}, 0, text_attr::right, yellow});
    paint_text(left, font, TextRun{text, {60 - 1 - width, 20, 60, 34}, 0, 0, yellow});
    EXPECT_EQ(right, left);
  }
}

struct PlacementCase {
  const char* name;
  int32_t attributes;
  Rect box;
  Rect same_as_plain_in;  // where attribute 0 draws the same picture
};

// Centre and middle move the text; nothing else about it changes.
TEST(TextDrawing, CentreAndMiddlePlaceTheTextInTheRectangle) {
  FontBook fonts;
  Font& font = fonts.font(11);
  const int w = font.width(u"10:15");  // 40
  // Centre moves x by (80 - 40) / 2 = 20, to column 30. Middle moves y by (30 - 14) / 2 = 8, to
  // row 28, with 14 the font's height.
  const PlacementCase cases[] = {
      {"centre", text_attr::centre, {10, 20, 90, 34}, {10 + (80 - w) / 2, 20, 90, 34}},
      {"middle", text_attr::middle, {10, 20, 90, 50}, {10, 20 + (30 - 14) / 2, 90, 50}},
      {"centre wins over right",
       text_attr::centre | text_attr::right,
       {10, 20, 90, 34},
       {10 + (80 - w) / 2, 20, 90, 34}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image placed(132, 176, backdrop), plain(132, 176, backdrop);
    paint_text(placed, font, TextRun{u"10:15", c.box, 0, c.attributes, yellow});
    paint_text(plain, font, TextRun{u"10:15", c.same_as_plain_in, 0, 0, yellow});
    EXPECT_EQ(placed, plain);
  }
}

// Underline and strike add one row across the text's advance width.
TEST(TextDrawing, UnderlineAndStrikeAddOneRowAcrossTheText) {
  FontBook fonts;
  Font& font = fonts.font(11);
  const Rect box{10, 20, 120, 34};
  // The underline is the row just below the baseline; the strike lies a third of the ascent above
  // it.
  const int baseline = box.y1 + font.ascent(), w = font.width(u"HI HI");
  Image plain(132, 176, backdrop);
  paint_text(plain, font, TextRun{u"HI HI", box, 0, 0, yellow});
  for (const auto& [attributes, row] :
       {std::pair{text_attr::underline, baseline + 1},
        std::pair{text_attr::strike, baseline - font.ascent() / 3}}) {
    Image marked(132, 176, backdrop);
    paint_text(marked, font, TextRun{u"HI HI", box, 0, attributes, yellow});
    const auto changed = test::difference(plain, marked);
    ASSERT_TRUE(changed.has_value());
    EXPECT_TRUE(inside(*changed, Rect{box.x1, row, box.x1 + w, row + 1})) << attributes;
    // The line spans exactly the advance width: its last pixel, at x1 + w - 1, has the text
    // colour, and the pixel after it is untouched.
    EXPECT_EQ(marked.at(box.x1 + w - 1, row), yellow.pixel());
    EXPECT_EQ(marked.at(box.x1 + w, row), plain.at(box.x1 + w, row));
  }
}

struct ClipCase {
  const char* name;
  int32_t attributes;
  Rect narrow;
  Rect wide;  // the same pen position, no clipping on the narrow side
};

// A text too wide for its rectangle is the wide drawing cut to the rectangle.
TEST(TextDrawing, ClippingCutsTheUnclippedDrawing) {
  // Attribute 32 places text left and 36 places it right. Each wide box keeps the narrow box's
  // aligned edge, so the pen starts in the same place, and pushes the other edge far out. "cut
  // below" instead keeps the width and makes the box shorter than the font.
  const ClipCase cases[] = {
      {"left, cut at the right", 32, {10, 30, 50, 44}, {10, 30, 400, 44}},
      {"right, cut at the left", 36, {10, 30, 50, 44}, {-400, 30, 50, 44}},
      {"left, cut by the screen", 32, {100, 30, 500, 44}, {100, 30, 400, 44}},
      {"cut below", 0x20, {10, 30, 50, 37}, {10, 30, 50, 44}},
  };
  FontBook fonts;
  Font& font = fonts.font(11);
  const std::u16string text = u"Dentist appointment";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image narrow(132, 176, backdrop), wide(132, 176, backdrop);
    paint_text(narrow, font, TextRun{text, c.narrow, 0, c.attributes, yellow});
    paint_text(wide, font, TextRun{text, c.wide, 0, c.attributes, yellow});
    // The image edge clips as well, so only the part of the narrow box that lies on the image is
    // compared with the wide drawing. Everything else must still be backdrop.
    const Rect clip = intersect(c.narrow, narrow.bounds());
    for (int y = 0; y < narrow.height(); ++y)
      for (int x = 0; x < narrow.width(); ++x)
        ASSERT_EQ(narrow.at(x, y), clip.contains(x, y) ? wide.at(x, y) : backdrop) << x << "," << y;
  }
}

TEST(TextDrawing, OpacityZeroDrawsNothingAndFullDrawsTheColour) {
  FontBook fonts;
  Font& font = fonts.font(11);  // a bitmap face: every glyph pixel is fully covered
  const Rect box{10, 20, 120, 34};
  const Image before = gradient(132, 176);

  Image none = before;
  // Opacity 0 must suppress the glyphs and every decoration that 0xFF turns on.
  paint_text(none, font, TextRun{u"Hello", box, 0, 0xFF, Colour{255, 255, 0, 0}});
  EXPECT_EQ(none, before);

  // Both 100 and 255 count as full, so every changed pixel in the box is exactly yellow.
  for (const uint8_t opacity : {uint8_t{100}, uint8_t{255}}) {
    Image full = before;
    paint_text(full, font, TextRun{u"Hello", box, 0, 0, Colour{255, 255, 0, opacity}});
    int coloured = 0;
    for (int y = box.y1; y < box.y2; ++y)
      for (int x = box.x1; x < box.x2; ++x) {
        if (full.at(x, y) == before.at(x, y)) continue;
        EXPECT_EQ(full.at(x, y), yellow.pixel()) << x << "," << y;
        ++coloured;
      }
    EXPECT_GT(coloured, 20);
  }

  Image half(132, 176, Pixel{0, 0, 200, 255});
  // Opacity 50 blends half and half: over blue 200, the colour (200, 100, 0) gives (100, 50, 100),
  // each channel the mean of text and background.
  paint_text(half, font, TextRun{u"H", box, 0, 0, Colour{200, 100, 0, 50}});
  bool found = false;
  for (int y = box.y1; y < box.y2 && !found; ++y)
    for (int x = box.x1; x < box.x2 && !found; ++x)
      if (half.at(x, y) != Pixel{0, 0, 200, 255}) {
        EXPECT_EQ(half.at(x, y), (Pixel{100, 50, 100, 255}));
        found = true;
      }
  EXPECT_TRUE(found);
}

TEST(TextDrawing, OpaqueBackgroundFillsTheRectangleUnderTheText) {
  FontBook fonts;
  Image image = gradient(132, 176);
  const Rect box{10, 20, 70, 34};
  paint_text(image, fonts.font(11), TextRun{u"Hi", box, 0, 0, yellow, dark_blue});
  // With an opaque background, every pixel of the box is either fill or text, and the gradient
  // must not show through anywhere.
  for (int y = box.y1; y < box.y2; ++y)
    for (int x = box.x1; x < box.x2; ++x)
      EXPECT_TRUE(image.at(x, y) == dark_blue.pixel() || image.at(x, y) == yellow.pixel());
}

TEST(TextDrawing, OutlineSurroundsLightTextWithBlack) {
  FontBook fonts;
  // A mid-grey backdrop matches neither the yellow text nor the black halo, so both can be told
  // apart from it.
  Image image(132, 176, Pixel{128, 128, 128, 255});
  paint_text(image, fonts.font(11), TextRun{u"I", {10, 20, 40, 34}, 0, text_attr::outline, yellow});
  // Next to every text pixel, left and right, lies either text or the halo.
  int halo = 0;
  for (int y = 20; y < 34; ++y)
    for (int x = 11; x < 39; ++x) {
      if (image.at(x, y) != yellow.pixel()) continue;
      for (int dx : {-1, 1}) {
        const Pixel n = image.at(x + dx, y);
        EXPECT_TRUE(n == yellow.pixel() || n == (Pixel{0, 0, 0, 255})) << x << "," << y;
        halo += n == Pixel{0, 0, 0, 255};
      }
    }
  EXPECT_GT(halo, 0);
}

// Scrolled text through the services: offset 1 is the plain text, offset
// k + 1 the same text k pixels further left, cut to the same rectangle.
TEST(ScrolledText, OffsetOneIsPlainTextAndEachStepShiftsOnePixelLeft) {
  test::TestPhone phone(Family::el);
  Display& display = phone->display;
  const test::TestText text(u"Lunch with the whole team /MEET/");
  const uint8_t colour[4] = {0, 255, 0, 100};
  const Rect r{40, 100, 160, 114};
  // The screen is replaced with plain backdrop before each drawing, so every capture shows one
  // call alone.
  auto clear = [&] { display.screen() = Image(display.width(), display.height(), backdrop); };

  for (const int32_t attributes : {0, 32, 36}) {
    SCOPED_TRACE(attributes);
    clear();
    fw_draw_text(text.get(), r.x1, r.y1, r.x2, r.y2, 11, attributes, colour, fw_palette_colour(1));
    const Image plain = display.screen();
    clear();
    // Offset 1 is the unscrolled position and must give the same picture as fw_draw_text.
    fw_draw_text_scrolled(text.get(), r.x1, r.y1, r.x2, r.y2, 1, 11, attributes, colour,
                          fw_palette_colour(1));
    EXPECT_EQ(display.screen(), plain);

    // k = 300 shifts the text by more than the rectangle's 120-pixel width.
    for (const int k : {1, 5, 37, 300}) {
      SCOPED_TRACE(k);
      clear();
      fw_draw_text_scrolled(text.get(), r.x1, r.y1, r.x2, r.y2, k + 1, 11, attributes, colour,
                            fw_palette_colour(1));
      const Image scrolled = display.screen();
      // The same pen position k pixels left, from a rectangle that cuts
      // nothing inside r on the far side of the alignment.
      clear();
      const bool right = attributes & text_attr::right;
      // For k = 5 with left alignment, moved is {35, 100, 1160, 114}: the pen starts 5 pixels
      // further left, and the far right edge cuts nothing inside r. With right alignment, the
      // right edge moves in by k instead.
      const Rect moved =
          right ? Rect{r.x1 - 1000, r.y1, r.x2 - k, r.y2} : Rect{r.x1 - k, r.y1, r.x2 + 1000, r.y2};
      fw_draw_text(text.get(), moved.x1, moved.y1, moved.x2, moved.y2, 11, attributes, colour,
                   fw_palette_colour(1));
      const Image& reference = display.screen();
      // Inside r the scrolled picture must match the shifted drawing; outside r the scrolled text
      // must leave only backdrop.
      for (int y = 0; y < scrolled.height(); ++y)
        for (int x = 0; x < scrolled.width(); ++x)
          ASSERT_EQ(scrolled.at(x, y), r.contains(x, y) ? reference.at(x, y) : backdrop)
              << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace zefo::host
