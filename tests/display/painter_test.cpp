// The idle-screen painter, judged by the display calls it makes.
#include <gtest/gtest.h>

#include <cstring>

#include "base/utf.h"
#include "display/lines.h"
#include "host/organizer/store.h"
#include "tests/support/settings_image.h"
#include "tests/support/temp_phone.h"

namespace {

using zefo::host::Applet;
using zefo::host::Family;
using zefo::host::Recorded;
using zefo::test::SettingsImage;
using zefo::test::TestPhone;
namespace org = zefo::host::organizer;
namespace setting = zefo::test::setting;

// Tests the applet's idle-screen painter on a simulated phone by recording the display service
// calls that a single idle-redraw message causes. Each test adds appointments and settings to the
// fixture, calls start() to write the settings and start the applet, then may change live config
// with poke() or globals with global(), and calls paint() to get the recorded calls. Helpers pick
// calls out by service number: line_ys reads 0x1B4 as separator lines, texts reads 0x14C text
// draws (attribute 32 for the text column, 36 for the time column) and 0x207 scrolled texts. Every
// test runs once for each phone family.
org::Appointment at(int day, int hour, const char* text) {
  org::Appointment a;
  // Appointments fall in the same month as the phone clock and last one hour; day 3 is today and
  // day 4 is tomorrow for the clock set in the fixture.
  a.start = {2026, 3, day, hour, 0, 0};
  a.end = {2026, 3, day, hour + 1, 0, 0};
  a.text = text;
  return a;
}

// The parameter selects the phone family, and some expectations branch on it.
class Painter : public testing::TestWithParam<Family> {
 protected:
  // The clock stands at day 3, 8:00, and the display is 132 pixels wide, which the width and
  // alignment expectations below rely on.
  Painter()
      : phone(GetParam(), {2026, 3, 3, 8, 0, 0}, true, {132, 176}),
        store(phone.dir.path(), {.sync = false}) {
    // The store must exist before tests add appointments to it.
    store.create();
    settings.set(setting::ENA_START_DMN, 1);
  }
  // The applet is closed only if start() ran; every test also expects the phone to have recorded
  // no faults.
  ~Painter() override {
    if (applet) applet->close();
    EXPECT_TRUE(phone->faults.empty());
  }
  // The settings image is written to the phone's directory before the Applet is built, so
  // settings.set calls only take effect if they come before start(). Later changes need poke() or
  // a settings-changed message.
  void start() {
    settings.write(phone.dir.path());
    applet = std::make_unique<Applet>(*phone);
    applet->start();
  }
  // One message to the applet; the display calls it made.
  std::vector<Recorded> paint() {
    // Clearing first means only the calls made by this redraw are returned.
    phone->recorder.clear();
    phone->deliver_to_applets(zefo::host::msg_idle_redraw);
    return phone->recorder.events();
  }
  // Keeps the recorded order, so later comparisons also check draw order.
  static std::vector<Recorded> only(const std::vector<Recorded>& events, uint32_t svc) {
    std::vector<Recorded> out;
    for (const auto& e : events)
      if (e.svc == svc) out.push_back(e);
    return out;
  }
  // Gives the y1 of each separator line in draw order, which is the lower line first and then the
  // upper one.
  static std::vector<int64_t> line_ys(const std::vector<Recorded>& events) {
    std::vector<int64_t> out;
    for (const auto& e : only(events, 0x1B4)) out.push_back(e.num("y1"));
    return out;
  }
  // Texts drawn in the text column (0x14C with TXT_ATTR, or 0x207).
  static std::vector<std::string> texts(const std::vector<Recorded>& events) {
    std::vector<std::string> out;
    for (const auto& e : events)
      if ((e.svc == 0x14C && e.num("attr") == 32) || e.svc == 0x207) out.push_back(e.str("text"));
    return out;
  }
  // Font ids differ between families, so a font is looked up by pixel height among ids 0 to 16. If
  // no id matches, the test fails and font 0 is returned.
  int font_of_height(int height) {
    for (int font = 0; font <= 16; ++font)
      if (phone->display.font_height(font) == height) return font;
    ADD_FAILURE() << "no font " << height << " pixels high";
    return 0;
  }
  void poke(uint32_t offset, uint32_t value) {
    // Writes four bytes at a byte offset into the applet's live CONFIG_C block, so a setting
    // changes without a restart. memcpy avoids an unaligned store. poke needs start() to have run.
    std::memcpy(applet->global_as<uint8_t>("CONFIG_C") + offset, &value, 4);
  }
  // Returns a reference, so assigning to it writes straight into the applet's global.
  int32_t& global(const char* name) { return *applet->global_as<int32_t>(name); }

