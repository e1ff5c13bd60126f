// The hardening corpus of damaged data files, each standing in for entry
// "damaged" (6 March 2026, 9:00) of a store: cut, padded, with lying counts
// and sizes, odd dates, foreign headers, unknown type codes. Shared by the
// corrupt-input tests and the test that holds `organizer list` to the applet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/date_time.h"
#include "host/organizer/store.h"

namespace zefo::test {

host::organizer::Appointment at(base::DateTime start, std::string text);

struct DamagedData {
  const char* name;
  std::vector<uint8_t> bytes;
  std::optional<bool> shown;  // whether "damaged" shows; nothing: either way
};

std::vector<DamagedData> damaged_data_files();

}  // namespace zefo::test
