// The phone's screen: the GUI stack with the idle screen at the bottom, the
// keypad lock, the screen picture and the drawing the display services do on
// it. The display services (services.cpp) are thin wrappers over this class;
// tests and tools use it directly as the control API.
//
// Pixels are made only when someone looks. Drawing is kept as a list of
// operations since the screen last showed its top GUI's picture whole (the
// idle screen does so on every redraw, which bounds the list), and the idle
// picture is painted when it is needed; asking for a picture (screen(),
// idle_picture()) rasterises what is outstanding. Text widths and font
// heights come from the glyph metrics and never wait for pixels.
//
// Screen sizes by family (overridable): nsg 132 x 176, el 240 x 320.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/date_time.h"
#include "firmware/records.h"
#include "host/display/colour.h"
#include "host/display/draw_list.h"
#include "host/display/fonts.h"
#include "host/display/idle_screen.h"
#include "host/display/image.h"
#include "host/phone/family.h"

namespace zefo::host {

struct ScreenSize {
  int width = 0;
  int height = 0;
};

ScreenSize default_screen(Family family);

struct DisplayOptions {
  Family family = Family::nsg;
  ScreenSize size{};          // zero: the family's own
  std::string wallpaper_png;  // empty: the built-in wallpaper
};

class Display {
 public:
  // Throws std::runtime_error when the wallpaper or a font file cannot be read.
  explicit Display(const DisplayOptions& options);
  ~Display();
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  Family family() const { return family_; }
  int width() const { return screen_.width(); }
  int height() const { return screen_.height(); }

  // --- GUI stack and keypad ---------------------------------------------
  int32_t idle_gui_id() const { return idle_gui_id_; }
  bool keypad_locked() const { return keypad_locked_; }
  void set_keypad_locked(bool locked);
  // Another GUI (a menu, a call) covers the whole screen until popped.
  void push_gui(std::string name, bool with_item_data = true);
  // Pops the top GUI; the idle screen itself is never popped.
  void pop_gui();
  bool idle_on_top() const;
  std::size_t gui_count() const { return guis_.size(); }
  // The top GUI as the firmware hands it out, or nullptr when there is none.
  void* top_gui();
  int32_t top_gui_id() const;
  // The id of a GUI handed out by top_gui(), 0 for anything else.
  int32_t gui_id(const void* gui) const;
  // Control: leave the screen with no GUI at all, or give the idle GUI no item
  // data record.
  void set_no_gui(bool none);
  void set_idle_item_data(bool present);
  // The GUI's item data record (its word at 0x18 is the GUI's canvas), or
  // nullptr for a GUI without one or a pointer that is no GUI.
  GuiItemData* item_data(void* gui);
  // A canvas is the picture a GUI paints for itself.
  void* idle_canvas();
  // The id of the GUI whose canvas this is, 0 for anything else.
  int32_t canvas_owner(const void* canvas) const;

  // --- pictures -----------------------------------------------------------
  // What the screen shows now. Changes made through the reference stay and
  // later drawing lands on top of them.
  const Image& screen() const;
  Image& screen();
  // The idle screen's own picture: wallpaper, status line, clock, date and
  // soft keys, without anything an applet drew.
  const Image& idle_picture() const;
  // Control: rasterise every call at once, as a display without the list
  // would (the benchmarks' baseline). Off by default.
  void set_eager(bool eager);
  // Drawing operations waiting for someone to look.
  std::size_t pending_operations() const { return pending_.size(); }
  const Image& wallpaper() const { return wallpaper_; }
  // The idle screen paints its picture for this moment and, when on top,
  // shows it whole (which wipes what applets drew on it).
  void redraw_idle(const base::DateTime& now);

  // --- drawing, as the display services do it ---------------------------
  FontBook& fonts() { return fonts_; }
  int32_t font_height(int32_t font) { return fonts_.font(font).height(); }
  int32_t text_width(std::u16string_view text, int32_t font) {
    return fonts_.font(font).width(text);
  }
  // `shift` moves the text left by that many pixels. Coordinates and shift
  // far off the screen are pulled in to +-2^24, where they draw the same.
  void draw_text(std::u16string_view text, Rect box, int64_t shift, int32_t font,
                 int32_t attributes, const Colour& colour, const Colour& background);
  void draw_line(int x1, int y1, int x2, int y2, int32_t flags, const Colour& colour,
                 const Colour& colour2);
  // Puts back the canvas's own picture inside the rectangle (clipped), when
  // that canvas is the one on screen. False for a pointer that is no canvas.
  bool redraw_canvas(const void* canvas, Rect area);

  // Called after every keypad or GUI change.
  std::function<void()> on_change;

 private:
  struct Gui {
    int32_t id = 0;
    std::string name;
    std::unique_ptr<GuiItemData> item_data;
    Image picture;  // the GUI's canvas
  };
  Gui* find(const void* gui) const;
  void paint_idle();
  void show_top();
  void changed();
  void drew();
  void rasterise() const;
  const Image& top_picture() const;

  Family family_;
  // The pixels as of the last rasterising; with `restart_` set, the screen
  // starts over from the top GUI's picture before `pending_` is drawn.
  mutable Image screen_;
  mutable bool restart_ = false;
  mutable DrawList pending_;
  mutable bool idle_stale_ = false;  // the idle picture is behind idle_time_
  mutable bool idle_painted_ = false;
  mutable IdleState idle_painted_for_{};
  bool eager_ = false;
  Image wallpaper_;
  mutable FontBook fonts_;
  std::vector<std::unique_ptr<Gui>> guis_;  // the idle screen first
  int32_t idle_gui_id_ = 0;
  int32_t next_gui_id_ = 0x100;
  bool keypad_locked_ = false;
  bool no_gui_ = false;
  base::DateTime idle_time_{};
};

}  // namespace zefo::host
