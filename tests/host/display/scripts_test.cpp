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
      {"DEL, C1 controls, line and paragraph separators",
       u"a\u007Fb\u0085c\u009Bd\u2028e\u2029f", u"a b c d e f"},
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

Image draw_outlined(FontBook& fonts, int32_t font, std::u16string_view text) {
  Image image(fonts.font(font).width(text) + 8, fonts.font(font).height() + 8, test::backdrop);
  paint_text(image, fonts.font(font),
             TextRun{text, {4, 4, image.width() - 4, image.height() - 4}, 0, 0x20, white});
  return image;
}

// Vowel signs and points are marks: they take (almost) no room of their own.
TEST(Scripts, VowelledWordsAreHardlyWiderThanTheirLetters) {
  const SameAs cases[] = {
      {"Arabic", u"\u0647\u064E\u0630\u064E\u0627 \u0643\u0650\u062A\u064E\u0627\u0628\u064C",
       u"\u0647\u0630\u0627 \u0643\u062A\u0627\u0628"},
      {"Hebrew", u"\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD \u05D1\u05BC", u"\u05E9\u05DC\u05D5\u05DD \u05D1"},
  };
  FontBook fonts;
  for (const int32_t font : {11, 3, 10, 15})
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << " in font " << font);
      const int bare = fonts.font(font).width(c.drawn_like);
      EXPECT_LE(fonts.font(font).width(c.text) * 100, bare * 115);
      const auto [first, last] = ink_columns(draw(fonts, font, c.text));
      EXPECT_LE(last - first, bare * 115 / 100 + 2);
    }
}

// Letters told apart only by their dots or marks must stay apart at the
// default font and a small outline one, outlined as the applet draws them.
TEST(Scripts, LettersToldApartByDotsStayDistinct) {
  const std::u16string_view groups[][7] = {
      {u"\u0628", u"\u062A", u"\u062B", u"\u0646", u"\u064A", u"\u067E", u"\u0686"},  // ب ت ث ن ي پ چ
      {u"\u0644\u0625", u"\u0644\u0627", u"\u0644\u0623"},                           // لإ لا لأ
      {u"\u1EBF", u"\u1EC7", u"\u00EA", u"\u1EB9"},                                     // ế ệ ê ẹ
      {u"\u1ED9", u"\u00F4", u"\u1ECD"},                                                // ộ ô ọ
      {u"\u05E9", u"\u05E9\u05C1", u"\u05E9\u05C2"},                                   // ש שׁ שׂ
      {u"\u05D5", u"\u05D5\u05BC", u"\u05D5\u05B9"},                                   // ו וּ וֹ
  };
  FontBook fonts;
  for (const int32_t font : {11, 10})
    for (const auto& group : groups)
      for (std::size_t a = 0; a < std::size(group) && !group[a].empty(); ++a)
        for (std::size_t b = a + 1; b < std::size(group) && !group[b].empty(); ++b) {
          Image one = draw_outlined(fonts, font, group[a]);
          Image two = draw_outlined(fonts, font, group[b]);
          if (one.width() != two.width()) continue;  // told apart by their width already
          EXPECT_NE(one, two) << "font " << font << ": " << a << " and " << b << " of group "
                              << static_cast<uint32_t>(group[0][0]);
        }
}

// The shin dot sits over the right arm of the letter, the sin dot over the
// left: the ink each adds to the bare letter lies on that side.
TEST(Scripts, ShinAndSinDotsSitOnTheirOwnSides) {
  FontBook fonts;
  for (const int32_t font : {11, 3, 10, 15}) {
    SCOPED_TRACE(testing::Message() << "font " << font);
    const Image bare = draw(fonts, font, u"\u05E9");
    // The mean column of the pixels a dot adds, in halves of a pixel.
    const auto added = [&](std::u16string_view text) {
      const Image dotted = draw(fonts, font, text);
      int sum = 0, count = 0;
      for (int y = 0; y < bare.height(); ++y)
        for (int x = 0; x < bare.width(); ++x)
          if (dotted.at(x, y) != bare.at(x, y)) sum += x, ++count;
      EXPECT_GT(count, 0) << "the dot of " << static_cast<uint32_t>(text[1]) << " is not drawn";
      return count > 0 ? 2 * sum / count : 0;
    };
    const auto [first, last] = ink_columns(bare);
    EXPECT_GT(added(u"\u05E9\u05C1"), first + last);  // shin: right of the middle
    EXPECT_LT(added(u"\u05E9\u05C2"), first + last);  // sin: left of it
  }
}

// Where a face without tables puts a mark: by its combining class.
TEST(Scripts, MarksWithoutAFacesAnchorsGoByTheirClass) {
  struct Case {
    char32_t mark;
    MarkPlace vertical;
    MarkSide side;
  };
  const Case cases[] = {
      {U'\u05C1', MarkPlace::above, MarkSide::right},  // shin dot
      {U'\u05C2', MarkPlace::above, MarkSide::left},   // sin dot
      {U'\u05B9', MarkPlace::above, MarkSide::left},   // holam
      {U'\u05B8', MarkPlace::below, MarkSide::centre}, // qamats
      {U'\u05BC', MarkPlace::as_drawn, MarkSide::centre},  // dagesh
      {U'\u064E', MarkPlace::above, MarkSide::centre}, // fatha
      {U'\u0650', MarkPlace::below, MarkSide::centre}, // kasra
      {U'\u0303', MarkPlace::above, MarkSide::centre}, // tilde
      {U'\u0323', MarkPlace::below, MarkSide::centre}, // dot below
      {U'a', MarkPlace::none, MarkSide::centre},
  };
  for (const auto& c : cases) {
    const MarkPosition p = mark_position(c.mark);
    EXPECT_EQ(p.vertical, c.vertical) << static_cast<uint32_t>(c.mark);
    EXPECT_EQ(p.side, c.side) << static_cast<uint32_t>(c.mark);
  }
}

// Joining by characters (for faces that cannot shape Arabic) keeps the
// vowel signs as marks after their letter's joined form.
TEST(Scripts, JoiningByCharactersKeepsVowelSignsMarks) {
  EXPECT_EQ(visual_order(u"\u0647\u064E", true), U"\uFEE9\u064E");
  EXPECT_EQ(visual_order(u"\u0628\u0650\u0628\u0651\u0652", true),
            U"\uFE90\u0651\u0652\uFE91\u0650");
}

// A conjunct is one glyph, narrower than its letters side by side.
TEST(Scripts, DevanagariFormsConjuncts) {
  FontBook fonts;
  for (const int32_t font : {11, 10}) {
    Font& f = fonts.font(font);
    EXPECT_LT(f.width(u"\u0915\u094D\u0937"), f.width(u"\u0915\u094D\u200C\u0937")) << font;
  }
}

// Plain text takes the short way, which must agree with the full one.
TEST(Scripts, PlainTextNeedsNoReordering) {
  EXPECT_TRUE(plain_text(u"Grüße an Jürgen, 10:15"));
  for (const std::u16string_view text :
       {u"a\nb", u"e\u0301", u"Geburts\u00ADtag", u"שלום", u"a\u007F", u"a\u0085"})
    EXPECT_FALSE(plain_text(text));
  const std::u16string_view sample = u"Grüße an Jürgen, 10:15 ÿ";
  const std::u32string visual = visual_order(sample);
  ASSERT_EQ(visual.size(), sample.size());
  for (std::size_t i = 0; i < sample.size(); ++i) EXPECT_EQ(visual[i], sample[i]);
}

}  // namespace
}  // namespace zefo::host