  TestPhone phone;
  org::OrganizerStore store;
  SettingsImage settings;
  std::unique_ptr<Applet> applet;
};

TEST_P(Painter, ShowsOnlyInTheChosenKeypadState) {
  store.add(at(3, 9, "Standup"));
  struct Case {
    uint32_t show_in;
    bool locked;
    bool drawn;
  };
  start();
  // Mode 0 draws only while the keypad is locked and mode 1 only while it is unlocked. Modes 2, 3
  // and the unlisted value 9 draw in both states. Lines and texts must appear together or not at
  // all.
  for (const Case c : {Case{0, true, true}, Case{0, false, false}, Case{1, true, false},
                       Case{1, false, true}, Case{2, true, true}, Case{2, false, true},
                       Case{3, true, true}, Case{3, false, true}, Case{9, true, true}}) {
    poke(setting::CFG_SHOW_IN, c.show_in);
    phone->display.set_keypad_locked(c.locked);
    const auto events = paint();
    EXPECT_EQ(!only(events, 0x1B4).empty(), c.drawn)
        << "mode " << c.show_in << " locked " << c.locked;
    EXPECT_EQ(!texts(events).empty(), c.drawn) << "mode " << c.show_in << " locked " << c.locked;
  }
}

TEST_P(Painter, NothingAtAllUnderAnotherGuiOrWithoutOne) {
  store.add(at(3, 9, "Standup"));
  start();
  // Another GUI on top, and having no GUI at all, must each suppress every line and text draw.
  phone->display.push_gui("menu");
  auto events = paint();
  EXPECT_TRUE(only(events, 0x1B4).empty());
  EXPECT_TRUE(only(events, 0x14C).empty());
  phone->display.pop_gui();
  phone->display.set_no_gui(true);
  events = paint();
  EXPECT_TRUE(only(events, 0x1B4).empty());
  EXPECT_TRUE(only(events, 0x14C).empty());
  phone->display.set_no_gui(false);
  // Drawing comes back once the GUI is restored, which shows the suppression did not persist.
  EXPECT_FALSE(only(paint(), 0x1B4).empty());
}

TEST_P(Painter, BlockStandsOnOrHangsFromTheBaseLine) {
  // Three rows with 14-pixel fonts give a block 42 pixels high.
  for (int h : {9, 10, 11}) store.add(at(3, h, "Row"));
  settings.set(setting::TXT_Y, 124);
  start();
  poke(setting::TXT_FONT, static_cast<uint32_t>(font_of_height(14)));
  struct Case {
    uint32_t drw_lines;
    std::vector<int64_t> separators;  // lower first, then upper
    std::vector<int64_t> row_tops;
  };
  // Any value but 0 stacks the rows upward.
  for (const Case& c : {Case{1, {126, 81}, {83, 97, 111}}, Case{0, {168, 123}, {125, 139, 153}},
                        Case{5, {126, 81}, {83, 97, 111}}}) {
    poke(setting::DRW_LINES, c.drw_lines);
    const auto events = paint();
    EXPECT_EQ(line_ys(events), c.separators);
    std::vector<int64_t> tops;
    for (const auto& e : only(events, 0x14C))
      if (e.num("attr") == 36) {
        tops.push_back(e.num("y1"));
        // Each row's time cell is exactly one font height tall.
        EXPECT_EQ(e.num("y2"), e.num("y1") + 14);
      }
    EXPECT_EQ(tops, c.row_tops);
    // Separators are horizontal and span the full 132-pixel width.
    for (const auto& e : only(events, 0x1B4)) {
      EXPECT_EQ(e.num("x1"), 0);
      EXPECT_EQ(e.num("x2"), 132);
      EXPECT_EQ(e.num("y2"), e.num("y1"));
      EXPECT_EQ(e.num("flags"), 0);  // solid
      EXPECT_TRUE(e.colour("colour").in_settings);
    }
  }
}

TEST_P(Painter, WithoutAppointmentsOnlyTheUpperSeparator) {
  settings.set(setting::TXT_Y, 124);
  start();
  for (uint32_t drw : {0u, 1u}) {
    poke(setting::DRW_LINES, drw);
    const auto events = paint();
    // With no rows there is no lower line, only the upper one at TXT_Y-1=123, whichever way the
    // block grows.
    EXPECT_EQ(line_ys(events), std::vector<int64_t>{123});
    EXPECT_TRUE(only(events, 0x14C).empty());
  }
}

TEST_P(Painter, AlignmentPlacesTheBlock) {
  store.add(at(3, 9, "Standup"));
  start();
  struct Case {
    uint32_t align;
    int32_t txt_x;
    int64_t x0;
  };
  // With a 112-pixel block (30 time + 2 gap + 80 text) on a 132-pixel screen, left places it at
  // TXT_X. Centre uses (132-112-TXT_X)/2, giving 10 or 8, and right uses 132-112-TXT_X, giving 20
  // or 16. The unknown mode 7 behaves like left.
  for (const Case c : {Case{0, 0, 0}, Case{1, 0, 10}, Case{2, 0, 20}, Case{0, 4, 4}, Case{1, 4, 8},
                       Case{2, 4, 16}, Case{7, 4, 4}}) {
    // Both lengths are set before every paint, so the block width stays at 112 whatever the
    // strings measure.
    global("text_length") = 80;
    global("time_length") = 30;
    poke(setting::ALIGN_TEXT, c.align);
    poke(setting::TXT_X, static_cast<uint32_t>(c.txt_x));
    const auto events = paint();
    const auto draws = only(events, 0x14C);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].num("x1"), c.x0) << "align " << c.align << " x " << c.txt_x;
    EXPECT_EQ(draws[0].num("x2"), c.x0 + 30);
    // The text column starts two pixels after the time column ends.
    EXPECT_EQ(draws[1].num("x1"), c.x0 + 32);
    EXPECT_EQ(draws[1].num("x2"), c.x0 + 112);
  }
}

