// A stored entry as `zefo organizer list` shows it: the values its items
// hold (a missing start or end stays missing) and what is wrong with it,
// including what the applet will do with an entry it cannot show as is.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/date_time.h"
#include "host/organizer/store.h"

namespace zefo::tool {

// What the applet's store reader makes of one data file: the file taken whole
// if the reader takes its size, decoded by the firmware's decoder from byte 8
// on with the whole file's size, and its items picked by the applet's own
// reader code (store/load_app, linked into the tool), never a copy of it.
struct AppletReading {
  enum class Fate {
    passed_over,  // not read: under 8 bytes, over the buffer, or no file at all
    abandoned,    // a type code the applet does not know ends the entry
    no_start,     // offered without a start, which the chain turns away
    offered,      // offered with a start: shown unless it has ended
  };
  Fate fate = Fate::passed_over;
  uint8_t unknown_code = 0;  // for `abandoned`
  // The scratch record as offered.
  std::u16string text;
  std::string type_word;
  int32_t start_year = 0, start_month = 0, start_day = 0, start_hour = 0, start_minute = 0;
  int32_t end_year = 0;
};

AppletReading read_as_applet(std::span<const uint8_t> file);

struct EntryView {
  std::optional<base::DateTime> start, end;
  std::optional<uint8_t> type_code;
  std::string text, place;
  std::optional<uint16_t> alarm_minutes;
  std::string problem;  // empty for an entry the applet shows as it is
  AppletReading applet;
};

EntryView view_entry(const host::organizer::StoredEntry& entry);

}  // namespace zefo::tool
