/*
 * Keeps the GUI stack, with the idle GUI always at index 0, and turns drawing into pixels late.
 * Draw calls append to pending_. show_top drops the list and sets restart_. rasterise runs when
 * screen() is asked for, when the list grows long or in eager mode; it first rebuilds the screen
 * from the top picture when restart_ is set, then replays the list. The idle picture is repainted
 * only when marked stale and its clock and lock state differ from the last paint. on_change fires
 * after keypad and GUI changes.
 */
#include "host/display/display.h"

#include <algorithm>

#include "host/display/gui_picture.h"
#include "host/display/idle_screen.h"
#include "host/display/wallpaper.h"

namespace zefo::host {

ScreenSize default_screen(Family family) {
  return family == Family::nsg ? ScreenSize{132, 176} : ScreenSize{240, 320};
}

namespace {

// Both sides must be positive to override; {240, 0} falls back to the family's size.
ScreenSize chosen_size(const DisplayOptions& options) {
  return options.size.width > 0 && options.size.height > 0 ? options.size
                                                           : default_screen(options.family);
}

}  // namespace

// The wallpaper initialiser reads screen_'s size, which works only because screen_ is declared
// before wallpaper_.
Display::Display(const DisplayOptions& options)
    : family_(options.family),
      screen_(chosen_size(options).width, chosen_size(options).height, Pixel{0, 0, 0, 255}),
      wallpaper_(
          options.wallpaper_png.empty()
              ? builtin_wallpaper(screen_.width(), screen_.height())
              : wallpaper_from_png(options.wallpaper_png, screen_.width(), screen_.height())) {
  // The idle GUI takes the first id (0x100). Its canvas points at its own picture, which stays put
  // because each Gui is held by unique_ptr.
  auto idle = std::make_unique<Gui>();
  idle->id = idle_gui_id_ = next_gui_id_++;
  idle->name = "idle";
  idle->item_data = std::make_unique<GuiItemData>();
  idle->item_data->canvas = &idle->picture;
  guis_.push_back(std::move(idle));
  paint_idle();
  show_top();
}

Display::~Display() = default;

// --- GUI stack and keypad ---------------------------------------------------

void Display::changed() {
  if (on_change) on_change();
}

void Display::set_keypad_locked(bool locked) {
  keypad_locked_ = locked;
  // The idle screen shows the lock in its status line and soft keys.
  paint_idle();
  if (idle_on_top()) show_top();
  changed();
}

void Display::push_gui(std::string name, bool with_item_data) {
  auto gui = std::make_unique<Gui>();
  gui->id = next_gui_id_++;
  gui->name = std::move(name);
  gui->picture = paint_gui_picture(fonts_, gui->name, screen_.width(), screen_.height());
  if (with_item_data) {
    gui->item_data = std::make_unique<GuiItemData>();
    gui->item_data->canvas = &gui->picture;
  }
  guis_.push_back(std::move(gui));
  show_top();
  changed();
}

void Display::pop_gui() {
  // With only the idle GUI left, nothing is popped, but the screen is still reset to the top
  // picture.
  if (guis_.size() > 1) guis_.pop_back();
  show_top();
  changed();
}

bool Display::idle_on_top() const {
  // With no_gui_ set, nothing counts as on top, not even the idle screen.
  return !no_gui_ && guis_.size() == 1;
}

void* Display::top_gui() {
  return no_gui_ ? nullptr : guis_.back().get();
}

int32_t Display::top_gui_id() const {
  return no_gui_ ? 0 : guis_.back()->id;
}

Display::Gui* Display::find(const void* gui) const {
  for (const auto& g : guis_)
    if (g.get() == gui) return g.get();
  return nullptr;
}

int32_t Display::gui_id(const void* gui) const {
  const Gui* g = find(gui);
  return g != nullptr ? g->id : 0;
}

void Display::set_no_gui(bool none) {
  no_gui_ = none;
  show_top();
  changed();
}

void Display::set_idle_item_data(bool present) {
  Gui& idle = *guis_.front();
  if (present && !idle.item_data) {
    idle.item_data = std::make_unique<GuiItemData>();
    idle.item_data->canvas = &idle.picture;
  } else if (!present) {
    idle.item_data.reset();
  }
}

GuiItemData* Display::item_data(void* gui) {
  Gui* g = find(gui);
  return g != nullptr ? g->item_data.get() : nullptr;
}

void* Display::idle_canvas() {
  return &guis_.front()->picture;
}

int32_t Display::canvas_owner(const void* canvas) const {
  for (const auto& g : guis_)
    if (&g->picture == canvas) return g->id;
  return 0;
}

// --- pictures -----------------------------------------------------------------

const Image& Display::idle_picture() const {
  Image& picture = guis_.front()->picture;
  // The painted-for state is recorded even when painting was skipped, so the next comparison is
  // against what the picture shows.
  if (idle_stale_) {
    // Within a minute the picture stays as it is; the eager display (the
    // baseline) repaints it every time, as the idle screen itself does.
    const IdleState state{idle_time_, keypad_locked_};
    if (eager_ || !idle_painted_ || !same_picture(state, idle_painted_for_))
      paint_idle_picture(picture, wallpaper_, fonts_, state);
    idle_painted_ = true;
    idle_painted_for_ = state;
    idle_stale_ = false;
  }
  return picture;
}

const Image& Display::top_picture() const {
  // With only the idle GUI, its picture is brought up to date before use.
  return guis_.size() == 1 ? idle_picture() : guis_.back()->picture;
}

const Image& Display::screen() const {
  rasterise();
  return screen_;
}

Image& Display::screen() {
  rasterise();
  return screen_;
}

void Display::set_eager(bool eager) {
  eager_ = eager;
  // Switching eager on catches up at once on both the idle picture and the screen.
  if (eager_) {
    idle_picture();
    rasterise();
  }
}

void Display::paint_idle() {
  idle_stale_ = true;
  if (eager_) idle_picture();
}

// Whatever was drawn before is covered: the list starts afresh.
void Display::show_top() {
  pending_.clear();
  restart_ = true;
  if (eager_) rasterise();
}

void Display::rasterise() const {
  if (restart_) {
    // With no GUI the screen is plain black.
    if (no_gui_)
      screen_ = Image(screen_.width(), screen_.height(), Pixel{0, 0, 0, 255});
    else
      screen_.copy_from(top_picture(), screen_.bounds());
    restart_ = false;
  }
  if (pending_.empty()) return;
  // Restores ask for the top picture only when one is replayed.
  pending_.replay(screen_, fonts_, [this]() -> const Image& { return top_picture(); });
  pending_.clear();
}

// Long drawing without a redraw of the top GUI (a menu on top for hours)
// would grow the list without end; past this many it is rasterised.
void Display::drew() {
  // For example, the 4096th queued operation triggers a rasterise, which empties the list.
  constexpr std::size_t most_pending = 4096;
  if (eager_ || pending_.size() >= most_pending) rasterise();
}

void Display::redraw_idle(const base::DateTime& now) {
  idle_time_ = now;
  paint_idle();
  if (idle_on_top()) show_top();
}

// --- drawing ------------------------------------------------------------------

namespace {

// Far enough that no text reaches the screen from there, near enough that the
// painter's sums stay inside an int.
int pull_in(int64_t v) {
  // far is 2^24 = 16777216; an x1 of 2^40 becomes 16777216, and -2^40 becomes -16777216.
  constexpr int64_t far = int64_t{1} << 24;
  return static_cast<int>(std::clamp(v, -far, far));
}

}  // namespace

void Display::draw_text(std::u16string_view text, Rect box, int64_t shift, int32_t font,
                        int32_t attributes, const Colour& colour, const Colour& background) {
  const Rect near{pull_in(box.x1), pull_in(box.y1), pull_in(box.x2), pull_in(box.y2)};
  // A text whose box misses the screen paints nothing, not even its background.
  if (intersect(near, Rect{0, 0, width(), height()}).empty()) return;
  pending_.add_text(text, near, pull_in(shift), font, attributes, colour, background);
  drew();
}

void Display::draw_line(int x1, int y1, int x2, int y2, int32_t flags, const Colour& colour,
                        const Colour& colour2) {
  pending_.add_line(x1, y1, x2, y2, flags, colour, colour2);
  drew();
}

bool Display::redraw_canvas(const void* canvas, Rect area) {
  for (const auto& g : guis_) {
    if (&g->picture != canvas) continue;
    // A restore is queued only for the canvas on screen; a known canvas that is covered still
    // returns true.
    if (!no_gui_ && g.get() == guis_.back().get()) {
      pending_.add_restore(area);
      drew();
    }
    return true;
  }
  return false;
}

}  // namespace zefo::host
