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

inline constexpr std::array<ScriptText, 15> script_texts{{
    // Accents stored decomposed, and one (q + tilde) that has no precomposed letter.
    {"latin_decomposed", u"Cafe\u0301 Zo\u0308e q\u0303"},
    {"greek", u"Καλημέρα κόσμε"},
    {"cyrillic", u"Встреча с Юлией"},
    {"hebrew", u"פגישה עם דנה 10:30"},
    // Lam-alef in "السلام", a number inside the right-to-left run.
    {"arabic", u"السلام عليكم 12"},
    // Vowel signs on their letters; letters told apart by their dots; lam with hamza below.
    {"arabic_vowelled", u"كِتَابٌ ب ت ث ن ي پ چ لإ"},
    // Shin dot (right), holam, qamats, sin dot (left), shuruk, dagesh.
    {"hebrew_pointed", u"שָׁלוֹם שׂ וּ בּ"},
    // Two marks on one letter.
    {"vietnamese", u"Tiếng Việt ế ệ ộ"},
    // A conjunct (ksha), the i-sign before its consonant, a reph.
    {"devanagari", u"क्षत्रिय हिन्दी र्क"},
    // Tone marks above upper vowels.
    {"thai", u"สวัสดี ที่นี่"},
    {"chinese", u"会议室 下午三点"},
    {"japanese", u"歯医者の予約 カタカナ"},
    {"korean", u"치과 예약 한국어"},
    // A family joined by zero-width joiners, a zero-width space, a soft hyphen.
    {"emoji_joined", u"\U0001F468\u200D\U0001F469\u200D\U0001F467 Geburts\u00ADtag\u200Bparty"},
    // C0, DEL, C1 controls and the line separator all draw as spaces.
    {"line_feed", u"Line1\nLine2\tend\u0085x\u2028y\u007Fz"},
}};

}  // namespace zefo::test
