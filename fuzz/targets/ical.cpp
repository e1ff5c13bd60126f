// An iCalendar file through the import of `zefo organizer import`, with the
// phone in UTC and a 30-day window, then every appointment it gives through
// the organizer's own encoding with its identity item, as the import does
// before it writes the store.
// The import may refuse a file (no calendar) with its own error, and the
// encoding may refuse an appointment the store format cannot hold; anything
// else that escapes is a finding.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "host/organizer/codec.h"
#include "host/organizer/store.h"
#include "tools/common/errors.h"
#include "tools/ical/ical_import.h"

namespace org = zefo::host::organizer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  zefo::tool::ical::Options options;
  options.zone = "UTC";
  options.from = {2026, 3, 1, 0, 0, 0};
  options.days = 30;
  zefo::tool::ical::Result result;
  try {
    result = zefo::tool::ical::import_text(text, options);
  } catch (const zefo::tool::Failure&) {
    return 0;
  }
  for (const auto& instance : result.instances) {
    try {
      auto items = org::appointment_items(instance.appointment);
      items.push_back(org::identity_item(instance.identity));
      (void)org::data_file_bytes(org::encode_entry(items));
    } catch (const std::invalid_argument&) {
    } catch (const std::length_error&) {
    }
  }
  return 0;
}
