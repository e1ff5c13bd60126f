/*
 * Turns the zone names calendar programs write into database zone names by asking ICU.
 * zone_for_calendar_name first takes a leading UTC or GMT offset off with leading_offset, then
 * tries the candidates in order: a Windows zone name, a database name in another case or with '-'
 * for '/', ICU's English long names, the Windows name rebuilt from a display name ending in "
 * Time", and each city of a list. The first candidate whose standard offset matches the stated
 * offset wins and is widened to its aliases. The name maps are built once from ICU's zone
 * enumerations and only read after that.
 */
#include "tools/ical/windows_zones.h"

#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/tzfmt.h>
#include <unicode/ucal.h>

#include <array>
#include <cctype>
#include <map>
#include <memory>

namespace zefo::tool::ical {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char keeps bytes above 0x7F from reaching tolower as negative values,
  // which it does not accept.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Returns a view into the caller's text, so that text must outlive the result.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Every zone name ICU knows, aliases included, by its lower-case spelling;
// and the canonical zones by their city ("new york" gives America/New_York).
struct ZoneNames {
  std::map<std::string, std::string> by_lower_name;
  std::map<std::string, std::string> by_city;
};

// Built on the first call, with the initialisation of a function-local static, and shared by every
// later call.
const ZoneNames& zone_names() {
  static const ZoneNames names = [] {
    ZoneNames out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::StringEnumeration> all(icu::TimeZone::createEnumeration(status));
    // When ICU cannot enumerate the zones, the map stays empty and every lookup in it finds
    // nothing.
    if (U_SUCCESS(status) && all)
      while (const icu::UnicodeString* id = all->snext(status)) {
        if (U_FAILURE(status)) break;
        const std::string name = utf8(*id);
        // emplace keeps the first name when two names lower to the same key.
        out.by_lower_name.emplace(lower(name), name);
      }
    // Canonical zones first, so that a city's own zone wins over an alias
    // of the same city name elsewhere; aliases bring newer city names
    // ("Asia/Kolkata" beside the canonical "Asia/Calcutta").
    auto add_city = [&](const std::string& name) {
      // Names without '/' ("UTC") and the Etc/ zones name no city; a deeper name keeps only its
      // last part, so "America/Argentina/Buenos_Aires" gives "buenos aires".
      if (name.find('/') == std::string::npos || name.rfind("Etc/", 0) == 0) return;
      std::string city = lower(name.substr(name.rfind('/') + 1));
      for (char& c : city)
        if (c == '_') c = ' ';
      out.by_city.emplace(city, name);
    };
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::StringEnumeration> located(icu::TimeZone::createTimeZoneIDEnumeration(
        UCAL_ZONE_TYPE_CANONICAL_LOCATION, nullptr, nullptr, status));
    if (U_SUCCESS(status) && located)
      while (const icu::UnicodeString* id = located->snext(status)) {
        if (U_FAILURE(status)) break;
        add_city(utf8(*id));
      }
    // Aliases come after the canonical pass, so emplace leaves a city already taken by its
    // canonical zone as it is.
    for (const auto& [lower_name, name] : out.by_lower_name) add_city(name);
    return out;
  }();
  return names;
}

// The zone's standard offset today, in seconds east of UTC.
std::optional<int> raw_offset(const std::string& zone) {
  std::unique_ptr<icu::TimeZone> tz(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
  // ICU answers an ID it does not know with its unknown zone, not with null, hence the comparison;
  // the raw offset is in milliseconds.
  if (!tz || *tz == icu::TimeZone::getUnknown()) return std::nullopt;
  return tz->getRawOffset() / 1000;
}

// A database name in any case, or with '-' for '/' ("US-Eastern").
std::optional<std::string> database_name(std::string_view name) {
  const auto& names = zone_names().by_lower_name;
  std::string key = lower(trimmed(name));
  if (const auto found = names.find(key); found != names.end()) return found->second;
  // Example: "US-Eastern" lowers to "us-eastern", is not found, becomes "us/eastern" and is found
  // as "US/Eastern". A key that already holds '/' keeps its dashes, so "America/Port-au-Prince"
  // matches in the first lookup.
  if (key.find('/') == std::string::npos) {
    for (char& c : key)
      if (c == '-') c = '/';
    if (const auto found = names.find(key); found != names.end()) return found->second;
  }
  return std::nullopt;
}

// An English zone name as ICU's generic and standard names hold it ("Eastern
// Time", "Central European Standard Time"), when it is the whole text.
std::optional<std::string> named_zone(std::string_view name) {
  if (name.empty()) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  // Created on the first call and kept; if ICU cannot create it, every later call returns nothing.
  static const std::unique_ptr<icu::TimeZoneFormat> format(
      icu::TimeZoneFormat::createInstance(icu::Locale::getEnglish(), status));
  if (!format) return std::nullopt;
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(),
                                                                 static_cast<int32_t>(name.size())));
  for (const UTimeZoneFormatStyle style :
       {UTZFMT_STYLE_GENERIC_LONG, UTZFMT_STYLE_SPECIFIC_LONG}) {
    icu::ParsePosition position(0);
    std::unique_ptr<icu::TimeZone> zone(format->parse(style, text, position, nullptr));
    // The parse must use up the whole text, so "Eastern Time and more" is not read as "Eastern
    // Time".
    if (zone && position.getIndex() == text.length()) {
      icu::UnicodeString id;
      zone->getID(id);
      if (id != icu::UnicodeString(u"Etc/Unknown")) return utf8(id);
    }
  }
  return std::nullopt;
}

