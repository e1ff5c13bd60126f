// Zone names as calendar programs write them in TZID, when they are not the
// zone database's own: Windows zone names ("W. Europe Standard Time"), Windows
// display names ("(UTC-05:00) Eastern Time (US & Canada)", "(UTC+01:00)
// Amsterdam, Berlin, Bern, Rome"), offsets ("GMT+01", "(GMT +01:00)"), and
// database names in another case or spelling ("europe/berlin", "US-Eastern").
// The only file that talks to ICU is windows_zones.cpp; ICU carries the zone
// list, the CLDR Windows mapping and the English zone names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zefo::tool::ical {

// The zone database's name for a Windows zone name ("Pacific Standard Time"
// gives "America/Los_Angeles"), the one CLDR gives for the world at large;
// nothing for a name that is not a Windows zone.
std::optional<std::string> zone_for_windows_name(std::string_view windows_name);

// What a zone name that the database does not hold as written stands for.
struct NamedZone {
  // Database names of the zone, the preferred first (a zone has older
  // aliases: "Asia/Calcutta", "Asia/Kolkata"); empty when no zone fits.
  std::vector<std::string> zones;
  // Seconds east of UTC the name states ("GMT+01" is 3600), when it states one.
  std::optional<int> offset;
};

// The zone a calendar's zone name stands for: a Windows zone name, a Windows
// display name whose offset and cities or zone name agree with a zone, a
// database name in any case or with '-' for '/'. An offset alone, or an
// offset whose text names no zone, gives only the offset.
NamedZone zone_for_calendar_name(std::string_view name);

// The database names of one zone: the name itself first, then its aliases.
std::vector<std::string> zone_aliases(const std::string& zone);

// The database name of the zone the host's settings name when TZ is not
// set (/etc/localtime, /etc/timezone), as ICU detects it; nothing when ICU
// finds none.
std::optional<std::string> detected_host_zone();

// A moment (seconds since the epoch) and the offset east of UTC, in
// seconds, that a zone gives it.
struct OffsetAt {
  int64_t moment;
  int offset;
};

// A database zone that gives each of these moments its offset, one with
// daylight saving time only if the offsets change; nothing when none does.
std::optional<std::string> zone_with_offsets(const std::vector<OffsetAt>& samples);

}  // namespace zefo::tool::ical
