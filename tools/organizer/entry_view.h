// A stored entry as `zefo organizer list` shows it: the values its items
// hold (a missing start or end stays missing) and what is wrong with it,
// including what the applet will do with an entry it cannot show as is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/organizer/store.h"
#include "host/runtime/clock.h"

namespace zefo::tool {

struct EntryView {
  std::optional<host::DateTime> start, end;
  std::optional<uint8_t> type_code;
  std::string text, place;
  std::optional<uint16_t> alarm_minutes;
  std::string problem;  // empty for an entry the applet shows as it is
};

EntryView view_entry(const host::organizer::StoredEntry& entry);

}  // namespace zefo::tool
