// One text per writing system, as people write them in calendar entries: the
// rows of the reference pictures of text drawing.
#pragma once

#include <array>
#include <string_view>

namespace zefo::test {

struct ScriptText {
  const char* name;
  std::u16string_view text;
};

inline constexpr std::array<ScriptText, 10> script_texts{{
    // Accents stored decomposed, and one (q + tilde) that has no precomposed letter.
    {"latin_decomposed", u"Cafe\u0301 Zo\u0308e q\u0303"},
    {"greek", u"Καλημέρα κόσμε"},
    {"cyrillic", u"Встреча с Юлией"},
    {"hebrew", u"פגישה עם דנה 10:30"},
    // Lam-alef in "السلام", a number inside the right-to-left run.
    {"arabic", u"السلام عليكم 12"},
    {"chinese", u"会议室 下午三点"},
    {"japanese", u"歯医者の予約 カタカナ"},
    {"korean", u"치과 예약 한국어"},
    // A family joined by zero-width joiners, a zero-width space, a soft hyphen.
    {"emoji_joined", u"\U0001F468\u200D\U0001F469\u200D\U0001F467 Geburts\u00ADtag\u200Bparty"},
    {"line_feed", u"Line1\nLine2\tend"},
}};

}  // namespace zefo::test
