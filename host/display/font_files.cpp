// The one file that talks to fontconfig.
#include "host/display/font_files.h"

#include <fontconfig/fontconfig.h>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace zefo::host {

namespace {

// Deleter that destroys a fontconfig pattern whenever its owning Pattern goes out of scope, so
// every early return in match releases what it created.
struct PatternCloser {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternCloser>;

// One font role. The pattern is asked for first, and its match counts only under the role's exact
// family. An optional substitute pattern comes next, and its match must hold the probe character.
// The what and package texts build the error when neither gives a face.
struct Role {
  const char* what;
  const char* preferred;   // fontconfig pattern of the preferred face
  const char* family;      // the family that makes a match the preferred one
  const char* substitute;  // pattern for any other face, or nullptr for none
  char32_t probe;          // a character a substitute must have
  const char* package;
};

// Parses the pattern text and applies the configuration's and the default substitutions, which
// FcFontMatch expects to have run. It then takes the best match's file, face index and family.
// Returns nullopt when parsing fails, nothing matches, or the match has no file. A missing index
// stays 0 and a missing family becomes empty, so that match never equals a role's family.
std::optional<FontFile> match(FcConfig* config, const char* pattern_text) {
  Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>(pattern_text)));
  if (!pattern) return std::nullopt;
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  Pattern found(FcFontMatch(config, pattern.get(), &result));
  if (!found || result != FcResultMatch) return std::nullopt;
  FcChar8* file = nullptr;
  FcChar8* family = nullptr;
  int index = 0;
  if (FcPatternGetString(found.get(), FC_FILE, 0, &file) != FcResultMatch) return std::nullopt;
  FcPatternGetInteger(found.get(), FC_INDEX, 0, &index);
  FcPatternGetString(found.get(), FC_FAMILY, 0, &family);
  return FontFile{reinterpret_cast<const char*>(file), index,
                  family != nullptr ? reinterpret_cast<const char*>(family) : ""};
}

// Reads the charset from the font file itself through FcFreeTypeQuery and reports whether that
// face covers probe. An unreadable file or a face with no charset gives false. The query pattern
// is destroyed by hand once the answer is known.
bool has_character(const FontFile& file, char32_t probe) {
  int count = 0;
  FcCharSet* charset = nullptr;
  FcPattern* query = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(file.path.c_str()),
                                     file.index, nullptr, &count);
  if (query == nullptr) return false;
  const bool has = FcPatternGetCharSet(query, FC_CHARSET, 0, &charset) == FcResultMatch &&
                   FcCharSetHasChar(charset, probe);
  FcPatternDestroy(query);
  return has;
}

// fontconfig returns its closest face even when the family asked for is missing, so a preferred
// match counts only when its family equals the role's family. Otherwise, if the role has a
// substitute, that match counts only when it holds the probe. Without the preferred outline
// family, any sans-serif outline face with the probe is taken. The bitmap roles have no substitute
// and throw.
FontFile find(FcConfig* config, const Role& role) {
  if (auto found = match(config, role.preferred); found && found->family == role.family)
    return *found;
  if (role.substitute != nullptr)
    if (auto found = match(config, role.substitute); found && has_character(*found, role.probe))
      return *found;
  throw std::runtime_error(std::string("no font for ") + role.what + ": fontconfig finds no \"" +
                           role.family + "\"; install the Debian package " + role.package);
}

