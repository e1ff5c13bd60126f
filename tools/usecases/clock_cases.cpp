/*
 * Checks clock speeds and steps against fixed limits, throwing UsageError prefixed with the
 * caller's `where`. Also finds the seconds to the next appointment start or end by scanning every
 * entry read from the phone's store.
 */
#include "tools/usecases/clock_cases.h"

#include <optional>
#include <string>

#include "tools/common/errors.h"
#include "tools/organizer/entry_view.h"
#include "tools/usecases/organizer_cases.h"

namespace zefo::tool::usecases {

bool valid_speed(int64_t speed) {
  return speed == 0 || speed == 1 || speed == 10 || speed == 60 || speed == 3600;
}

void check_speed(std::string_view where, int64_t speed) {
  if (!valid_speed(speed))
    throw UsageError(std::string(where) + ": " + std::to_string(speed) + " is not 0, 1, 10, 60 or 3600");
}

void check_step(std::string_view where, int64_t seconds) {
  // Accepts 1 through 604800 seconds inclusive. A zero or negative step is refused.
  if (seconds < 1 || seconds > longest_step_seconds)
    throw UsageError(std::string(where) + ": " + std::to_string(seconds) + " s is not in 1.." +
                     std::to_string(longest_step_seconds) + " s (a week at most)");
}

int64_t seconds_to_next_appointment(const std::filesystem::path& phone, const base::DateTime& now,
                                    bool to_end) {
  const std::string moves = to_end ? "ends" : "starts";
  const int64_t from = base::to_seconds(now);
  std::optional<int64_t> next;
  for (const host::organizer::StoredEntry& entry : read_entries(phone)) {
    const EntryView view = view_entry(entry);
    const auto& moment = to_end ? view.end : view.start;
    if (!moment) continue;
    const int64_t at = base::to_seconds(*moment);
    // Only moments strictly after now count, and the earliest wins. Now 10:00 with starts at
    // 09:00, 10:00 and 11:30 gives 11:30, which is 5400 s.
    if (at > from && (!next || at < *next)) next = at;
  }
  if (!next) throw Failure("no appointment " + moves + " after " + base::to_string(now));
  // A gap of exactly 62 days (5356800 s) is still allowed.
  if (*next - from > longest_jump_seconds)
    throw Failure("the next appointment " + moves + " at " +
                  base::to_string(base::from_seconds(*next)) +
                  ", more than 62 days ahead: set the date instead");
  return *next - from;
}

}  // namespace zefo::tool::usecases
