// Pixels on demand: a display that keeps its drawing as a list and
// rasterises when asked shows exactly what one rasterising every call at
// once shows, whenever and however often it is asked; and the list stays
// bounded.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/display/display.h"
#include "host/display/text_attributes.h"
#include "pictures.h"

namespace zefo::host {
namespace {

constexpr Colour yellow{255, 255, 0, 100};
constexpr Colour veil{0, 0, 80, 40};

struct Step {
  const char* what;
  std::function<void(Display&)> run;
};

base::DateTime at(int minute, int second) {
  return base::DateTime{2026, 3, 3, 9, minute, second};
}

// What an applet and a user do to a screen: rows and lines over the idle
// picture, canvas restores, idle redraws, the keypad, GUIs on top.
std::vector<Step> session() {
  const auto row = [](int y, int shift) {
    return [=](Display& d) {
      d.draw_text(u"10:15", Rect{0, y, 41, y + 14}, 0, 11, text_attr::right, yellow, veil);
      d.draw_text(u"Lunch with the team, Grüße", Rect{43, y, 132, y + 14}, shift, 11,
                  text_attr::outline, yellow, transparent);
      d.draw_line(0, y - 2, 131, y - 2, shift % 2, yellow, veil);
    };
  };
  return {
      {"rows", row(83, 0)},
      {"more rows", row(97, 5)},
      {"restore a column",
       [](Display& d) {
         d.redraw_canvas(d.idle_canvas(), Rect{43, 80, 132, 111});
       }},
      {"scrolled row", row(83, 9)},
      {"idle redraw", [](Display& d) { d.redraw_idle(at(16, 0)); }},
      {"rows after redraw", row(120, 2)},
      {"idle redraw in the same minute", [](Display& d) { d.redraw_idle(at(16, 30)); }},
      {"rows after that", row(97, 6)},
      {"keypad locked", [](Display& d) { d.set_keypad_locked(true); }},
      {"rows on locked", row(60, 0)},
      {"menu on top", [](Display& d) { d.push_gui("menu"); }},
      {"rows on menu", row(40, 3)},
      {"restore the menu",
       [](Display& d) {
         d.redraw_canvas(d.item_data(d.top_gui())->canvas, Rect{0, 30, 80, 60});
       }},
      {"restore the idle canvas, covered",
       [](Display& d) {
         d.redraw_canvas(d.idle_canvas(), Rect{0, 0, 132, 176});
       }},
      {"idle redraw under the menu", [](Display& d) { d.redraw_idle(at(17, 0)); }},
      {"rows on menu again", row(100, 1)},
      {"menu popped", [](Display& d) { d.pop_gui(); }},
      {"rows on the idle screen", row(83, 4)},
      {"keypad unlocked", [](Display& d) { d.set_keypad_locked(false); }},
      {"no GUI", [](Display& d) { d.set_no_gui(true); }},
      {"rows on nothing", row(83, 0)},
      {"GUI back", [](Display& d) { d.set_no_gui(false); }},
      {"rows again", row(83, 7)},
      {"restore everything",
       [](Display& d) {
         d.redraw_canvas(d.idle_canvas(), Rect{-5, -5, 200, 200});
       }},
      {"last rows", row(150, 0)},
  };
}

// Every step on a display that rasterises at once, and on ones that wait,
// asked for their pictures after every step, after every third, or only at
// the end.
TEST(PixelsOnDemand, ShowExactlyWhatRasterisingEveryCallShows) {
  const DisplayOptions options{Family::nsg, {}, {}};
  Display eager(options);
  eager.set_eager(true);
  eager.redraw_idle(at(15, 0));
  std::vector<Image> expected;
  for (const Step& step : session()) {
    step.run(eager);
    expected.push_back(eager.screen());
  }
  const Image idle_at_end = eager.idle_picture();

  for (const int every : {1, 3, 1000}) {
    SCOPED_TRACE(testing::Message() << "asked every " << every << " steps");
    Display lazy(options);
    lazy.redraw_idle(at(15, 0));
    const auto steps = session();
    for (std::size_t i = 0; i < steps.size(); ++i) {
      steps[i].run(lazy);
      if ((i + 1) % every == 0 || i + 1 == steps.size()) {
        ASSERT_EQ(test::difference(lazy.screen(), expected[i]), std::nullopt)
            << "after \"" << steps[i].what << "\"";
      }
    }
    EXPECT_EQ(lazy.idle_picture(), idle_at_end);
  }
}

TEST(PixelsOnDemand, NothingIsRasterisedUntilAskedAndARedrawEmptiesTheList) {
  Display display(DisplayOptions{Family::nsg, {}, {}});
  display.redraw_idle(at(15, 0));
  for (int i = 0; i < 10; ++i)
    display.draw_text(u"Dentist", Rect{0, 83, 132, 97}, i, 11, 0, yellow, veil);
  EXPECT_EQ(display.pending_operations(), 10u);
  // Off the screen: nothing to keep.
  display.draw_text(u"Dentist", Rect{0, 200, 132, 214}, 0, 11, 0, yellow, veil);
  EXPECT_EQ(display.pending_operations(), 10u);
  display.redraw_idle(at(15, 1));
  EXPECT_EQ(display.pending_operations(), 0u);
}

TEST(PixelsOnDemand, TheListStaysBoundedUnderAGuiThatNeverRedraws) {
  const DisplayOptions options{Family::nsg, {}, {}};
  Display lazy(options), eager(options);
  eager.set_eager(true);
  for (Display* d : {&lazy, &eager}) d->push_gui("menu");
  for (int i = 0; i < 10000; ++i) {
    const Rect box{0, i % 160, 132, i % 160 + 14};
    const std::u16string text = u"Row " + std::u16string(1, static_cast<char16_t>(u'0' + i % 10));
    for (Display* d : {&lazy, &eager}) d->draw_text(text, box, i % 7, 11, 0, yellow, veil);
    ASSERT_LE(lazy.pending_operations(), 4096u);
  }
  EXPECT_EQ(lazy.screen(), eager.screen());
}

}  // namespace
}  // namespace zefo::host
