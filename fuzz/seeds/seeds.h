// Seed inputs of the fuzz targets, made by the project's own writers (the
// organizer codec and store writer, the settings image built from the
// published layout, small writers of iCalendar text and scenario scripts), so
// that no seed is a blob nobody can regenerate. `fuzz_seeds` writes them into
// a corpus folder; the replay test runs them through the targets too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zefo::fuzz {

struct Seed {
  std::string name;
  std::vector<uint8_t> bytes;
};

// Seeds of one target: "decoder", "index", "settings", "ical" or "scenario".
// Throws std::invalid_argument for another name.
std::vector<Seed> seeds(std::string_view target);

// The entry number of the index target's sound entry k (0 to 39): spread over
// all 5000 numbers and over every bit position of a byte.
constexpr int sound_entry_number(int k) {
  return k * 124 + (k * 7) % 41;
}
inline constexpr int sound_entries = 40;

}  // namespace zefo::fuzz
