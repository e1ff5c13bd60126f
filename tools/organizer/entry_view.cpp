#include "tools/organizer/entry_view.h"

#include <cstring>

#include "host/organizer/codec.h"
#include "host/organizer/decoder.h"
#include "host/runtime/memory.h"
#include "host/runtime/wide_string.h"

namespace zefo::tool {

namespace org = host::organizer;

namespace {

// The reader's figures (store/load_app.h), kept here as the reader states
// them: the tool is a host program and does not include the applet.
constexpr std::size_t reader_buffer = 65536;
constexpr std::size_t reader_header = 8;
constexpr int32_t reader_items = 40;
constexpr int32_t reader_year_base = 1792;
constexpr int32_t kind_type_code = 3, kind_text = 5, kind_datetime = 6;
constexpr uint8_t tag_text = 17, tag_start = 22, tag_label = 25, tag_end = 26;

const char* type_word(int32_t code) {
  switch (code) {
    case 2:
      return "VOICE";
    case 4:
      return "MEET";
    case 8:
      return "HOLI";
    case 16:
      return "BIRTH";
    case 32:
      return "CALL";
    default:
      return "";
  }
}

bool known_type_code(int32_t code) {
  return code == 1 || code == 2 || code == 4 || code == 8 || code == 16 || code == 32;
}

void add_problem(std::string& problem, const std::string& more) {
  problem += (problem.empty() ? "" : "; ") + more;
}

}  // namespace

AppletReading read_as_applet(std::span<const uint8_t> file) {
  AppletReading reading;
  if (file.size() < reader_header || file.size() > reader_buffer) return reading;

  // The firmware's decoder looks at the header right before the data, as it
  // does in the applet's buffer.
  host::Memory memory;
  DecodedEntry entry;
  std::memset(&entry, 0, sizeof entry);
  org::decode_file_entry(memory, &entry, file.data() + reader_header,
                         static_cast<int32_t>(file.size()), reader_items);

  int32_t type_code = 0;
  const int32_t count = entry.items != nullptr ? entry.count : 0;
  for (int32_t j = 0; j < count; ++j) {
    const EntryItem& item = entry.items[j];
    if (item.skip == 1 || item.data == nullptr) continue;
    const int32_t kind = org::tag_kind(item.tag);
    const auto* data = static_cast<const uint8_t*>(item.data);
    if (kind == kind_type_code) {
      if (!known_type_code(data[0])) {
        reading.fate = AppletReading::Fate::abandoned;
        reading.unknown_code = data[0];
        break;
      }
      type_code = data[0];
    } else if (kind == kind_text && item.tag == tag_text) {
      reading.text = host::wide_view(static_cast<const WString*>(item.data));
    } else if (kind == kind_text && item.tag == tag_label) {
      reading.type_word = type_word(type_code);
    } else if (kind == kind_datetime && item.tag == tag_start) {
      reading.start_year = reader_year_base + data[0];
      reading.start_month = data[4];
      reading.start_day = data[5];
      reading.start_hour = data[8];
      reading.start_minute = data[9];
    } else if (kind == kind_datetime && item.tag == tag_end) {
      reading.end_year = reader_year_base + data[0];
    }
  }
  if (entry.items != nullptr) memory.release(entry.items);
  if (reading.fate != AppletReading::Fate::abandoned)
    reading.fate = reading.start_year != 0 ? AppletReading::Fate::offered
                                           : AppletReading::Fate::no_start;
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
      if (auto text = org::item_text(item)) view.text = host::utf16_to_utf8(*text);
    } else if (item.tag == org::tag::place) {
      if (auto text = org::item_text(item)) view.place = host::utf16_to_utf8(*text);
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
