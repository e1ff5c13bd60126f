#include "host/display/fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <string>

#include "host/display/font_table.h"
#include "host/display/utf16.h"

namespace zefo::host {
namespace {

TEST(FontTable, EveryNumberHasItsHeightAndOthersFallBackToEleven) {
  // The published heights, and the faces really drawn at that size: a
  // capital fills at least half of its line and never more than the line.
  constexpr int heights[] = {8, 10, 11, 12, 12, 14, 16, 16, 18, 20, 13, 14, 24, 28, 32, 40, 48};
  ASSERT_EQ(font_table.size(), std::size(heights));
  FontBook book;
  for (int32_t n = 0; n < static_cast<int32_t>(font_table.size()); ++n) {
    SCOPED_TRACE(n);
    Font& font = book.font(n);
    EXPECT_EQ(font.height(), heights[n]);
    const Glyph& capital = font.glyph(U'H');
    EXPECT_GE(2 * capital.rows, heights[n]);
    EXPECT_LE(capital.rows, heights[n]);
  }
  for (int32_t n : {-1, 17, 1000, INT32_MIN, INT32_MAX})
    EXPECT_EQ(&book.font(n), &book.font(11)) << n;
}

TEST(FontTable, DefaultFontIsACrispBitmapOfReadableSize) {
  FontBook book;
  EXPECT_TRUE(book.font(11).bitmap());
  EXPECT_GE(book.font(11).height(), 12);
  // Sizes the bitmap face lacks come from the outline face.
  EXPECT_FALSE(book.font(0).bitmap());
  EXPECT_FALSE(book.font(15).bitmap());
}

// A row of text is exactly one font height high, so nothing of a glyph may
// reach above or below its line, or the next row would cut it.
TEST(FontTable, GlyphsStayInsideTheirLine) {
  FontBook book;
  for (int32_t n = 0; n < static_cast<int32_t>(font_table.size()); ++n) {
    Font& font = book.font(n);
    for_each_character(u"Hgjyq|_(0)/9:", [&](char32_t c) {
      const Glyph& g = font.glyph(c);
      if (g.rows == 0) return;
      EXPECT_GE(font.ascent() - g.top, 0) << "font " << n << " char " << static_cast<int>(c);
      EXPECT_LE(font.ascent() - g.top + g.rows, font.height())
          << "font " << n << " char " << static_cast<int>(c);
    });
  }
}

struct WidthCase {
  int32_t font;
  int width;
  std::u16string text;
};

// The bitmap faces are fixed-width: 6 pixels a character at 12, 8 at 14.
TEST(TextWidth, BitmapFontsCountAdvances) {
  const WidthCase cases[] = {
      {11, 0, u""},      {3, 0, u""},       {11, 40, u"Hello"}, {11, 40, u"Grüße"},
      {3, 30, u"10:15"}, {3, 30, u"Ωмега"}, {5, 32, u"5/12"},   {99, 40, u"Hello"},
  };
  FontBook book;
  for (const auto& c : cases)
    EXPECT_EQ(book.font(c.font).width(c.text), c.width) << "font " << c.font;
}

TEST(TextWidth, ASurrogatePairIsOneCharacterAndALoneHalfIsReplaced) {
  FontBook book;
  Font& font = book.font(11);
  EXPECT_EQ(font.width(u"a\U0001F600b"), 16 + font.glyph(U'\U0001F600').advance);
  const char16_t lone[] = {u'a', 0xD800, u'b'};
  EXPECT_EQ(font.width(std::u16string_view(lone, 3)), 16 + font.glyph(U'\uFFFD').advance);
}

TEST(TextWidth, OutlineFontsAreProportionalAndAdditive) {
  FontBook book;
  for (int32_t n : {2, 15}) {
    SCOPED_TRACE(n);
    Font& font = book.font(n);
    EXPECT_EQ(font.width(u""), 0);
    EXPECT_LT(font.width(u"iiii"), font.width(u"WWWW"));
    EXPECT_EQ(font.width(u"Grüße café"), font.width(u"Grüße") + font.width(u" café"));
    EXPECT_EQ(font.width(u"é"), font.width(u"e"));
    EXPECT_GT(font.width(u"ü"), 0);
  }
}

TEST(TextWidth, CharactersTheBitmapFaceLacksComeFromTheOutlineFace) {
  FontBook book;
  const Glyph& snowman = book.font(11).glyph(U'\u2603');
  EXPECT_GT(snowman.advance, 0);
  int ink = 0;
  for (uint8_t c : snowman.coverage) ink += c != 0;
  EXPECT_GT(ink, 10);
}

// Chinese, Korean and emoji are in neither Terminus nor DejaVu: the wide
// faces draw them, inside the line like every glyph. Only a character no
// face has (here a private-use one) is the hollow box.
TEST(FontFallback, TheWideFacesDrawWhatTheOthersLack) {
  FontBook book;
  for (int32_t n : {11, 10, 16}) {  // a strike, two outline sizes
    Font& font = book.font(n);
    const Glyph& box = font.glyph(U'\uE123');
    for (const char32_t c : {U'\u65E5', U'\uD55C', U'\U0001F600'}) {
      SCOPED_TRACE(testing::Message()
                   << "font " << n << " U+" << std::hex << static_cast<uint32_t>(c));
      const Glyph& g = font.glyph(c);
      EXPECT_NE(g.coverage, box.coverage);
      int ink = 0;
      for (uint8_t v : g.coverage) ink += v != 0;
      EXPECT_GT(ink, 10);
      EXPECT_GT(g.advance, 0);
      EXPECT_GE(font.ascent() - g.top, 0);
      EXPECT_LE(font.ascent() - g.top + g.rows, font.height());
    }
  }
}

// Chinese and Japanese rows as crisp as the Latin ones: drawn from a CJK
// face's bitmap strike (every pixel on or off) that nearly fills the line,
// not from a face scaled to it.
TEST(FontFallback, CjkCharactersAreCrispAtTheRowsSize) {
  FontBook book;
  for (int32_t n : {11, 5, 6, 8}) {  // 14 bold, 14, 16, 18 pixels
    Font& font = book.font(n);
    for (const char32_t c : {U'\u65E5', U'\u3042', U'\u8B70'}) {
      SCOPED_TRACE(testing::Message()
                   << "font " << n << " U+" << std::hex << static_cast<uint32_t>(c));
      const Glyph& g = font.glyph(c);
      for (const uint8_t v : g.coverage) ASSERT_TRUE(v == 0 || v == 255) << int(v);
      EXPECT_GE(g.rows, font.height() - 6);
      EXPECT_LE(font.ascent() - g.top + g.rows, font.height());
    }
  }
}

// Hangul keeps every stroke: in 극 and 국 the bar of the initial ㄱ across
// the top and the vowel's bar below it both run across most of the
// syllable (the 12-pixel strike drops the first).
TEST(FontFallback, HangulKeepsItsStrokes) {
  FontBook book;
  for (int32_t n : {11, 5, 6}) {
    Font& font = book.font(n);
    for (const char32_t c : {U'\uADF9', U'\uAD6D'}) {
      SCOPED_TRACE(testing::Message()
                   << "font " << n << " U+" << std::hex << static_cast<uint32_t>(c));
      const Glyph& g = font.glyph(c);
      ASSERT_GT(g.width, 0);
      // The longest inked run of a row, and the rows where it spans most of
      // the glyph.
      std::vector<int> bars;
      for (int y = 0; y < g.rows; ++y) {
        int run = 0, widest = 0;
        for (int x = 0; x < g.width; ++x) {
          run = g.coverage[static_cast<std::size_t>(y) * g.width + x] >= 64 ? run + 1 : 0;
          widest = std::max(widest, run);
        }
        if (widest * 10 >= g.width * 6) bars.push_back(y);
      }
      ASSERT_FALSE(bars.empty());
      EXPECT_LE(bars.front(), g.rows / 4);      // the top bar
      EXPECT_GE(bars.back(), bars.front() + 3);  // the vowel's bar, lower down
    }
  }
}

TEST(GlyphCache, AGlyphIsRenderedOnceAndKept) {
  FontBook book;
  Font& font = book.font(11);
  const Glyph* first = &font.glyph(U'A');
  const Glyph* far = &font.glyph(U'\u0416');
  EXPECT_EQ(&font.glyph(U'A'), first);
  EXPECT_EQ(&font.glyph(U'\u0416'), far);
}

}  // namespace
}  // namespace zefo::host
