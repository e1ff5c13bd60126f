#include "host/display/text_order.h"

#include <unicode/normalizer2.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/ushape.h>

#include <array>
#include <memory>
#include <vector>

#include "host/display/utf16.h"

namespace zefo::host {

namespace {

struct BidiCloser {
  void operator()(UBiDi* bidi) const { ubidi_close(bidi); }
};

bool becomes_space(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029;
}

// `text` with every control character and line or paragraph separator as a
// space and every unpaired surrogate as U+FFFD.
icu::UnicodeString cleaned(std::u16string_view text) {
  icu::UnicodeString out;
  for_each_character(
      text, [&](char32_t c) { out.append(static_cast<UChar32>(becomes_space(c) ? U' ' : c)); });
  return out;
}

icu::UnicodeString nfc(const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return text;
  icu::UnicodeString out = normalizer->normalize(text, status);
  return U_FAILURE(status) ? text : out;
}

bool has_arabic(const icu::UnicodeString& text) {
  for (int32_t i = 0; i < text.length(); ++i) {
    const UChar u = text.charAt(i);
    if ((u >= 0x0600 && u <= 0x06FF) || (u >= 0x0750 && u <= 0x077F)) return true;
  }
  return false;
}

// Letters in their joined forms, in logical order; the lam-alef ligatures
// make the text shorter, never longer.
icu::UnicodeString shaped(const icu::UnicodeString& text) {
  if (!has_arabic(text)) return text;
  const uint32_t options = U_SHAPE_LETTERS_SHAPE | U_SHAPE_TEXT_DIRECTION_LOGICAL |
                           U_SHAPE_LENGTH_GROW_SHRINK | U_SHAPE_AGGREGATE_TASHKEEL_NOOP;
  std::vector<UChar> out(static_cast<std::size_t>(text.length()) + 1);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = u_shapeArabic(text.getBuffer(), text.length(), out.data(),
                                       static_cast<int32_t>(out.size()), options, &status);
  if (U_FAILURE(status)) return text;
  // ICU turns the vowel signs into spacing letters (U+FE70 to U+FE7F, after
  // the letter's joined form): they go back to being the marks they were.
  for (int32_t i = 0; i < length; ++i)
    if (out[i] >= 0xFE70 && out[i] <= 0xFE7F && out[i] != 0xFE73)
      out[i] = static_cast<UChar>(out[i] < 0xFE72 ? 0x064B : 0x064C + (out[i] - 0xFE72) / 2);
  return icu::UnicodeString(out.data(), length);
}

icu::UnicodeString reordered(const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UBiDi, BidiCloser> bidi(ubidi_open());
  if (!bidi) return text;
  ubidi_setPara(bidi.get(), text.getBuffer(), text.length(), UBIDI_DEFAULT_LTR, nullptr, &status);
  if (U_FAILURE(status) || ubidi_getDirection(bidi.get()) == UBIDI_LTR) return text;
  std::vector<UChar> out(static_cast<std::size_t>(text.length()) + 1);
  const int32_t length = ubidi_writeReordered(
      bidi.get(), out.data(), static_cast<int32_t>(out.size()),
      UBIDI_DO_MIRRORING | UBIDI_KEEP_BASE_COMBINING | UBIDI_REMOVE_BIDI_CONTROLS, &status);
  if (U_FAILURE(status)) return text;
  return icu::UnicodeString(out.data(), length);
}

}  // namespace

namespace {

// Printable characters below U+0300: U+0020 to U+007E, and U+00A0 to U+02FF
// but the soft hyphen.
constexpr std::array<bool, 0x300> printable_table = [] {
  std::array<bool, 0x300> table{};
  for (unsigned u = 0; u < table.size(); ++u)
    table[u] = (u >= 0x20 && u < 0x7F) || (u >= 0xA0 && u != 0xAD);
  return table;
}();

}  // namespace

bool plain_text(std::u16string_view text) {
  // Asked for every text drawn and measured: one look-up per unit.
  for (const char16_t u : text)
    if (u >= printable_table.size() || !printable_table[u]) return false;
  return true;
}

std::u32string visual_order(std::u16string_view text, bool join_arabic) {
  const icu::UnicodeString normal = nfc(cleaned(text));
  const icu::UnicodeString ordered = reordered(join_arabic ? shaped(normal) : normal);
  std::u32string out;
  out.reserve(static_cast<std::size_t>(ordered.length()));
  for (int32_t i = 0; i < ordered.length();) {
    const UChar32 c = ordered.char32At(i);
    i += U16_LENGTH(c);
    if (c != 0x200C && c != 0x200D && u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
      continue;
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

MarkPosition mark_position(char32_t code) {
  using enum MarkPlace;
  using enum MarkSide;
  if (code < 0x300) return {};
  const int8_t type = u_charType(static_cast<UChar32>(code));
  if (type != U_NON_SPACING_MARK && type != U_ENCLOSING_MARK) return {};
  // The canonical combining classes say where a mark sits: the generic ones
  // (200 and up), and the fixed classes of the Hebrew points (10 to 26) and
  // the Arabic vowel signs (27 to 35).
  switch (u_getCombiningClass(static_cast<UChar32>(code))) {
    case 214: case 216: case 230: case 232: case 234:
    case 23:  // rafe
    case 26:  // varika
    case 27: case 28: case 30: case 31: case 33: case 34: case 35:  // fathatan ... superscript alef
      return {above, centre};
    case 228: return {above, left};
    case 19:  // holam
    case 25:  // sin dot
      return {above, left};
    case 24:  // shin dot
      return {above, right};
    case 202: case 220: case 233:
    case 10: case 11: case 12: case 13: case 14: case 15: case 16: case 17: case 18:  // sheva ... qamats
    case 20: case 22:  // qubuts, meteg
    case 29: case 32:  // kasratan, kasra
      return {below, centre};
    case 218: case 222: return {below, left};
    case 224: case 226: return {below, right};
    default:
      return {as_drawn, centre};
  }
}

MarkPlace mark_place(char32_t code) {
  return mark_position(code).vertical;
}

ShapedScript shaped_script(char32_t code) {
  if (code < 0x590) return ShapedScript::none;
  UErrorCode status = U_ZERO_ERROR;
  switch (uscript_getScript(static_cast<UChar32>(code), &status)) {
    case USCRIPT_ARABIC: return ShapedScript::arabic;
    case USCRIPT_HEBREW: return ShapedScript::hebrew;
    case USCRIPT_DEVANAGARI: return ShapedScript::devanagari;
    case USCRIPT_THAI: return ShapedScript::thai;
    default: return ShapedScript::none;
  }
}

bool continues_run(char32_t code) {
  if (code == 0x200C || code == 0x200D) return true;
  const int8_t type = u_charType(static_cast<UChar32>(code));
  return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
}

bool right_to_left(ShapedScript script) {
  return script == ShapedScript::arabic || script == ShapedScript::hebrew;
}

}  // namespace zefo::host
