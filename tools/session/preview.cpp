// The one file that talks to libchafa.
#include "tools/session/preview.h"

#include <chafa.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

extern char** environ;

namespace zefo::tool {

namespace {

// A deleter for every chafa and GLib object this file holds, so that Owned<T> releases each one
// with its own unref or free call, however a function is left.
struct Unref {
  void operator()(ChafaTermInfo* p) const { chafa_term_info_unref(p); }
  void operator()(ChafaCanvasConfig* p) const { chafa_canvas_config_unref(p); }
  void operator()(ChafaCanvas* p) const { chafa_canvas_unref(p); }
  void operator()(ChafaSymbolMap* p) const { chafa_symbol_map_unref(p); }
  void operator()(GString* p) const { g_string_free(p, TRUE); }
};
template <typename T>
using Owned = std::unique_ptr<T, Unref>;

// Asks chafa's default terminal database which terminal the given environment describes; the
// result carries the escape sequences that terminal is known to accept.
Owned<ChafaTermInfo> detect(char** environment) {
  return Owned<ChafaTermInfo>(chafa_term_db_detect(chafa_term_db_get_default(), environment));
}

// A terminal that speaks the protocol, as the terminal database knows it:
// lends the detected terminal the sequences of a protocol asked for by name.
Owned<ChafaTermInfo> speaking(PreviewMode mode) {
  // An environ-style array that is ended by a null pointer: the last slot stays nullptr in every
  // case, so chafa sees where the list ends.
  std::array<const char*, 3> environment{};
  switch (mode) {
    case PreviewMode::sixels:
      environment = {"TERM=mlterm", nullptr, nullptr};
      break;
    case PreviewMode::kitty:
      environment = {"TERM=xterm-kitty", nullptr, nullptr};
      break;
    case PreviewMode::iterm:
      environment = {"TERM_PROGRAM=iTerm.app", "TERM=xterm-256color", nullptr};
      break;
    // Covers symbols and automatic: a direct-colour xterm, so that symbol output gets 24-bit
    // colour.
    default:
      environment = {"TERM=xterm-direct", "COLORTERM=truecolor", nullptr};
      break;
  }
  return detect(const_cast<char**>(environment.data()));
}

// When a terminal knows several protocols, kitty is preferred, then iTerm, then sixels. The same
// order picks the automatic mode and decides whether a protocol has to be borrowed.
PreviewMode best_mode(const ChafaTermInfo* term) {
  if (chafa_term_info_have_seq(term, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1))
    return PreviewMode::kitty;
  if (chafa_term_info_have_seq(term, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE)) return PreviewMode::iterm;
  if (chafa_term_info_have_seq(term, CHAFA_TERM_SEQ_BEGIN_SIXELS)) return PreviewMode::sixels;
  return PreviewMode::symbols;
}

// The richest colour the terminal can set: direct colour, else 256 colours (chafa's 240-colour
// mode), else 16, else only swapped foreground and background.
ChafaCanvasMode colour_mode(const ChafaTermInfo* term) {
  if (chafa_term_info_have_seq(term, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT))
    return CHAFA_CANVAS_MODE_TRUECOLOR;
  if (chafa_term_info_have_seq(term, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256))
    return CHAFA_CANVAS_MODE_INDEXED_240;
  if (chafa_term_info_have_seq(term, CHAFA_TERM_SEQ_SET_COLOR_FGBG_16))
    return CHAFA_CANVAS_MODE_INDEXED_16;
  return CHAFA_CANVAS_MODE_FGBG_BGFG;
}

ChafaPixelMode pixel_mode(PreviewMode mode) {
  switch (mode) {
    case PreviewMode::sixels:
      return CHAFA_PIXEL_MODE_SIXELS;
    case PreviewMode::kitty:
      return CHAFA_PIXEL_MODE_KITTY;
    case PreviewMode::iterm:
      return CHAFA_PIXEL_MODE_ITERM2;
    default:
      return CHAFA_PIXEL_MODE_SYMBOLS;
  }
}

// Standard output's size in cells and, where the terminal tells, pixels.
struct Window {
  // Cells of 10 x 20 pixels are assumed until the terminal reports its pixel size.
  int columns = 0, rows = 0, cell_width = 10, cell_height = 20;
};
std::optional<Window> output_window() {
  // Output to a pipe or file gives nullopt, which terminal_preview treats as having no terminal to
  // ask.
  if (isatty(STDOUT_FILENO) == 0) return std::nullopt;
  Window window;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    window.columns = size.ws_col;
    window.rows = size.ws_row;
    // Pixel sizes are used only when there is at least one pixel per cell, so both cell sizes come
    // out nonzero; 1600 x 900 pixels over 160 x 45 cells gives 10 x 20.
    if (size.ws_xpixel >= size.ws_col && size.ws_ypixel >= size.ws_row) {
      window.cell_width = size.ws_xpixel / size.ws_col;
      window.cell_height = size.ws_ypixel / size.ws_row;
    }
  }
  return window;
}

// chafa is fed packed RGB8, three bytes a pixel row after row, which is why the row stride passed
// later is width * 3.
std::vector<uint8_t> rgb_bytes(const host::Image& image) {
  std::vector<uint8_t> bytes;
  bytes.reserve(image.pixels().size() * 3);
  for (const host::Pixel& p : image.pixels()) {
    bytes.push_back(p.r);
    bytes.push_back(p.g);
    bytes.push_back(p.b);
  }
  return bytes;
}

}  // namespace

