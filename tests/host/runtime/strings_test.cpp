// Byte and wide string services: formatting, capacity, copies.
#include <gtest/gtest.h>

#include <cstring>

#include "base/utf.h"
#include "firmware/runtime.h"
#include "host/runtime/recorder.h"
#include "host/runtime/wide_string.h"
#include "tests/support/temp_phone.h"

namespace {

using zefo::host::wide_view;
using zefo::test::TestPhone;

TEST(Formatting, ConversionsAndBounds) {
  TestPhone phone;
  char buffer[64];
  struct Case {
    const char* format;
    int a;
    int b;
    const char* expected;
  };
  for (const Case c : {Case{"%d:%d", 9, 5, "9:5"}, Case{"%02d\\%02d", 3, 40, "03\\40"},
                       Case{"%d:0%d", 14, 7, "14:07"}, Case{"%02d", -5, 0, "-5"},
                       Case{"%u%%", 7, 0, "7%"}, Case{"%q%d", 1, 0, "%q1"},
                       Case{"%04d|%x", -5, 255, "-005|ff"}, Case{"%3d%c", 7, 'A', "  7A"}}) {
    fw_format(buffer, c.format, c.a, c.b);
    EXPECT_STREQ(buffer, c.expected) << c.format;
  }
  fw_format(buffer, "%s and %s", "this", static_cast<const char*>(nullptr));
  EXPECT_STREQ(buffer, "this and (null)");
  EXPECT_EQ(fw_format_bounded(buffer, 5, "%s", "abcdefgh"), 4);
  EXPECT_STREQ(buffer, "abcd");
  // A buffer from the phone's heap is never written past its end: a text
  // that does not fit is a fault naming the block, and nothing is written.
  char* small = static_cast<char*>(fw_alloc(4));
  fw_zero(small, 4);
  EXPECT_EQ(fw_format(small, "%s", "overlong text"), 0);
  EXPECT_STREQ(small, "");
  ASSERT_EQ(phone->faults.size(), 1u);
  EXPECT_EQ(phone->faults[0].service, "format");
  EXPECT_EQ(phone->faults[0].problem, "buffer runs 10 bytes past the end of a block of 4 bytes");
  phone->faults.clear();
  fw_release(small);
}

TEST(WideStrings, NeverWrittenPastTheirCapacity) {
  TestPhone phone;
  WString* s = fw_ws_create(5);
  fw_ws_format(s, "%s-%d", "abc", 12345);
  EXPECT_EQ(wide_view(s), u"abc-1");
  fw_ws_append_char(s, 'x');
  EXPECT_EQ(fw_ws_length(s), 5);
  WString* t = fw_ws_create(3);
  fw_ws_copy(t, s);
  EXPECT_EQ(wide_view(t), u"abc");
  fw_ws_format(t, "");
  fw_ws_append(t, s);
  EXPECT_EQ(wide_view(t), u"abc");
  fw_ws_append(t, t);
  EXPECT_EQ(wide_view(t), u"abc");
  EXPECT_EQ(s->marker1, WSTRING_MARKER1);
  EXPECT_EQ(s->capacity, 5u);
  fw_ws_release(s);
  fw_ws_release(t);
  // A null string is a fault, but never a crash; once an allocation failed
  // it is what the failure left, and passed over quietly.
  fw_ws_append(nullptr, nullptr);
  fw_ws_format(nullptr, "%d", 1);
  EXPECT_EQ(fw_ws_length(nullptr), 0);
  EXPECT_EQ(phone->faults.size(), 3u);
  phone->faults.clear();
  phone->memory.fail_allocation(phone->memory.allocations_made() + 1);
  EXPECT_EQ(fw_ws_create(4), nullptr);
  fw_ws_append(nullptr, nullptr);
  EXPECT_EQ(fw_ws_length(nullptr), 0);
  EXPECT_TRUE(phone->faults.empty());
  EXPECT_EQ(phone->memory.outstanding(), 0u);
}

TEST(WideStrings, CapacityCutsBeforeASurrogatePair) {
  // "a" then U+1F600 (two units) then "b": a cut that would split the pair
  // leaves the whole pair out; a pair that fits is kept.
  const std::u16string text = u"a\U0001F600b";
  struct Case {
    int32_t capacity;
    std::u16string expected;
  };
  for (const Case& c : {Case{1, u"a"}, Case{2, u"a"}, Case{3, u"a\U0001F600"}, Case{4, text}}) {
    TestPhone phone;
    WString* s = fw_ws_create(c.capacity);
    zefo::host::wide_assign(s, text);
    EXPECT_EQ(wide_view(s), c.expected) << "capacity " << c.capacity;
    fw_ws_format(s, "");
    zefo::host::wide_append(s, u"a");
    zefo::host::wide_append(s, text.substr(1));
    EXPECT_EQ(wide_view(s), c.expected) << "appended, capacity " << c.capacity;
    EXPECT_EQ(zefo::base::utf16_to_utf8(wide_view(s)).find("\xEF\xBF\xBD"), std::string::npos);
    fw_ws_release(s);
  }
}

TEST(WideStrings, Utf8RoundTrip) {
  for (const char* text : {"", "Lunch", "Schüler", "日本", "emoji 😀"})
    EXPECT_EQ(zefo::base::utf16_to_utf8(zefo::base::utf8_to_utf16(text)), text);
  EXPECT_EQ(zefo::base::utf8_to_utf16("\xC3"), u"\uFFFD");  // cut sequence
}

// Ill-formed input never turns into a character its bytes did not spell: an
// overlong "/" stays no slash, an encoded surrogate no lone surrogate.
TEST(WideStrings, IllFormedUtf8BecomesReplacementCharacters) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"A\xC0\xAF" "B", u"A\uFFFD\uFFFDB"},                 // overlong "/"
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},             // overlong, three bytes
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},             // a surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},   // past U+10FFFF
      {"\xE2\x82" "A", u"\uFFFDA"},                         // cut, then a letter
  };
  for (const auto& c : cases) EXPECT_EQ(zefo::base::utf8_to_utf16(c.utf8), c.utf16) << c.utf8;
  EXPECT_EQ(zefo::base::utf16_to_utf8(std::u16string{u'a', char16_t{0xD800}, u'b'}), "a\xEF\xBF\xBD" "b");  // lone surrogate
}