TEST_P(Painter, RowsTakeTheirStatusColours) {
  // Every status, and the separator lines, get a colour of their own, so
  // that no row can pass in another's colour.
  settings.set(setting::ENA_SHOW_CUR_APP, 1)
      .set(setting::MAX_DAY_BEFORE, 2)
      .set(setting::ENA_SHOW_RMT_APP, 1)
      .set(setting::MAX_APP_SHOWED, 4)
      .set(setting::DRW_LINES, 1)
      .set(setting::TXT_COLOR_CURRENT, 0x64030201)
      .set(setting::TXT_COLOR_TODAY, 0x64060504)
      .set(setting::TXT_COLOR_TOMMOROW, 0x64090807)
      .set(setting::TXT_COLOR_FUTURE, 0x640C0B0A)
      .set(setting::TXT_COLOR_LINE, 0x640F0E0D);
  // The first appointment runs from 7 to 9, covering the 8:00 clock, so it has the current status.
  // The others are today, tomorrow and six days ahead; that last one is shown because of
  // ENA_SHOW_RMT_APP.
  org::Appointment now = at(3, 7, "Now");
  now.end = {2026, 3, 3, 9, 0, 0};
  store.add(now);
  store.add(at(3, 11, "Today"));
  store.add(at(4, 11, "Tomorrow"));
  store.add(at(9, 11, "Remote"));
  start();
  const auto events = paint();
  // The time column (attribute 36) and the text column (32) of each row.
  std::vector<std::vector<uint8_t>> times, texts_drawn;
  for (const auto& e : only(events, 0x14C)) {
    const auto c = e.colour("colour");
    EXPECT_TRUE(c.in_settings);
    (e.num("attr") == 32 ? texts_drawn : times).push_back({c.rgba[0], c.rgba[1], c.rgba[2]});
  }
  const std::vector<std::vector<uint8_t>> by_status = {
      {1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
  EXPECT_EQ(texts_drawn, by_status);
  EXPECT_EQ(times, by_status);
  for (const auto& line : only(events, 0x1B4)) {
    const auto c = line.colour("colour");
    EXPECT_EQ((std::vector<uint8_t>{c.rgba[0], c.rgba[1], c.rgba[2]}),
              (std::vector<uint8_t>{13, 14, 15}));
  }
  // Without this check, the separator colour loop above could pass with no lines at all.
  EXPECT_FALSE(only(events, 0x1B4).empty());
  EXPECT_EQ(texts(events), (std::vector<std::string>{"Now", "Today", "Tomorrow", "Remote"}));
}

TEST_P(Painter, HiddenRemoteRowStaysBlank) {
  // Loaded while remote rows were shown, bottom sorting puts the remote one
  // in the first row; hidden afterwards, that row stays blank and the rows
  // below keep their places.
  settings.set(setting::MAX_DAY_BEFORE, 1)
      .set(setting::ENA_SHOW_RMT_APP, 1)
      .set(setting::ENA_BOTTOM_ALLIGN, 1)
      .set(setting::TXT_Y, 100)
      .set(setting::DRW_LINES, 0);
  store.add(at(3, 9, "T1"));
  store.add(at(3, 10, "T2"));
  store.add(at(5, 9, "Far"));
  start();
  // Bottom sorting lists the latest appointment first, so the remote row takes the first slot.
  EXPECT_EQ(texts(paint()), (std::vector<std::string>{"Far", "T2", "T1"}));
  poke(setting::ENA_SHOW_RMT_APP, 0);
  const auto events = paint();
  EXPECT_EQ(texts(events), (std::vector<std::string>{"T2", "T1"}));
  const int h = phone->display.font_height(11);
  std::vector<int64_t> tops;
  for (const auto& e : only(events, 0x14C))
    if (e.num("attr") == 36) tops.push_back(e.num("y1"));
  // The first slot at 101 stays empty, so the today rows keep their positions at 101+h and 101+2h.
  EXPECT_EQ(tops, (std::vector<int64_t>{101 + h, 101 + 2 * h}));
  // The block still spans three rows: the lower line is at 101+3h+1 and the upper one at 99.
  EXPECT_EQ(line_ys(events), (std::vector<int64_t>{100 + 3 * h + 2, 99}));
}

TEST_P(Painter, AllBeyondTheHorizonGivesOneBlankRow) {
  settings.set(setting::MAX_DAY_BEFORE, 1).set(setting::TXT_Y, 100).set(setting::DRW_LINES, 0);
  // Both appointments are at least two days ahead, which exceeds MAX_DAY_BEFORE 1, so neither is
  // drawn.
  store.add(at(5, 9, "Far"));
  store.add(at(6, 9, "Farther"));
  start();
  const auto events = paint();
  EXPECT_TRUE(texts(events).empty());
  const int h = phone->display.font_height(11);
  // The block keeps one blank row, so the lower line is at 101+h+1.
  EXPECT_EQ(line_ys(events), (std::vector<int64_t>{100 + h + 2, 99}));
}

TEST_P(Painter, BottomSortingPutsTheEarliestLast) {
  settings.set(setting::ENA_BOTTOM_ALLIGN, 1);
  store.add(at(3, 9, "A"));
  store.add(at(3, 10, "B"));
  start();
  EXPECT_EQ(texts(paint()), (std::vector<std::string>{"B", "A"}));
  store.add(at(3, 11, "C"));
  store.add(at(3, 12, "D"));
  // The settings-changed message makes the applet reload the appointments. Only three of the four
  // are then shown, and the latest one, D, is left out.
  phone->send_settings_changed("4:\\ZBin\\etc\\Zefo.bcfg");
  EXPECT_EQ(texts(paint()), (std::vector<std::string>{"C", "B", "A"}));
}

TEST_P(Painter, EveryTextIsDrawnOverThePalettesSecondColour) {
  store.add(at(3, 9, "One"));
  store.add(at(4, 9, "Two"));
  start();
  for (const uint32_t scroll : {0u, 1u}) {
    poke(setting::ENA_SCROLL_TEXT, scroll);
    const auto events = paint();
    const auto asked = only(events, 0x12E);
    ASSERT_FALSE(asked.empty());
    // Every palette query asks for index 1, and all four draws, two times and two texts, must use
    // its result as their background.
    for (const auto& e : asked) EXPECT_EQ(e.num("index"), 1) << "scrolling " << scroll;
    const auto background = asked.front().colour("result").rgba;
    int drawn = 0;
    for (const auto& e : events)
      if (e.svc == 0x14C || e.svc == 0x207) {
        EXPECT_EQ(e.colour("background").rgba, background) << e.str("text");
        ++drawn;
      }
    EXPECT_EQ(drawn, 4) << "scrolling " << scroll;  // two times, two texts
  }
}

TEST_P(Painter, OverWideTextsFollowTheScrollOffset) {
  settings.set(setting::ENA_SCROLL_TEXT, 1);
  store.add(at(3, 9, "Short"));
  store.add(at(3, 10, "A rather long appointment text that will never fit"));
  start();
  global("time_length") = 30;
  auto& pos = *applet->global_as<uint32_t>("scroll_pos");
  const auto widths = [&](const std::vector<Recorded>& events) {
    std::vector<int64_t> offsets;
    for (const auto& e : only(events, 0x207)) offsets.push_back(e.num("offset"));
    return offsets;
  };
  const auto width_of = [&](const char* text) {
    // Measures at font 11 and adds one pixel, matching the widths the painter compares.
    return phone->display.text_width(zefo::base::utf8_to_utf16(text), 11) + 1;
  };
  // The room is 132 - 5 - 0 - 30 - 2 = 95 pixels plus the offset.
  const int wide = width_of("A rather long appointment text that will never fit");
  ASSERT_GT(wide, 95);
  ASSERT_LE(width_of("Short"), 95);
  // The offset is scroll_pos+1 only while 95+scroll_pos is less than the text width. At wide-96
  // the text still scrolls, at wide-95 it fits and the offset drops back to 1.
  for (uint32_t at_pos :
       {0u, static_cast<uint32_t>(wide - 96), static_cast<uint32_t>(wide - 95), 500u}) {
    pos = at_pos;
    const bool scrolls = 95 + at_pos < static_cast<uint32_t>(wide);
    EXPECT_EQ(widths(paint()), (std::vector<int64_t>{1, scrolls ? at_pos + 1 : 1})) << at_pos;
  }
  // A room that is negative as a signed number fits everything.
  poke(setting::TXT_X, 1000);
  pos = 0;
  EXPECT_EQ(widths(paint()), (std::vector<int64_t>{1, 1}));
}

TEST_P(Painter, ScrollingRefreshesExactlyTheTextColumns) {
  settings.set(setting::ENA_SCROLL_TEXT, 1).set(setting::TXT_Y, 100).set(setting::DRW_LINES, 1);
  store.add(at(3, 9, "One"));
  store.add(at(3, 10, "Two"));
  start();
  const int h = phone->display.font_height(11);
  // The refreshed area starts just after the time column and its two-pixel gap.
  const int tx = global("time_length") + 2;
  // "To UP" (1) grows the two rows up from TXT_Y, "To DOWN" (0) down from it.
  for (const uint32_t to_up : {1u, 0u}) {
    poke(setting::DRW_LINES, to_up);
    const auto refresh = only(paint(), 0x25);
    ASSERT_EQ(refresh.size(), 1u);
    EXPECT_EQ(refresh[0].num("x1"), tx);
    // Two rows h high: upward the area spans 101-2h to 101, downward it spans 101 to 101+2h.
    EXPECT_EQ(refresh[0].num("y1"), to_up ? 100 + 1 - 2 * h : 100 + 1) << to_up;
    EXPECT_EQ(refresh[0].num("x2"), tx + global("text_length"));
    EXPECT_EQ(refresh[0].num("y2"), to_up ? 100 + 1 : 100 + 1 + 2 * h) << to_up;
    EXPECT_EQ(refresh[0].num("flags"), 1);
  }
  // Without item data the nsg family skips only the refresh.
  phone->display.set_idle_item_data(false);
  const auto events = paint();
  EXPECT_EQ(only(events, 0x25).size(), GetParam() == Family::nsg ? 0u : 1u);
  EXPECT_EQ(texts(events).size(), 2u);
}

TEST_P(Painter, AllocatesAndFormatsNothing) {
  settings.set(setting::ENA_SCROLL_TEXT, 1).set(setting::MAX_APP_SHOWED, 5);
  for (int h = 9; h < 14; ++h) store.add(at(3, h, "An appointment text that needs scrolling"));
  start();
  // Both counters are read after start(), so only the paint itself is measured, with five
  // scrolling rows drawn.
  const uint64_t allocations = phone->memory.allocations_made();
  const uint64_t formats = phone->formats;
  const auto events = paint();
  EXPECT_EQ(texts(events).size(), 5u);
  EXPECT_EQ(phone->memory.allocations_made(), allocations);
  EXPECT_EQ(phone->formats, formats);
}

// Each test runs once for the nsg family and once for the el family, with the family as the
// printed parameter name.
INSTANTIATE_TEST_SUITE_P(Families, Painter, testing::Values(Family::nsg, Family::el),
                         testing::PrintToStringParamName());

}  // namespace
