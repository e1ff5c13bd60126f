// The firmware's display services, as the applet calls them: each one looks up
// the current phone, does its work through the Display and, while the phone
// records, writes one event with its arguments and result.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/utf.h"
#include "firmware/display.h"
#include "host/display/display.h"
#include "host/display/palette.h"
#include "host/phone/phone.h"
#include "host/runtime/bounds.h"
#include "host/runtime/gate.h"
#include "host/runtime/wide_string.h"

namespace zefo::host {
namespace {

using Args = std::vector<std::pair<std::string, ArgValue>>;

// Building an event allocates, so drawing pays for it only while recording.
bool recording(const Phone& p) {
  return p.recorder.active();
}

// The event is stamped with the phone's tick count at the moment it is recorded.
void record(Phone& p, uint32_t svc, const char* what, Args args) {
  p.recorder.record(Recorded{p.now_ticks(), svc, what, std::move(args)});
}

ArgValue num(int64_t value) {
  return ArgValue{value};
}

// A null colour is recorded as a default RGBA with in_settings false; otherwise in_settings tells
// whether the pointer lies in the phone's settings block.
ArgValue colour_arg(const Phone& p, const uint8_t* colour) {
  ColourArg arg;
  if (colour != nullptr) arg.rgba = {colour[0], colour[1], colour[2], colour[3]};
  arg.in_settings = colour != nullptr && p.in_settings_block(colour);
  return ArgValue{arg};
}

// The applet's UTF-16 text is stored as UTF-8 in the event.
ArgValue text_arg(const WString* text) {
  return ArgValue{base::utf16_to_utf8(wide_view(text))};
}

}  // namespace
}  // namespace zefo::host

using namespace zefo::host;

