// A preview of a picture in a terminal: real pixels where the terminal shows
// images (sixel, kitty or iTerm image protocols), character cells with
// colours elsewhere. The terminal is recognised from the environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/display/image.h"

namespace zefo::tool {

enum class PreviewMode { automatic, symbols, sixels, kitty, iterm };

// "auto", "symbols", "sixels", "kitty", "iterm"; nothing for anything else.
std::optional<PreviewMode> parse_preview_mode(std::string_view text);

struct PreviewOptions {
  PreviewMode mode = PreviewMode::automatic;
  // Symbols: at most this many columns, one a screen pixel at most. Fewer
  // when standard output is a narrower terminal.
  int max_columns = 100;
  // Images: each screen pixel as `scale` x `scale` pixels, less when the
  // terminal is too narrow.
  int scale = 2;
};

// The text to print. Automatic: an image protocol the terminal on standard
// output speaks, else symbols; symbols in 24-bit colour when standard output
// is no terminal.
std::string terminal_preview(const host::Image& image, const PreviewOptions& options = {});

}  // namespace zefo::tool