FontFiles look_up() {
  // fontconfig must be initialised before the current configuration is read, and a failure here is
  // thrown like a missing face.
  if (FcInit() == FcFalse) throw std::runtime_error("fontconfig cannot be initialised");
  FcConfig* config = FcConfigGetCurrent();
  // Roles without a substitute pattern pass nullptr, and find never reads their probe.
  constexpr Role bitmap_regular{
      "the bitmap text", "Terminus:style=Medium", "Terminus", nullptr, U'A', "fonts-terminus-otb"};
  constexpr Role bitmap_bold{
      "the bold bitmap text", "Terminus:style=Bold", "Terminus", nullptr, U'A',
      "fonts-terminus-otb"};
  constexpr Role outline_regular{
      "the outline text", "DejaVu Sans:style=Book", "DejaVu Sans", "sans-serif:outline=true", U'A',
      "fonts-dejavu-core"};
  constexpr Role outline_bold{"the bold outline text",
                              "DejaVu Sans:style=Bold",
                              "DejaVu Sans",
                              "sans-serif:outline=true:weight=bold",
                              U'A',
                              "fonts-dejavu-core"};
  // The one probe outside the Latin letters: a substitute must cover a character that
  // cjk_character accepts (0x65E5 lies in 0x4E00 to 0x9FFF).
  constexpr Role cjk{"Chinese, Japanese and Korean text",
                     "WenQuanYi Zen Hei Sharp",
                     "WenQuanYi Zen Hei Sharp",
                     "sans-serif:lang=zh-cn",
                     U'\u65E5',
                     "fonts-wqy-zenhei"};
  constexpr Role wide{
      "characters beyond the other faces", "Unifont", "Unifont", nullptr, U'A', "fonts-unifont"};
  constexpr Role wide_upper{"characters beyond the Basic Multilingual Plane",
                            "Unifont Upper",
                            "Unifont Upper",
                            nullptr,
                            U'A',
                            "fonts-unifont"};
  // Each find throws on the first role left without a face, so the error names only that role's
  // package and later roles are not looked up.
  FontFiles files;
  files.bitmap = {find(config, bitmap_regular), find(config, bitmap_bold)};
  files.outline = {find(config, outline_regular), find(config, outline_bold)};
  files.cjk = find(config, cjk);
  files.wide = {find(config, wide), find(config, wide_upper)};
  return files;
}

// Follows the same two steps as find for the optional per-script faces, but a failed FcInit or a
// missing face gives nullopt instead of an error. The weight is appended as a pattern property, so
// bold asks for the family plus ":weight=bold". The substitute is a sans-serif outline face for
// the script's language that holds the probe.
std::optional<FontFile> find_shaping(ShapedScript script, Weight weight) {
  if (FcInit() == FcFalse) return std::nullopt;
  FcConfig* config = FcConfigGetCurrent();
  struct Choice {
    const char* family;
    const char* language;
    char32_t probe;
  };
  // Indexed by the script's enum value minus one; shaping_face rejects none before this is
  // reached.
  static constexpr Choice choices[shaped_script_count] = {
      {"Noto Sans Arabic", "ar", U'\u0628'},
      {"Noto Sans Hebrew", "he", U'\u05E9'},
      {"Noto Sans Devanagari", "hi", U'\u0915'},
      {"Noto Sans Thai", "th", U'\u0E01'},
  };
  const Choice& choice = choices[static_cast<int>(script) - 1];
  const std::string style = weight == Weight::bold ? ":weight=bold" : ":weight=regular";
  if (auto found = match(config, (std::string(choice.family) + style).c_str());
      found && found->family == choice.family)
    return found;
  const std::string any = std::string("sans-serif:outline=true:lang=") + choice.language + style;
  if (auto found = match(config, any.c_str()); found && has_character(*found, choice.probe))
    return found;
  return std::nullopt;
}

}  // namespace

const FontFile* shaping_face(ShapedScript script, Weight weight) {
  if (script == ShapedScript::none) return nullptr;
  // Each looked up on first need: a fontconfig match costs milliseconds.
  static std::mutex lock;
  // Two slots per script, regular then bold, so a script of value 2 in bold uses slot 2*(2-1)+1 =
  // 3. The outer optional marks a slot already searched and the inner one whether a face was
  // found, so a missing face is never searched for twice.
  static std::array<std::optional<std::optional<FontFile>>, 2 * shaped_script_count> faces;
  // The lock covers both the search and the cache, so concurrent first calls search once. The
  // returned pointer stays valid because the static array never moves.
  const std::lock_guard guard(lock);
  auto& face =
      faces[static_cast<std::size_t>(2 * (static_cast<int>(script) - 1) + (weight == Weight::bold))];
  if (!face) face = find_shaping(script, weight);
  return *face ? &**face : nullptr;
}

const FontFiles& font_files() {
  // Looked up once; a failure is thrown again to every caller.
  static const auto files = []() -> std::variant<FontFiles, std::string> {
    try {
      return look_up();
    } catch (const std::exception& error) {
      return std::string(error.what());
    }
  }();
  // The original exception object is not kept, so each call throws a fresh runtime_error carrying
  // the stored message.
  if (const auto* error = std::get_if<std::string>(&files)) throw std::runtime_error(*error);
  return std::get<FontFiles>(files);
}

// Inclusive code point ranges; Font::fallback_for lets only characters in them reach the CJK face.
bool cjk_character(char32_t c) {
  return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x2FDF) ||
         (c >= 0x3000 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA960 && c <= 0xA97F) ||
         (c >= 0xAC00 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) ||
         (c >= 0x20000 && c <= 0x3FFFF);
}

}  // namespace zefo::host
