// Windows time zone names ("W. Europe Standard Time"), which calendars made
// by Windows programs put in TZID, as the zone database's names. The only file
// that talks to ICU is windows_zones.cpp; ICU carries the CLDR mapping.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zefo::tool::ical {

// The zone database's name for a Windows zone name ("Pacific Standard Time"
// gives "America/Los_Angeles"), the one CLDR gives for the world at large;
// nothing for a name that is not a Windows zone.
std::optional<std::string> zone_for_windows_name(std::string_view windows_name);

}  // namespace zefo::tool::ical
