#include "tools/organizer/entry_view.h"

#include <cstring>

#include "base/utf.h"
#include "host/organizer/codec.h"
#include "host/organizer/decoder.h"
#include "host/runtime/memory.h"
#include "host/runtime/wide_string.h"
#include "store/load_app.h"

namespace zefo::tool {

namespace org = host::organizer;

namespace {

void add_problem(std::string& problem, const std::string& more) {
  problem += (problem.empty() ? "" : "; ") + more;
}

}  // namespace

AppletReading read_as_applet(std::span<const uint8_t> file) {
  AppletReading reading;
  if (file.size() > static_cast<std::size_t>(kFileBufferSize) ||
      DataFileReadable(static_cast<int32_t>(file.size())) == 0)
    return reading;

  // The firmware's decoder looks at the header right before the data, as it
  // does in the applet's buffer; the applet's own reader picks the items.
  host::Memory memory;
  DecodedEntry entry;
  std::memset(&entry, 0, sizeof entry);
  org::decode_file_entry(memory, &entry, file.data() + kDataHeaderSize,
                         static_cast<int32_t>(file.size()), kMaxItems);
  EntryReading read;
  const bool offered = ReadDecodedEntry(&entry, org::tag_kind, &read, nullptr) != 0;
  if (read.text != nullptr) reading.text = host::wide_view(read.text);
  if (read.type_word != nullptr) reading.type_word = read.type_word;
  reading.start_year = read.start_year;
  reading.start_month = read.start_month;
  reading.start_day = read.start_day;
  reading.start_hour = read.start_hour;
  reading.start_minute = read.start_minute;
  reading.end_year = read.end_year;
  if (entry.items != nullptr) memory.release(entry.items);

  if (!offered) {
    reading.fate = AppletReading::Fate::abandoned;
    reading.unknown_code = static_cast<uint8_t>(read.unknown_type_code);
  } else {
    // The chain turns away a record without a start (its empty mark).
    reading.fate = read.start_year != 0 ? AppletReading::Fate::offered
                                        : AppletReading::Fate::no_start;
  }
  return reading;
}

EntryView view_entry(const org::StoredEntry& entry) {
  EntryView view;
  view.problem = entry.problem;
  // The values as the organizer holds them: skipped items passed over, a
  // later item of a tag overriding an earlier one.
  for (const org::Item& item : entry.items) {
    if (item.skip == 1) continue;
    const int32_t kind = org::tag_kind(item.tag);
    if (kind == org::kind_type_code) {
      // An empty code reads as 0, as the decoder's terminating zero gives it.
      if (item.tag == org::tag::type_code) view.type_code = item.data.empty() ? 0 : item.data[0];
    } else if (item.tag == org::tag::text && kind == org::kind_text) {
      if (auto text = org::item_text(item)) view.text = base::utf16_to_utf8(*text);
    } else if (item.tag == org::tag::place) {
      if (auto text = org::item_text(item)) view.place = base::utf16_to_utf8(*text);
    } else if (item.tag == org::tag::alarm) {
      view.alarm_minutes = org::item_alarm(item);
    } else if (item.tag == org::tag::start && kind == org::kind_datetime) {
      view.start = org::item_datetime(item);
    } else if (item.tag == org::tag::end && kind == org::kind_datetime) {
      view.end = org::item_datetime(item);
    }
  }

  // The verdict: what the applet's reader makes of the file itself.
  view.applet = read_as_applet(entry.file);
  const AppletReading& a = view.applet;
  using Fate = AppletReading::Fate;
  switch (a.fate) {
    case Fate::passed_over:
      add_problem(view.problem, entry.file.empty() && !entry.problem.empty()
                                    ? "the applet passes the entry over"
                                    : "data file of " + std::to_string(entry.file.size()) +
                                          " bytes: the applet passes the entry over");
      return view;
    case Fate::abandoned:
      add_problem(view.problem, "type code " + std::to_string(a.unknown_code) +
                                    " is none the applet knows: it leaves the entry out");
      return view;
    case Fate::no_start:
      add_problem(view.problem, "no start: the applet leaves the entry out");
      return view;
    case Fate::offered:
      break;
  }
  if (!entry.problem.empty()) add_problem(view.problem, "the applet shows the entry all the same");
  if (view.start && view.start->year != a.start_year)
    add_problem(view.problem, "start year " + std::to_string(view.start->year) +
                                  ": the applet reads it as " + std::to_string(a.start_year));
  if (a.end_year == 0)
    add_problem(view.problem, "no end: the applet drops the entry once it has started");
  return view;
}

}  // namespace zefo::tool
