#include "tools/usecases/clock_cases.h"

#include <optional>
#include <string>

#include "tools/common/errors.h"
#include "tools/organizer/entry_view.h"
#include "tools/usecases/organizer_cases.h"

namespace zefo::tool::usecases {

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
    if (at > from && (!next || at < *next)) next = at;
  }
  if (!next) throw Failure("no appointment " + moves + " after " + base::to_string(now));
  if (*next - from > longest_jump_seconds)
    throw Failure("the next appointment " + moves + " at " +
                  base::to_string(base::from_seconds(*next)) +
                  ", more than 62 days ahead: set the date instead");
  return *next - from;
}

}  // namespace zefo::tool::usecases
