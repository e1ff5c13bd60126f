// The phone's clock as a person moves it: to the next appointment's start or
// end, checked once with one set of messages. Moments a person types go
// through the one reader of moments (tools/common/text.h).
#pragma once

#include <cstdint>
#include <filesystem>

#include "base/date_time.h"

namespace zefo::tool::usecases {

// A jump further than this would run weeks of virtual time at once.
inline constexpr int64_t longest_jump_seconds = 62LL * 24 * 3600;

// The seconds from `now` to the next start (or end) of an appointment in the
// phone's store, as the organizer holds it. Failure "no appointment starts
// after NOW", or "the next appointment starts at WHEN, more than 62 days
// ahead: set the date instead"; Failure naming the index when it is damaged.
int64_t seconds_to_next_appointment(const std::filesystem::path& phone, const base::DateTime& now,
                                    bool to_end);

}  // namespace zefo::tool::usecases