std::optional<PreviewMode> parse_preview_mode(std::string_view text) {
  if (text == "auto") return PreviewMode::automatic;
  if (text == "symbols") return PreviewMode::symbols;
  if (text == "sixels") return PreviewMode::sixels;
  if (text == "kitty") return PreviewMode::kitty;
  if (text == "iterm") return PreviewMode::iterm;
  return std::nullopt;
}

std::string terminal_preview(const host::Image& image, const PreviewOptions& options) {
  // An image without pixels prints nothing at all, not even the newline.
  if (image.width() <= 0 || image.height() <= 0) return {};
  const std::optional<Window> window = output_window();
  // A row is left for the shell's prompt, so that the top stays in view.
  int max_rows = options.max_rows > 0 ? options.max_rows : 1 << 16;
  if (window && window->rows > 1) max_rows = std::min(max_rows, window->rows - 1);
  // Without a terminal there is nothing to ask: symbols in 24-bit colour.
  Owned<ChafaTermInfo> term = window ? detect(environ) : speaking(PreviewMode::symbols);
  PreviewMode mode = options.mode;
  if (mode == PreviewMode::automatic) mode = window ? best_mode(term.get()) : PreviewMode::symbols;
  // The asked mode differs from the one the terminal would pick, so sequences from a terminal that
  // speaks it are added to the detected ones, and chafa_canvas_print can emit them anyway.
  if (mode != PreviewMode::symbols && best_mode(term.get()) != mode) {
    Owned<ChafaTermInfo> lender = speaking(mode);
    chafa_term_info_supplement(term.get(), lender.get());
  }

  Owned<ChafaCanvasConfig> config(chafa_canvas_config_new());
  chafa_canvas_config_set_pixel_mode(config.get(), pixel_mode(mode));
  chafa_canvas_config_set_canvas_mode(config.get(), colour_mode(term.get()));
  chafa_canvas_config_set_dither_mode(config.get(), CHAFA_DITHER_MODE_NONE);
  int columns = 0, rows = 0;
  // Symbols: at most one column per screen pixel, capped by max_columns and the terminal width,
  // and rows capped likewise.
  if (mode == PreviewMode::symbols) {
    Owned<ChafaSymbolMap> symbols(chafa_symbol_map_new());
    chafa_symbol_map_add_by_tags(
        symbols.get(),
        static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE));
    chafa_canvas_config_set_symbol_map(config.get(), symbols.get());
    columns = std::min(image.width(), std::max(options.max_columns, 1));
    if (window && window->columns > 0) columns = std::min(columns, window->columns);
    rows = std::min(image.height(), max_rows);
    // Both limits hold; the picture keeps its proportions within them.
    chafa_calc_canvas_geometry(image.width(), image.height(), &columns, &rows, 0.5F, FALSE, FALSE);
  } else {
    const Window cells = window.value_or(Window{});
    // Images: start at the asked scale and step down until the scaled picture fits in the window's
    // pixels. A 240-pixel width at scale 2 needs 480 pixels, which fits in 80 columns of 10.
    int scale = std::max(options.scale, 1);
    const int max_columns = cells.columns > 0 ? cells.columns : 1 << 16;
    auto fits = [&](int s) {
      return image.width() * s <= max_columns * cells.cell_width &&
             image.height() * s <= max_rows * cells.cell_height;
    };
    while (scale > 1 && !fits(scale)) --scale;
    chafa_canvas_config_set_cell_geometry(config.get(), cells.cell_width, cells.cell_height);
    // Rounds up to whole cells: 480 pixels over 10-pixel cells is 48 columns, and 481 would be 49.
    columns = (image.width() * scale + cells.cell_width - 1) / cells.cell_width;
    rows = (image.height() * scale + cells.cell_height - 1) / cells.cell_height;
    // If the picture does not fit even at scale 1, the whole window becomes the limit, and the
    // cell's real proportions set the aspect.
    if (!fits(1)) {
      // Smaller than its pixels: the terminal scales it down, in proportion.
      columns = max_columns;
      rows = max_rows;
      chafa_calc_canvas_geometry(image.width(), image.height(), &columns, &rows,
                                 static_cast<float>(cells.cell_width) / static_cast<float>(cells.cell_height),
                                 FALSE, FALSE);
    }
  }
  // At least one cell each way, so the canvas never gets a zero size.
  chafa_canvas_config_set_geometry(config.get(), std::max(columns, 1), std::max(rows, 1));

  Owned<ChafaCanvas> canvas(chafa_canvas_new(config.get()));
  const std::vector<uint8_t> pixels = rgb_bytes(image);
  chafa_canvas_draw_all_pixels(canvas.get(), CHAFA_PIXEL_RGB8, pixels.data(), image.width(),
                               image.height(), image.width() * 3);
  Owned<GString> printed(chafa_canvas_print(canvas.get(), term.get()));
  // The printed text is copied out before the GString is freed with its owner.
  std::string out(printed->str, printed->len);
  // Leave the colours as they were and the cursor on a fresh line.
  if (mode == PreviewMode::symbols) out += "\x1b[0m";
  out += "\n";
  return out;
}

