// The phone's clock as a person moves it: at a speed, by a step, to the next
// appointment's start or end, checked once with one set of messages (the
// live page and `zefo live`'s options both ask here). Moments a person types go
// through the one reader of moments (tools/common/text.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/date_time.h"

namespace zefo::tool::usecases {

// The speeds the running clock takes, in virtual seconds a wall second; 0
// pauses it.
bool valid_speed(int64_t speed);
// UsageError "WHERE: N is not 0, 1, 10, 60 or 3600".
void check_speed(std::string_view where, int64_t speed);

// A step longer than this would hold the phone for minutes at once.
inline constexpr int64_t longest_step_seconds = 7LL * 24 * 3600;
// UsageError "WHERE: N s is not in 1..604800 s (a week at most)".
void check_step(std::string_view where, int64_t seconds);

// A jump further than this would run weeks of virtual time at once.
inline constexpr int64_t longest_jump_seconds = 62LL * 24 * 3600;

// The seconds from `now` to the next start (or end) of an appointment in the
// phone's store, as the organizer holds it. Failure "no appointment starts
// after NOW", or "the next appointment starts at WHEN, more than 62 days
// ahead: set the date instead"; Failure naming the index when it is damaged.
int64_t seconds_to_next_appointment(const std::filesystem::path& phone, const base::DateTime& now,
                                    bool to_end);

}  // namespace zefo::tool::usecases