// "(UTC-05:00) …", "(GMT +01:00)", "UTC+01", "GMT-5", "(UTC) …": the offset,
// and the text after it.
std::optional<int> leading_offset(std::string_view& name) {
  // On success `name` is narrowed to the text after the offset; on failure it is left untouched.
  // Example: "(UTC-05:00) Eastern Time" gives sign -1, hours 5, minutes 0, so -18000, and `name`
  // becomes "Eastern Time".
  std::string_view rest = trimmed(name);
  const bool parenthesis = !rest.empty() && rest.front() == '(';
  if (parenthesis) rest.remove_prefix(1);
  if (rest.size() < 3) return std::nullopt;
  const std::string prefix = lower(rest.substr(0, 3));
  if (prefix != "utc" && prefix != "gmt") return std::nullopt;
  rest = trimmed(rest.substr(3));
  // With no sign after the prefix, as in "UTC" or "(UTC) Dublin", the offset is 0.
  int seconds = 0;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-' || rest.front() == '\xe2')) {
    int sign = rest.front() == '-' ? -1 : 1;
    if (rest.front() == '\xe2') {  // U+2212 MINUS SIGN
      if (rest.substr(0, 3) != "\xe2\x88\x92") return std::nullopt;
      sign = -1;
      // Two bytes go here and the third goes with the sign's byte below.
      rest.remove_prefix(2);
    }
    rest = trimmed(rest.substr(1));
    int hours = 0, digits = 0;
    // At most two hour digits, so "GMT+0530" reads hours 5, then "30" as minutes: 19800.
    while (!rest.empty() && std::isdigit(static_cast<unsigned char>(rest.front())) && digits < 2) {
      hours = hours * 10 + (rest.front() - '0');
      rest.remove_prefix(1);
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    int minutes = 0;
    if (!rest.empty() && (rest.front() == ':' || rest.front() == '.')) rest.remove_prefix(1);
    if (rest.size() >= 2 && std::isdigit(static_cast<unsigned char>(rest[0])) &&
        std::isdigit(static_cast<unsigned char>(rest[1]))) {
      minutes = (rest[0] - '0') * 10 + (rest[1] - '0');
      rest.remove_prefix(2);
    }
    if (hours > 14 || minutes > 59) return std::nullopt;
    seconds = sign * (hours * 3600 + minutes * 60);
  }
  rest = trimmed(rest);
  if (parenthesis) {
    if (rest.empty() || rest.front() != ')') return std::nullopt;
    rest.remove_prefix(1);
  } else if (!rest.empty()) {
    // Unbracketed, the offset is the whole name: "GMT Standard Time" is a
    // Windows zone name, not GMT followed by a city.
    return std::nullopt;
  }
  name = trimmed(rest);
  return seconds;
}

// The text without its parenthesised parts ("Eastern Time (US & Canada)").
std::string without_parentheses(std::string_view text) {
  // Counts nesting depth, so "A (b (c)) D" keeps "A  D"; a ')' with no '(' before it is kept.
  std::string out;
  int depth = 0;
  for (const char c : text) {
    if (c == '(') ++depth;
    if (depth == 0) out.push_back(c);
    if (c == ')' && depth > 0) --depth;
  }
  return std::string(trimmed(out));
}

// The zones a display name's text may stand for, most specific first.
std::vector<std::string> candidates(std::string_view text) {
  // Order matters: zone_for_calendar_name takes the first entry whose offset fits, and the same
  // zone may appear more than once.
  std::vector<std::string> out;
  auto add = [&](std::optional<std::string> zone) {
    if (zone) out.push_back(std::move(*zone));
  };
  add(zone_for_windows_name(text));
  add(database_name(text));
  const std::string bare = without_parentheses(text);
  add(named_zone(bare));
  // Windows display names drop "Standard" from the zone's Windows name.
  if (bare.size() > 5 && bare.compare(bare.size() - 5, 5, " Time") == 0)
    add(zone_for_windows_name(bare.substr(0, bare.size() - 5) + " Standard Time"));
  // A list of cities: "Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna".
  const auto& cities = zone_names().by_city;
  std::string_view rest = text;
  while (!rest.empty()) {
    // Each piece between separators is looked up as a city; empty pieces find nothing. "Amsterdam,
    // Berlin" adds Europe/Amsterdam, then Europe/Berlin.
    const std::size_t cut = rest.find_first_of(",;&/()");
    const std::string city = lower(trimmed(rest.substr(0, cut)));
    if (const auto found = cities.find(city); found != cities.end()) out.push_back(found->second);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return out;
}

}  // namespace

