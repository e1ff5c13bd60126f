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
  // At most this many rows (0: no limit but the terminal's). On a terminal
  // the preview also keeps one row free for the prompt, in every mode.
  int max_rows = 0;
  // Images: each screen pixel as `scale` x `scale` pixels, less when the
  // terminal is too narrow.
  int scale = 2;
};

// The text to print. Automatic: an image protocol the terminal on standard
// output speaks, else symbols; symbols in 24-bit colour when standard output
// is no terminal.
std::string terminal_preview(const host::Image& image, const PreviewOptions& options = {});

// For a mode asked for by name: a warning when the terminal on standard
// output is not known to show that kind of image (inside tmux or screen,
// images need their passthrough); nothing otherwise.
std::optional<std::string> preview_mode_warning(PreviewMode mode);

}  // namespace zefo::tool
