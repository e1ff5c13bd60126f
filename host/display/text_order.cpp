#include "host/display/text_order.h"

#include <unicode/normalizer2.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ushape.h>

#include <memory>
#include <vector>

#include "host/display/utf16.h"

namespace zefo::host {

namespace {

struct BidiCloser {
  void operator()(UBiDi* bidi) const { ubidi_close(bidi); }
};

// `text` with every C0 control character as a space and every unpaired
// surrogate as U+FFFD.
icu::UnicodeString cleaned(std::u16string_view text) {
  icu::UnicodeString out;
  for_each_character(text,
                     [&](char32_t c) { out.append(static_cast<UChar32>(c < 0x20 ? U' ' : c)); });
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

bool plain_text(std::u16string_view text) {
  for (const char16_t u : text)
    if (u < 0x20 || u >= 0x300 || u == 0xAD) return false;
  return true;
}

std::u32string visual_order(std::u16string_view text) {
  const icu::UnicodeString ordered = reordered(shaped(nfc(cleaned(text))));
  std::u32string out;
  out.reserve(static_cast<std::size_t>(ordered.length()));
  for (int32_t i = 0; i < ordered.length();) {
    const UChar32 c = ordered.char32At(i);
    i += U16_LENGTH(c);
    if (u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) continue;
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

MarkPlace mark_place(char32_t code) {
  if (code < 0x300) return MarkPlace::none;
  const int8_t type = u_charType(static_cast<UChar32>(code));
  if (type != U_NON_SPACING_MARK && type != U_ENCLOSING_MARK) return MarkPlace::none;
  // The canonical combining classes that say where a mark sits.
  switch (u_getCombiningClass(static_cast<UChar32>(code))) {
    case 214:
    case 216:
    case 228:
    case 230:
    case 232:
    case 234:
      return MarkPlace::above;
    case 202:
    case 218:
    case 220:
    case 222:
    case 224:
    case 226:
    case 233:
      return MarkPlace::below;
    default:
      return MarkPlace::as_drawn;
  }
}

}  // namespace zefo::host
