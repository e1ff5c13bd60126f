// Display services of the phone firmware, each named for its role with its
// service number beside it (the numbers also stand in services.h).
//
// Coordinates are screen pixels, a rectangle is x1, y1 (top left), x2, y2
// (bottom right). A colour is the address of four bytes: red, green, blue,
// alpha (0 to 100, the opacity in percent).
#pragma once

#include "firmware/records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0x0043 */ int32_t fw_keypad_unlocked(void);
/* 0x0135 */ int32_t fw_gui_is_top(int32_t gui_id);
/* 0x014D */ void* fw_top_gui(void);
/* 0x014F */ GuiItemData* fw_gui_item_data(void* gui, int32_t which);
/* 0x80F1 */ void* fw_idle_canvas(void);
/* 0x0025 */ void fw_canvas_redraw(void* canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                   int32_t flags);
/* 0x8188 */ int32_t fw_screen_width(void);
/* 0x01C5 */ int32_t fw_font_height(int32_t font);
/* 0x0208 */ int32_t fw_text_width(const WString* text, int32_t font);
/* 0x012E */ const uint8_t* fw_palette_colour(int32_t index);
/* 0x014C */ void fw_draw_text(const WString* text, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                               int32_t font, int32_t attributes, const uint8_t* colour,
                               const uint8_t* background);
/* 0x0207 */ void fw_draw_text_scrolled(const WString* text, int32_t x1, int32_t y1, int32_t x2,
                                        int32_t y2, int32_t offset, int32_t font,
                                        int32_t attributes, const uint8_t* colour,
                                        const uint8_t* background);
/* 0x01B4 */ void fw_draw_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t flags,
                               const uint8_t* colour, const uint8_t* colour2);

#ifdef __cplusplus
}
#endif
