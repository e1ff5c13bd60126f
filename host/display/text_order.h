// A stored text turned into the characters a line shows, left to right: the
// one place that talks to ICU about text.
//
//   1. C0 control characters (line feed, tab, ...) become spaces: an entry's
//      text is one line on the screen.
//   2. Normalised to NFC, so that decomposed accents ("e" + U+0301) become
//      the precomposed letters every face carries.
//   3. Arabic letters take their joined forms (the presentation forms,
//      which any face with Arabic coverage carries, bitmap or outline).
//   4. Right-to-left runs are reordered by the Unicode bidirectional
//      algorithm (paragraph direction from the first strong character),
//      mirrored brackets mirrored; combining marks stay after their base.
//   5. Default-ignorable characters (zero-width space and joiners, soft
//      hyphen, direction marks, variation selectors) are dropped: they draw
//      nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zefo::host {

// True when `text` needs none of the steps above: every unit is a printable
// character below U+0300 other than the soft hyphen (the common case, which
// drawing and measuring take without calling ICU).
bool plain_text(std::u16string_view text);

// The characters to draw, in visual order. Unpaired surrogates become U+FFFD.
std::u32string visual_order(std::u16string_view text);

// How a character is drawn onto the character before it: not at all (it is
// no nonspacing or enclosing mark), above it, below it, or where the face
// puts it (marks inside or beside a letter, such as the Hebrew dagesh).
enum class MarkPlace : uint8_t { none, above, below, as_drawn };
MarkPlace mark_place(char32_t code);

}  // namespace zefo::host
