/*
 * Paints the prepared lines over the idle screen, but only when the idle process's GUI is on top
 * and the keypad state allows it. RedrawScreen places the block from the column widths and the
 * alignment. It draws a rule above the block and, when any row is painted, one below it. With
 * scrolling on it refreshes the text column from its canvas, then draws each row's `when` and
 * `text` in the colour of its status. The small helpers hold its decisions as functions of the
 * settings block.
 */
#include "display/painter.h"

#include "core/messages.h"
#include "display/lines.h"
#include "firmware/display.h"
#include "settings/config.h"

namespace zefo {

// Settings written by other means can be anything: screen arithmetic wraps
// in 32 bits instead of overflowing.
static int32_t wrap(uint32_t value) { return static_cast<int32_t>(value); }
static uint32_t u(int32_t value) { return static_cast<uint32_t>(value); }

int32_t painting_on(const ConfigBlock& c) { return c.ENA_START_DMN != 0 ? 1 : 0; }

int32_t shows_with_keypad(int32_t mode, int32_t keypad_unlocked) {
  switch (mode) {
    case 0:
      return keypad_unlocked == 0 ? 1 : 0;
    case 1:
      return keypad_unlocked;
    default:  // "Both", and values the editor never offers
      return 1;
  }
}

int32_t is_show_app(int32_t mode) { return shows_with_keypad(mode, fw_keypad_unlocked()); }

int32_t painted_rows(const ConfigBlock& c, int32_t skip) { return wrap(lines_shown(c) - u(skip)); }

// With bottom alignment, row r shows slot r + skip, so the skipped slots are the first ones: skip
// 2 draws slots 2, 3 and 4 in rows 0, 1 and 2. Otherwise row r shows slot r, and painted_rows
// drops the last rows.
int32_t row_slot(const ConfigBlock& c, int32_t skip, int32_t row) {
  const int32_t index = c.ENA_BOTTOM_ALLIGN != 0 ? wrap(u(row) + u(skip)) : row;
  return index < 0 || index >= kLineCount ? -1 : index;
}

// Left edge of the block. Alignments the editor never offers act as "Left".
static int32_t block_left(int32_t screen_width) {
  // rest is the slack left over when the block starts at TXT_X. Width 240, text 100, time 40, gap
  // 4 and TXT_X 6 give a rest of 90: left puts the block at 6, centre at 45 and right at 90, where
  // it ends at 234, so TXT_X then acts as the right margin.
  const ConfigBlock& c = CONFIG_C;
  const int32_t rest = wrap(u(screen_width) - u(text_length) - u(time_length) - c.TXT_DATE_SPC -
                            u(c.TXT_X));
  switch (c.ALIGN_TEXT) {
    case 1:
      return fw_divide(2, rest);
    case 2:
      return rest;
    default:
      return c.TXT_X;
  }
}

const uint8_t* line_colour(const ConfigBlock& c, int32_t status) {
  switch (status) {
    case LINE_NOW:
      return c.TXT_COLOR_CURRENT;
    case LINE_TODAY:
      return c.TXT_COLOR_TODAY;
    case LINE_OTHER_DAY:
      return c.TXT_COLOR_TOMMOROW;
    case LINE_REMOTE:
      return c.ENA_SHOW_RMT_APP != 0 ? c.TXT_COLOR_FUTURE : nullptr;
    default:
      return nullptr;
  }
}

void RedrawScreen(const ProcessRecord* idle_process) {
  if (fw_gui_is_top(idle_process->gui_id) == 0) return;
  void* gui = fw_top_gui();
  if (gui == nullptr) return;
  const ConfigBlock& c = CONFIG_C;
  if (is_show_app(static_cast<int32_t>(c.CFG_SHOW_IN)) == 0) return;

  const int32_t width = fw_screen_width();
  const int32_t x0 = block_left(width);
  const int32_t font = static_cast<int32_t>(c.TXT_FONT);
  const int32_t h = fw_font_height(font);
  const int32_t n = painted_rows(c, skip_empty_app);
  const int32_t block = wrap(u(h) * u(n));
  // A non-zero DRW_LINES grows the rows upward from TXT_Y; zero starts them at TXT_Y + 1 and grows
  // them down. With h 16, three rows and TXT_Y 100, upward gives rows from 53 to 101, with rules
  // at 51 and 102.
  const int32_t up = c.DRW_LINES != 0 ? block : 0;
  const int32_t down = c.DRW_LINES != 0 ? 0 : block;
  const int32_t top = wrap(u(c.TXT_Y) + 1 - u(up));  // first row's top edge
  const int32_t tx = wrap(u(x0) + u(time_length) + c.TXT_DATE_SPC);

  if (n != 0) {
    const int32_t y = wrap(u(c.TXT_Y) + u(down) + 2);
    fw_draw_line(0, y, width, y, 0, c.TXT_COLOR_LINE, c.TXT_COLOR_LINE);
  }
  // The upper rule is drawn even when no row is painted.
  const int32_t upper = wrap(u(c.TXT_Y) - 1 - u(up));
  fw_draw_line(0, upper, width, upper, 0, c.TXT_COLOR_LINE, c.TXT_COLOR_LINE);

  const bool scrolling = c.ENA_SCROLL_TEXT != 0;
  // With scrolling on, the text column's rectangle over all rows is first redrawn from the canvas,
  // so each shifted text lands on a fresh background. The nsg build takes that canvas from item 2
  // of the top GUI.
  if (scrolling) {
#if ZEFO_FAMILY_NSG
    const GuiItemData* item = fw_gui_item_data(gui, 2);
    void* canvas = item != nullptr ? item->canvas : nullptr;
    const bool have_canvas = item != nullptr;
#else
    void* canvas = fw_idle_canvas();
    const bool have_canvas = true;
#endif
    if (have_canvas)
      fw_canvas_redraw(canvas, tx, top, wrap(u(tx) + u(text_length)),
                       wrap(u(c.TXT_Y) + u(block) + 1 - u(up)), 1);
  }

  // Room for the text column up to 5 pixels before the right edge, measured
  // from TXT_X whatever the alignment.
  const uint32_t room = u(width) + scroll_pos - 5 - u(c.TXT_X) - u(time_length) - c.TXT_DATE_SPC;
  for (int32_t r = 0; r < n; ++r) {
    const int32_t index = row_slot(c, skip_empty_app, r);
    if (index < 0) continue;
    const MsLine* line = ms_app[index];
    if (line == nullptr) continue;
    const uint8_t* colour = line_colour(c, line->status);
    if (colour == nullptr) continue;
    const int32_t y1 = wrap(u(top) + u(h) * u(r));
    const int32_t y2 = wrap(u(y1) + u(h));
    fw_draw_text(line->when, x0, y1, wrap(u(x0) + u(time_length)), y2, font,
                 static_cast<int32_t>(c.TXT_DATE_ATTR), colour, fw_palette_colour(1));
    const int32_t x2 = wrap(u(tx) + u(text_length));
    const int32_t attributes = static_cast<int32_t>(c.TXT_ATTR);
    if (!scrolling) {
      fw_draw_text(line->text, tx, y1, x2, y2, font, attributes, colour, fw_palette_colour(1));
    } else {
      const uint32_t w = u(get_string_width(line->text, font));
      // A text that fits in room is drawn from offset 1, and a wider one moves with scroll_pos.
      // Because room grows with scroll_pos, a base room of 185 lets a 200-pixel text scroll while
      // scroll_pos is below 15; from 15 on it is drawn from offset 1 again.
      const int32_t offset = room >= w ? 1 : wrap(scroll_pos + 1);
      fw_draw_text_scrolled(line->text, tx, y1, x2, y2, offset, font, attributes, colour,
                            fw_palette_colour(1));
    }
  }
}

}  // namespace zefo
