#include "tools/ical/windows_zones.h"

#include <unicode/ucal.h>

#include <array>

namespace zefo::tool::ical {

std::optional<std::string> zone_for_windows_name(std::string_view windows_name) {
  // Windows names are plain ASCII; anything else is not one.
  std::u16string name;
  for (const char c : windows_name) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\0') return std::nullopt;
    name.push_back(static_cast<char16_t>(c));
  }
  if (name.empty()) return std::nullopt;
  std::array<UChar, 128> zone{};
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length =
      ucal_getTimeZoneIDForWindowsID(name.data(), static_cast<int32_t>(name.size()), nullptr,
                                     zone.data(), static_cast<int32_t>(zone.size()), &status);
  if (U_FAILURE(status) || length <= 0 || length >= static_cast<int32_t>(zone.size()))
    return std::nullopt;
  std::string result;
  for (int32_t i = 0; i < length; ++i) {
    if (zone[static_cast<std::size_t>(i)] >= 0x80) return std::nullopt;
    result.push_back(static_cast<char>(zone[static_cast<std::size_t>(i)]));
  }
  return result;
}

}  // namespace zefo::tool::ical