extern "C" {

int32_t fw_keypad_unlocked(void) {
  // When the gate gives no phone, each service returns a neutral value (0 or null) without doing
  // or recording anything.
  Phone* gated = service_gate(0x0043, "keypad_unlocked");
  if (gated == nullptr) return 0;
  Phone& p = *gated;
  // The service reports the opposite of the lock: 1 when unlocked.
  const int32_t result = p.display.keypad_locked() ? 0 : 1;
  if (recording(p)) record(p, 0x0043, "keypad_unlocked", {{"result", num(result)}});
  return result;
}

int32_t fw_gui_is_top(int32_t gui_id) {
  Phone* gated = service_gate(0x0135, "gui_is_top");
  if (gated == nullptr) return 0;
  Phone& p = *gated;
  // A top GUI must exist before its id is compared, so a caller's id never matches when nothing is
  // on top.
  const int32_t result = p.display.top_gui() != nullptr && p.display.top_gui_id() == gui_id;
  if (recording(p))
    record(p, 0x0135, "gui_is_top", {{"gui", num(gui_id)}, {"result", num(result)}});
  return result;
}

void* fw_top_gui(void) {
  Phone* gated = service_gate(0x014D, "top_gui");
  if (gated == nullptr) return nullptr;
  Phone& p = *gated;
  void* gui = p.display.top_gui();
  // The event holds the GUI's id, not the raw pointer.
  if (recording(p)) record(p, 0x014D, "top_gui", {{"result", num(p.display.gui_id(gui))}});
  return gui;
}

GuiItemData* fw_gui_item_data(void* gui, int32_t which) {
  Phone* gated = service_gate(0x014F, "gui_item_data");
  if (gated == nullptr) return nullptr;
  Phone& p = *gated;
  // The firmware keeps several records per GUI; only record 2 is modelled.
  GuiItemData* data = which == 2 ? p.display.item_data(gui) : nullptr;
  if (recording(p))
    record(p, 0x014F, "gui_item_data",
           {{"gui", num(p.display.gui_id(gui))},
            {"which", num(which)},
            {"result", num(data != nullptr)}});
  return data;
}

void* fw_idle_canvas(void) {
  Phone* gated = service_gate(0x80F1, "idle_canvas");
  if (gated == nullptr) return nullptr;
  Phone& p = *gated;
  void* canvas = p.display.idle_canvas();
  if (recording(p))
    record(p, 0x80F1, "idle_canvas", {{"result", num(p.display.canvas_owner(canvas))}});
  return canvas;
}

void fw_canvas_redraw(void* canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t flags) {
  Phone* gated = service_gate(0x0025, "canvas_redraw");
  if (gated == nullptr) return;
  Phone& p = *gated;
  // The event is written before the redraw, so a fault for a bad pointer comes after the record of
  // the call that caused it.
  if (recording(p))
    record(p, 0x0025, "canvas_redraw",
           {{"canvas", num(p.display.canvas_owner(canvas))},
            {"x1", num(x1)},
            {"y1", num(y1)},
            {"x2", num(x2)},
            {"y2", num(y2)},
            {"flags", num(flags)}});
  // The flags word selects nothing here: every redraw restores the picture.
  if (!p.display.redraw_canvas(canvas, Rect{x1, y1, x2, y2}))
    p.fault(0x0025, "canvas_redraw", "canvas=" + address_text(canvas), "a pointer that is no canvas");
}

int32_t fw_screen_width(void) {
  Phone* gated = service_gate(0x8188, "screen_width");
  if (gated == nullptr) return 0;
  Phone& p = *gated;
  const int32_t result = p.display.width();
  if (recording(p)) record(p, 0x8188, "screen_width", {{"result", num(result)}});
  return result;
}

int32_t fw_font_height(int32_t font) {
  Phone* gated = service_gate(0x01C5, "font_height");
  if (gated == nullptr) return 0;
  Phone& p = *gated;
  const int32_t result = p.display.font_height(font);
  if (recording(p))
    record(p, 0x01C5, "font_height", {{"font", num(font)}, {"result", num(result)}});
  return result;
}

int32_t fw_text_width(const WString* text, int32_t font) {
  Phone* gated = service_gate(0x0208, "text_width");
  if (gated == nullptr) return 0;
  Phone& p = *gated;
  // The string is validated before it is measured; a bad one gives width 0 and no event.
  if (!wide_string_ok(0x0208, "text_width", text)) return 0;
  const int32_t result = p.display.text_width(wide_view(text), font);
  if (recording(p))
    record(p, 0x0208, "text_width",
           {{"text", text_arg(text)}, {"font", num(font)}, {"result", num(result)}});
  return result;
}

const uint8_t* fw_palette_colour(int32_t index) {
  Phone* gated = service_gate(0x012E, "palette_colour");
  if (gated == nullptr) return nullptr;
  Phone& p = *gated;
  // An out-of-range index yields the transparent entry, so the result is never null.
  const uint8_t* colour = palette_colour(index);
  if (recording(p))
    record(p, 0x012E, "palette_colour", {{"index", num(index)}, {"result", colour_arg(p, colour)}});
  return colour;
}

void fw_draw_text(const WString* text, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t font,
                  int32_t attributes, const uint8_t* colour, const uint8_t* background) {
  Phone* gated = service_gate(0x014C, "draw_text");
  if (gated == nullptr) return;
  Phone& p = *gated;
  // The text and both colours are checked before anything is recorded or drawn; any failure ends
  // the call there.
  if (!wide_string_ok(0x014C, "draw_text", text) ||
      !colour_ok(p, 0x014C, "draw_text", "colour", colour) ||
      !colour_ok(p, 0x014C, "draw_text", "background", background))
    return;
  if (recording(p))
    record(p, 0x014C, "draw_text",
           {{"text", text_arg(text)},
            {"x1", num(x1)},
            {"y1", num(y1)},
            {"x2", num(x2)},
            {"y2", num(y2)},
            {"font", num(font)},
            {"attr", num(attributes)},
            {"colour", colour_arg(p, colour)},
            {"background", colour_arg(p, background)}});
  // The plain service is the scrolled one with no shift.
  p.display.draw_text(wide_view(text), Rect{x1, y1, x2, y2}, 0, font, attributes,
                      Colour::from_bytes(colour), Colour::from_bytes(background));
}

void fw_draw_text_scrolled(const WString* text, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                           int32_t offset, int32_t font, int32_t attributes, const uint8_t* colour,
                           const uint8_t* background) {
  Phone* gated = service_gate(0x0207, "draw_text_scrolled");
  if (gated == nullptr) return;
  Phone& p = *gated;
  if (!wide_string_ok(0x0207, "draw_text_scrolled", text) ||
      !colour_ok(p, 0x0207, "draw_text_scrolled", "colour", colour) ||
      !colour_ok(p, 0x0207, "draw_text_scrolled", "background", background))
    return;
  if (recording(p))
    record(p, 0x0207, "draw_text_scrolled",
           {{"text", text_arg(text)},
            {"x1", num(x1)},
            {"y1", num(y1)},
            {"x2", num(x2)},
            {"y2", num(y2)},
            {"offset", num(offset)},
            {"font", num(font)},
            {"attr", num(attributes)},
            {"colour", colour_arg(p, colour)},
            {"background", colour_arg(p, background)}});
  // Offset 1 is the unshifted text; each step above moves it one pixel left.
  p.display.draw_text(wide_view(text), Rect{x1, y1, x2, y2}, int64_t{offset} - 1, font, attributes,
                      Colour::from_bytes(colour), Colour::from_bytes(background));
}

void fw_draw_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t flags,
                  const uint8_t* colour, const uint8_t* colour2) {
  Phone* gated = service_gate(0x01B4, "draw_line");
  if (gated == nullptr) return;
  Phone& p = *gated;
  // Both colours are checked even for a solid line, which never draws the second.
  if (!colour_ok(p, 0x01B4, "draw_line", "colour", colour) ||
      !colour_ok(p, 0x01B4, "draw_line", "colour2", colour2))
    return;
  if (recording(p))
    record(p, 0x01B4, "draw_line",
           {{"x1", num(x1)},
            {"y1", num(y1)},
            {"x2", num(x2)},
            {"y2", num(y2)},
            {"flags", num(flags)},
            {"colour", colour_arg(p, colour)},
            {"colour2", colour_arg(p, colour2)}});
  // Dotted or solid is decided from flags by draw_line.
  p.display.draw_line(x1, y1, x2, y2, flags, Colour::from_bytes(colour),
                      Colour::from_bytes(colour2));
}

}  // extern "C"
