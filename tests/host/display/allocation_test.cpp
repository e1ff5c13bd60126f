// The applet paints on every message, so the drawing services must not
// allocate once the glyphs they need are cached and the list of drawing
// operations has grown to what one paint needs; nor must rasterising the list
// (which empties it and keeps its room). Counted with a replaced global
// operator new (this file's only job; it serves the whole binary).
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "firmware/display.h"
#include "pictures.h"
#include "tests/support/temp_phone.h"

namespace {
long allocations = 0;
}

void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace zefo::host {
namespace {

void paint_rows(const WString* when, const WString* text, int offset) {
  const uint8_t today[4] = {255, 255, 0, 100};
  const int32_t h = fw_font_height(11), w = fw_screen_width();
  const int32_t tl = fw_text_width(when, 11) + 1, xl = fw_text_width(text, 11) + 1;
  fw_draw_line(0, 81, w, 81, 0, today, today);
  if (fw_gui_is_top(0x100) && fw_keypad_unlocked() && fw_top_gui() != nullptr) {
    fw_canvas_redraw(fw_idle_canvas(), tl + 2, 83, tl + 2 + xl, 83 + 3 * h, 1);
    for (int r = 0; r < 3; ++r) {
      fw_draw_text(when, 0, 83 + r * h, tl, 83 + (r + 1) * h, 11, 36, today, fw_palette_colour(1));
      fw_draw_text_scrolled(text, tl + 2, 83 + r * h, tl + 2 + xl, 83 + (r + 1) * h, offset, 11, 32,
                            today, fw_palette_colour(1));
    }
  }
}

TEST(DisplayServices, PaintingAllocatesNothingOnceGlyphsAreCached) {
  // Plain text, and text that must be put in reading order and shaped first
  // (a right-to-left run, a decomposed accent, vowelled Arabic, a
  // Devanagari conjunct), whose layout is remembered.
  for (const std::u16string_view row :
       {std::u16string_view(u"Grüße an Jürgen, Raum 4"),
        std::u16string_view(u"פגישה עם דנה, Cafe\u0301"),
        std::u16string_view(u"\u0647\u064E\u0630\u064E\u0627 \u0915\u094D\u0937")}) {
    test::TestPhone phone;
    phone->recorder.set_enabled(false);
    ASSERT_EQ(phone->display.idle_gui_id(), 0x100);
    const test::TestText when(u"10:15"), text(row);
    // Each paint is rasterised, as when every frame of an animation is taken.
    // The first pass fills the glyph cache (outline halos are made as glyphs
    // scroll into view) and the list's room; the second must allocate nothing.
    const auto pass = [&] {
      for (int offset = 1; offset < 40; ++offset) {
        paint_rows(when.get(), text.get(), offset);
        ASSERT_GT(phone->display.pending_operations(), 0u);
        ASSERT_NE(phone->display.screen().width(), 0);
        ASSERT_EQ(phone->display.pending_operations(), 0u);
      }
    };
    pass();
    const long before = allocations;
    pass();
    EXPECT_EQ(allocations, before);
  }
}

}  // namespace
}  // namespace zefo::host
