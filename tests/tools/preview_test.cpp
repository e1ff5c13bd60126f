// The terminal preview without a terminal: standard output is a file here.
#include "tools/session/preview.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zefo::tool {
namespace {

// A 132 by 176 picture, dark blue with a yellow band over rows 40 to 59, so the preview has more
// than one colour to draw.
host::Image test_picture() {
  host::Image image(132, 176, host::Pixel{20, 40, 80, 255});
  for (int y = 40; y < 60; ++y)
    for (int x = 10; x < 120; ++x) image.at(x, y) = host::Pixel{255, 255, 0, 255};
  return image;
}

TEST(TerminalPreview, SymbolsFillTheColumnsAndKeepTheProportions) {
  struct Case {
    int max_columns;
    int columns;
  };
  // max_columns caps the width, and so does the picture's own 132 pixels: asking for 500 yields
  // 132 columns.
  for (const Case c : {Case{100, 100}, Case{40, 40}, Case{500, 132}}) {
    const std::string out = terminal_preview(test_picture(), {PreviewMode::symbols, c.max_columns});
    const auto rows = std::count(out.begin(), out.end(), '\n');
    // Cells twice as high as wide: 176 / 132 of the width, halved.
    const int expected_rows = (c.columns * 176 / 132 + 1) / 2;
    // For 100 columns: 100 * 176 / 132 is 133, and (133 + 1) / 2 gives 67 rows, give or take one.
    EXPECT_NEAR(rows, expected_rows, 1) << c.max_columns;
    const std::string first_row = out.substr(0, out.find('\n'));
    // Every cell is a block or a blank after its colour sequence.
    std::size_t cells = 0;
    for (std::size_t i = 0; i < first_row.size(); ++i) {
      const auto byte = static_cast<unsigned char>(first_row[i]);
      // An escape sequence is skipped up to its closing m. Of the other bytes, UTF-8 continuation
      // bytes 0x80 to 0xBF are not counted, so each symbol counts once.
      if (byte == 0x1b)
        i = first_row.find('m', i);
      else if (byte < 0x80 || byte >= 0xC0)
        ++cells;
    }
    EXPECT_EQ(cells, static_cast<std::size_t>(c.columns)) << c.max_columns;
    // The reset sequence must appear somewhere, so the terminal's colours are restored after the
    // preview.
    EXPECT_NE(out.find("\x1b[0m"), std::string::npos);
  }
}

TEST(TerminalPreview, ImageProtocolsAnnounceThemselves) {
  struct Case {
    PreviewMode mode;
    std::string starts;
  };
  // Each protocol is told apart by its opening escape sequence. More than 1000 bytes of output
  // shows that picture data follows it.
  for (const Case& c : {Case{PreviewMode::sixels, "\x1bP"}, Case{PreviewMode::kitty, "\x1b_G"},
                        Case{PreviewMode::iterm, "\x1b]1337;File="}}) {
    const std::string out = terminal_preview(test_picture(), {c.mode});
    ASSERT_GE(out.size(), c.starts.size());
    EXPECT_EQ(out.substr(0, c.starts.size()), c.starts) << static_cast<int>(c.mode);
    EXPECT_GT(out.size(), 1000u);
  }
}

TEST(TerminalPreview, ModesByName) {
  EXPECT_EQ(parse_preview_mode("auto"), PreviewMode::automatic);
  EXPECT_EQ(parse_preview_mode("kitty"), PreviewMode::kitty);
  // Names are matched case-sensitively, and an empty name is no mode.
  EXPECT_EQ(parse_preview_mode("Kitty"), std::nullopt);
  EXPECT_EQ(parse_preview_mode(""), std::nullopt);
}

}  // namespace
}  // namespace zefo::tool