std::optional<std::string> zone_for_windows_name(std::string_view windows_name) {
  // Windows names are plain ASCII; anything else is not one.
  std::u16string name;
  // A NUL byte rejects the name as well as any non-ASCII byte.
  for (const char c : windows_name) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\0') return std::nullopt;
    name.push_back(static_cast<char16_t>(c));
  }
  if (name.empty() || name.size() > 128) return std::nullopt;
  // The zone ID is written into this fixed buffer; a result that fills all of it is rejected
  // below, so a cut-off name is never returned.
  std::array<UChar, 128> zone{};
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length =
      ucal_getTimeZoneIDForWindowsID(name.data(), static_cast<int32_t>(name.size()), nullptr,
                                     zone.data(), static_cast<int32_t>(zone.size()), &status);
  if (U_FAILURE(status) || length <= 0 || length >= static_cast<int32_t>(zone.size()))
    return std::nullopt;
  std::string result;
  for (int32_t i = 0; i < length; ++i) {
    // Each UTF-16 unit becomes one char only while it is ASCII.
    if (zone[static_cast<std::size_t>(i)] >= 0x80) return std::nullopt;
    result.push_back(static_cast<char>(zone[static_cast<std::size_t>(i)]));
  }
  return result;
}

NamedZone zone_for_calendar_name(std::string_view name) {
  NamedZone out;
  // Names longer than any zone's are not looked at (a line of junk in TZID).
  if (name.size() > 200) return out;
  std::string_view rest = name;
  out.offset = leading_offset(rest);
  // leading_offset leaves `rest` as written when it finds no offset, so it is trimmed here.
  if (!out.offset) rest = trimmed(name);
  for (const std::string& zone : candidates(rest)) {
    // A stated offset must equal the candidate's standard offset today: "(UTC+01:00) Amsterdam,
    // Berlin" states 3600 and Europe/Amsterdam's 3600 is taken. A zone raw_offset cannot read
    // never matches, and when nothing fits, `zones` stays empty while `offset` is kept.
    if (out.offset && raw_offset(zone) != out.offset) continue;
    out.zones = zone_aliases(zone);
    break;
  }
  return out;
}

// For an ID ICU does not know, the canonical lookup fails and there are no equivalents, so the
// result is the name alone.
std::vector<std::string> zone_aliases(const std::string& zone) {
  std::vector<std::string> out{zone};
  const icu::UnicodeString id = icu::UnicodeString::fromUTF8(zone);
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString canonical;
  icu::TimeZone::getCanonicalID(id, canonical, status);
  if (U_SUCCESS(status) && !canonical.isEmpty() && utf8(canonical) != zone)
    out.push_back(utf8(canonical));
  const int32_t count = icu::TimeZone::countEquivalentIDs(id);
  for (int32_t i = 0; i < count; ++i) {
    std::string alias = utf8(icu::TimeZone::getEquivalentID(id, i));
    // Equivalent IDs without '/' are left out.
    if (alias.find('/') != std::string::npos && alias != zone && alias != out.back())
      out.push_back(std::move(alias));
  }
  return out;
}

std::optional<std::string> detected_host_zone() {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
  if (!zone) return std::nullopt;
  icu::UnicodeString id;
  zone->getID(id);
  const std::string name = utf8(id);
  // ICU's unknown zone and a name raw_offset cannot read both count as finding nothing.
  if (name == "Etc/Unknown" || !raw_offset(name)) return std::nullopt;
  return name;
}

// Scans canonical located zones in ICU's enumeration order and returns the first one that matches
// every sample. Each moment is read as UTC (the `false`), and its offset is raw plus daylight
// saving time, in seconds.
std::optional<std::string> zone_with_offsets(const std::vector<OffsetAt>& samples) {
  if (samples.empty()) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::StringEnumeration> zones(icu::TimeZone::createTimeZoneIDEnumeration(
      UCAL_ZONE_TYPE_CANONICAL_LOCATION, nullptr, nullptr, status));
  if (U_FAILURE(status) || !zones) return std::nullopt;
  while (const icu::UnicodeString* id = zones->snext(status)) {
    if (U_FAILURE(status)) break;
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(*id));
    // A zone ICU cannot create fails at once.
    bool all = zone != nullptr;
    for (const OffsetAt& sample : samples) {
      if (!all) break;
      int32_t raw = 0, dst = 0;
      UErrorCode offset_status = U_ZERO_ERROR;
      zone->getOffset(static_cast<UDate>(sample.moment) * 1000.0, false, raw, dst, offset_status);
      all = U_SUCCESS(offset_status) && (raw + dst) / 1000 == sample.offset;
    }
    if (all) return utf8(*id);
  }
  return std::nullopt;
}

}  // namespace zefo::tool::ical