std::optional<std::string> preview_mode_warning(PreviewMode mode) {
  // Automatic picks only what the terminal speaks, and symbols need no protocol, so neither is
  // warned about.
  if (mode == PreviewMode::automatic || mode == PreviewMode::symbols) return std::nullopt;
  if (!output_window()) return std::nullopt;  // into a file: as asked
  const Owned<ChafaTermInfo> term = detect(environ);
  const bool speaks =
      (mode == PreviewMode::kitty &&
       chafa_term_info_have_seq(term.get(), CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) ||
      (mode == PreviewMode::iterm &&
       chafa_term_info_have_seq(term.get(), CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE)) ||
      (mode == PreviewMode::sixels && chafa_term_info_have_seq(term.get(), CHAFA_TERM_SEQ_BEGIN_SIXELS));
  if (speaks) return std::nullopt;
  const char* term_name = std::getenv("TERM");
  // Indexed by the PreviewMode value: 2 sixels, 3 kitty, 4 iterm. The first two entries are not
  // reached, because automatic and symbols returned earlier.
  const char* names[] = {"", "", "sixel", "kitty", "iTerm"};
  std::string warning = std::string("this terminal (TERM=") + (term_name != nullptr ? term_name : "") +
                        ") is not known to show " + names[static_cast<int>(mode)] + " images";
  // tmux is recognised from its TMUX variable, and screen from a TERM beginning with "screen".
  if (std::getenv("TMUX") != nullptr || (term_name != nullptr && std::string_view(term_name).starts_with("screen")))
    warning += "; inside tmux or screen they need passthrough";
  return warning + "; drawing it anyway (--preview-mode symbols always shows)";
}

}  // namespace zefo::tool
