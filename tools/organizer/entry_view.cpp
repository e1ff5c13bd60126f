#include "tools/organizer/entry_view.h"

#include "host/organizer/codec.h"
#include "host/runtime/wide_string.h"

namespace zefo::tool {

namespace org = host::organizer;

namespace {

// The applet decodes at most this many items of an entry.
constexpr std::size_t applet_items = 40;
// It reads a date-time's year from byte 0 alone.
constexpr int applet_last_year = org::datetime_base_year + 255;

bool applet_type_code(uint8_t code) {
  return code == org::type::reminder || code == org::type::voice || code == org::type::meeting ||
         code == org::type::holiday || code == org::type::birthday || code == org::type::call;
}

void add_problem(std::string& problem, const std::string& more) {
  problem += (problem.empty() ? "" : "; ") + more;
}

}  // namespace

EntryView view_entry(const org::StoredEntry& entry) {
  EntryView view;
  view.problem = entry.problem;
  // Read as the applet reads: skipped items passed over, a later item of a
  // tag overriding an earlier one, and the first type code it does not know
  // ending the entry.
  std::optional<uint8_t> abandoning;
  for (std::size_t i = 0; i < entry.items.size(); ++i) {
    const org::Item& item = entry.items[i];
    if (item.skip == 1) continue;
    const bool applet_reads = i < applet_items;
    const int32_t kind = org::tag_kind(item.tag);
    if (kind == org::kind_type_code) {
      const uint8_t code = item.data.empty() ? 0 : item.data[0];
      if (item.tag == org::tag::type_code) view.type_code = code;
      if (applet_reads && !abandoning && !applet_type_code(code)) abandoning = code;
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
  if (abandoning) {
    add_problem(view.problem, "type code " + std::to_string(*abandoning) +
                                  " is none the applet knows: it leaves the entry out");
    return view;
  }
  if (!view.start) {
    add_problem(view.problem, "no start: the applet leaves the entry out");
  } else if (view.start->year > applet_last_year) {
    add_problem(view.problem,
                "start year " + std::to_string(view.start->year) + ": the applet reads it as " +
                    std::to_string(org::datetime_base_year +
                                   (view.start->year - org::datetime_base_year) % 256));
  }
  if (view.start && !view.end)
    add_problem(view.problem, "no end: the applet drops the entry once it has started");
  return view;
}

}  // namespace zefo::tool
