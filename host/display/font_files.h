// Which font files the fonts are drawn from, found through fontconfig. Each
// role has a preferred face, the one the pictures are made with:
//
//   bitmap   Terminus (fonts-terminus-otb): bitmap strikes, crisp Latin,
//            Greek and Cyrillic at the heights it carries
//   outline  DejaVu Sans (fonts-dejavu-core): every other height, and the
//            Hebrew, Arabic and symbols the strikes lack
//   cjk      WenQuanYi Zen Hei Sharp (fonts-wqy-zenhei): Chinese, Japanese
//            and Korean, from its bitmap strikes where one suits the line
//   wide     Unifont and Unifont Upper (fonts-unifont): a glyph for nearly
//            every other character, emoji included
//   shaping  Noto Sans Arabic, Hebrew, Devanagari and Thai (fonts-noto-core):
//            outlines with the OpenType tables that join, stack and place
//            marks; optional, looked up when a text first needs one
//
// When a preferred face is not installed, the outline and CJK roles take
// fontconfig's best match that has the role's characters; the others have no
// substitute. A role left without a face is an error naming the Debian
// package that provides it.
#pragma once

#include <array>
#include <filesystem>
#include <string>

#include "host/display/font_table.h"
#include "host/display/text_order.h"

namespace zefo::host {

struct FontFile {
  std::filesystem::path path;
  int index = 0;  // the face within a collection
  std::string family;
};

struct FontFiles {
  std::array<FontFile, 2> bitmap;   // by Weight
  std::array<FontFile, 2> outline;  // by Weight
  FontFile cjk;
  std::array<FontFile, 2> wide;  // the Basic Multilingual Plane, then the planes above it
};

// Looked up once per process. Throws std::runtime_error naming the missing
// package.
const FontFiles& font_files();

// The face that shapes `script` at `weight`, or nullptr when none is
// installed (the script is then drawn character by character from the other
// faces). fontconfig's match for the preferred family, else its best face
// for the script's language that has the script's letters.
const FontFile* shaping_face(ShapedScript script, Weight weight);

// Whether a character is drawn by the CJK face before the wide faces are
// asked: Han, kana, Hangul, bopomofo and their punctuation and full-width
// forms.
bool cjk_character(char32_t code);

}  // namespace zefo::host
