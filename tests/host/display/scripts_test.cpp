// Text as people write it: every writing system drawn readable, in its
// reading order, in a bitmap strike and in outline faces, and measured as
// wide as it is drawn.
#include "scripts.h"

#include <gtest/gtest.h>

#include <string>

#include "host/display/fonts.h"
#include "host/display/text_order.h"
#include "host/display/text_painter.h"
#include "pictures.h"
#include "reference.h"

namespace zefo::host {
namespace {

constexpr Colour white{255, 255, 255, 100};

// The leftmost and rightmost inked columns of a picture, or {-1, -1}.
std::pair<int, int> ink_columns(const Image& image) {
  int first = -1, last = -1;
  for (int x = 0; x < image.width(); ++x)
    for (int y = 0; y < image.height(); ++y)
      if (image.at(x, y) != test::backdrop) {
        if (first < 0) first = x;
        last = x;
        break;
      }
  return {first, last};
}

Image draw(FontBook& fonts, int32_t font, std::u16string_view text) {
  Image image(fonts.font(font).width(text) + 40, fonts.font(font).height(), test::backdrop);
  paint_text(image, fonts.font(font), TextRun{text, image.bounds(), 0, 0, white});
  return image;
}

// The columns: the default bitmap font (bold 14), a regular strike (12), two
// outline sizes (13 and 20 bold). Each row one script; checked by eye once,
// then pinned.
TEST(Scripts, EveryWritingSystemLooksAsPinned) {
  constexpr int32_t fonts_shown[] = {11, 3, 10, 9};
  constexpr int column = 190;
  FontBook fonts;
  int y = 0;
  Image table(column * static_cast<int>(std::size(fonts_shown)),
              static_cast<int>(test::script_texts.size()) * 22, test::backdrop);
  for (const auto& script : test::script_texts) {
    for (std::size_t f = 0; f < std::size(fonts_shown); ++f) {
      const Rect box{static_cast<int>(f) * column + 2, y, static_cast<int>(f + 1) * column - 2,
                     y + 22};
      paint_text(table, fonts.font(fonts_shown[f]),
                 TextRun{script.text, box, 0, 0x20 | 0x40, white});
    }
    y += 22;
  }
  EXPECT_TRUE(test::matches_reference(table, "scripts"));
}

TEST(Scripts, MeasuredWidthIsTheDrawnWidth) {
  FontBook fonts;
  for (const int32_t font : {11, 3, 10, 15}) {
    for (const auto& script : test::script_texts) {
      SCOPED_TRACE(testing::Message() << script.name << " in font " << font);
      const int width = fonts.font(font).width(script.text);
      const auto [first, last] = ink_columns(draw(fonts, font, script.text));
      ASSERT_GE(first, 0);
      // The ink ends within the last glyph's side bearing of the width.
      EXPECT_LE(last, width + 1);
      EXPECT_GE(last, width - 1 - fonts.font(font).height() / 5);
    }
  }
}

struct SameAs {
  const char* what;
  std::u16string_view text, drawn_like;
};

// Texts that must draw exactly like another text, in a strike and an outline.
TEST(Scripts, InvisibleAndDecomposedCharactersDrawAsTheyShould) {
  const SameAs cases[] = {
      {"decomposed accents compose", u"Cafe\u0301 Zo\u0308e", u"Café Zöe"},
      {"zero-width space", u"ab\u200Bcd", u"abcd"},
      {"joiners and marks of direction", u"a\u200Cb\u200Dc\u200Ed\u200Fe\u2060f", u"abcdef"},
      {"byte order mark", u"\uFEFFabc", u"abc"},
      {"soft hyphen", u"Geburts\u00ADtag", u"Geburtstag"},
      {"variation selector", u"\u2764\uFE0F!", u"\u2764!"},
      {"line feed", u"Line1\nLine2", u"Line1 Line2"},
      {"tab, return, other C0",
       u"a\tb\rc\x01"
       u"d\x1F",
       u"a b c d "},
      // The expected texts are held left to right by an override.
      {"Hebrew in reading order", u"שלום", u"\u202D\u05DD\u05D5\u05DC\u05E9\u202C"},
      {"Hebrew run inside Latin", u"ab שלום cd", u"\u202Dab \u05DD\u05D5\u05DC\u05E9 cd\u202C"},
      {"Arabic joined and reordered", u"سلام", u"\u202D\uFEE1\uFEFC\uFEB3\u202C"},
      {"brackets mirrored in right-to-left", u"א(ב)", u"\u202D(\u05D1)\u05D0\u202C"},
  };
  FontBook fonts;
  for (const int32_t font : {11, 10}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << " in font " << font);
      EXPECT_EQ(draw(fonts, font, c.text), draw(fonts, font, c.drawn_like));
      EXPECT_EQ(fonts.font(font).width(c.text), fonts.font(font).width(c.drawn_like));
    }
  }
}

// A mark with no precomposed letter takes no room and lands on its letter:
// above a lowercase letter, clear of a capital's top, below when it belongs
// below.
TEST(Scripts, ARemainingMarkSitsOnItsLetter) {
  FontBook fonts;
  for (const int32_t font : {11, 3, 10, 15}) {
    SCOPED_TRACE(testing::Message() << "font " << font);
    Font& f = fonts.font(font);
    EXPECT_EQ(f.width(u"q\u0303"), f.width(u"q"));
    EXPECT_EQ(f.width(u"Q\u0303x"), f.width(u"Qx"));
    EXPECT_EQ(f.width(u"q\u0323\u0303"), f.width(u"q"));
    struct Placed {
      const Glyph* glyph;
      int x, raise;
    };
    std::vector<Placed> placed;
    f.lay_out(u"X\u0303q\u0323", [&](const Glyph& g, int x, int raise) {
      placed.push_back({&g, x, raise});
    });
    ASSERT_EQ(placed.size(), 4u);
    const auto centre = [](const Placed& p) { return 2 * (p.x + p.glyph->left) + p.glyph->width; };
    for (const std::size_t mark : {1u, 3u}) {
      ASSERT_GT(placed[mark].glyph->rows, 0);
      EXPECT_LE(std::abs(centre(placed[mark]) - centre(placed[mark - 1])), 2) << mark;
    }
    // The tilde's lowest row is above the capital's top; the dot's top row
    // below the q's lowest.
    const auto bottom = [](const Placed& p) { return p.glyph->top - p.glyph->rows + p.raise; };
    const auto top = [](const Placed& p) { return p.glyph->top + p.raise; };
    EXPECT_GT(bottom(placed[1]), top(placed[0]));
    EXPECT_LT(top(placed[3]), bottom(placed[2]));
  }
}

// Plain text takes the short way, which must agree with the full one.
TEST(Scripts, PlainTextNeedsNoReordering) {
  EXPECT_TRUE(plain_text(u"Grüße an Jürgen, 10:15"));
  for (const std::u16string_view text : {u"a\nb", u"e\u0301", u"Geburts\u00ADtag", u"שלום"})
    EXPECT_FALSE(plain_text(text));
  const std::u16string_view sample = u"Grüße an Jürgen, 10:15 ÿ";
  const std::u32string visual = visual_order(sample);
  ASSERT_EQ(visual.size(), sample.size());
  for (std::size_t i = 0; i < sample.size(); ++i) EXPECT_EQ(visual[i], sample[i]);
}

}  // namespace
}  // namespace zefo::host
