// A stored text turned into the characters a line shows, left to right: the
// one place that talks to ICU about text.
//
//   1. Control characters (C0, DEL, C1) and the line and paragraph
//      separators become spaces: an entry's text is one line on the screen.
//   2. Normalised to NFC, so that decomposed accents ("e" + U+0301) become
//      the precomposed letters every face carries.
//   3. Arabic letters take their joined forms (the presentation forms,
//      which any face with Arabic coverage carries, bitmap or outline), when
//      asked: with a face that shapes Arabic itself this step is left out.
//      Vowel signs stay marks.
//   4. Right-to-left runs are reordered by the Unicode bidirectional
//      algorithm (paragraph direction from the first strong character),
//      mirrored brackets mirrored; combining marks stay after their base.
//   5. Default-ignorable characters (zero-width space, soft hyphen,
//      direction marks, variation selectors) are dropped: they draw nothing.
//      The zero-width joiner and non-joiner stay, for faces that shape.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zefo::host {

// True when `text` needs none of the steps above: every unit is a printable
// character below U+0300 other than DEL, the C1 controls and the soft hyphen
// (the common case, which drawing and measuring take without calling ICU).
bool plain_text(std::u16string_view text);

// The characters to draw, in visual order; a right-to-left run keeps each
// letter's marks after it. Unpaired surrogates become U+FFFD.
std::u32string visual_order(std::u16string_view text, bool join_arabic = true);

// Where a character is drawn on the character before it. `vertical` is none
// when it is no nonspacing or enclosing mark; `as_drawn` leaves the mark
// where the face puts it (inside a letter, such as the Hebrew dagesh).
// `side` says which side of the letter's ink it lines up with, for
// marks that sit off centre (the Hebrew shin dot on the right, the sin dot
// and holam on the left).
enum class MarkPlace : uint8_t { none, above, below, as_drawn };
enum class MarkSide : uint8_t { centre, left, right };
struct MarkPosition {
  MarkPlace vertical = MarkPlace::none;
  MarkSide side = MarkSide::centre;
};
MarkPosition mark_position(char32_t code);
MarkPlace mark_place(char32_t code);

// Scripts drawn through a face that shapes them (its own joining, conjuncts
// and mark anchors), when one is installed.
enum class ShapedScript : uint8_t { none, arabic, hebrew, devanagari, thai };
inline constexpr int shaped_script_count = 4;
// The script a character belongs to, or none for any other script. Marks,
// joiners and other characters shared by scripts are none as well: they go
// with the run they are in.
ShapedScript shaped_script(char32_t code);
// Characters that join a shaped run they stand in (marks, the joiners).
bool continues_run(char32_t code);
bool right_to_left(ShapedScript script);

}  // namespace zefo::host