TEST(Division, SignedAndNeverATrap) {
  TestPhone phone;
  EXPECT_EQ(fw_divide(2, 20), 10);
  EXPECT_EQ(fw_divide(2, -21), -10);
  EXPECT_EQ(fw_divide(0, 5), 0);
  EXPECT_EQ(fw_divide(-1, INT32_MIN), INT32_MIN);
}

}  // namespace

namespace {

// The event log's lines are a documented format: scripts read them.
TEST(EventLog, OneJsonObjectALine) {
  zefo::host::Recorded event{432,
                             0x14C,
                             "draw_text",
                             {{"text", std::string("say \"hi\"\n")},
                              {"x1", int64_t{-3}},
                              {"colour", zefo::host::ColourArg{{255, 255, 0, 100}, true}}}};
  EXPECT_EQ(
      zefo::host::to_json_line(event),
      "{\"t\": 432, \"svc\": \"0x14C\", \"what\": \"draw_text\", \"text\": \"say \\\"hi\\\"\\n\", "
      "\"x1\": -3, \"colour\": [255, 255, 0, 100], \"colour_in_settings\": true}");
  // A text the applet cut inside a character is still a valid line, with
  // U+FFFD where the bytes were; control characters are escaped.
  zefo::host::Recorded cut{0, 0, "message", {{"text", std::string("Caf\xC3 \x01")}}};
  EXPECT_EQ(zefo::host::to_json_line(cut),
            "{\"t\": 0, \"what\": \"message\", \"text\": \"Caf\xEF\xBF\xBD \\u0001\"}");
}

}  // namespace
