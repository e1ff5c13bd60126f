/*
 * Maps item tags to kinds through one mutable table, which TagKindOverride changes for its
 * lifetime and then restores, so tag_kind and the decoder see the same override. Reads and sets
 * bits in the index bitmap, builds an empty index, and checks an index's header against it. Turns
 * an entry number into its base-41 digits to build the phone path and the host path of its data
 * file.
 */
#include "host/organizer/format.h"

#include <algorithm>
#include <cstdio>

namespace zefo::host::organizer {

namespace {

// Any tag not set here stays 0, which is kind_none.
constexpr std::array<int32_t, 256> make_kind_table() {
  std::array<int32_t, 256> table{};
  table[tag::type_code] = kind_type_code;
  table[tag::alarm] = kind_alarm;
  table[tag::text] = kind_text;
  table[tag::note] = kind_text;
  table[tag::label] = kind_text;
  table[tag::place] = kind_place;
  table[tag::start] = kind_datetime;
  table[tag::end] = kind_datetime;
  table[tag::changed] = kind_datetime;
  return table;
}

// The organizer's own map, changed only by TagKindOverride.
std::array<int32_t, 256> kind_table = make_kind_table();

// The three base-41 digits of an entry number.
struct Digits {
  int high, middle, low;
};
Digits digits(int number) {
  // Example: 4999 gives 2, 1637 / 41 = 39 and 4999 % 41 = 38, so the path ends "02\39\38".
  return {number / 1681, (number % 1681) / 41, number % 41};
}

std::string two_digits(int value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

}  // namespace

int32_t tag_kind(int32_t tag) {
  // Tags outside 0 to 255 get kind_none instead of indexing past the table.
  if (tag < 0 || tag > 255) return kind_none;
  return kind_table[static_cast<std::size_t>(tag)];
}

TagKindOverride::TagKindOverride(uint8_t tag, int32_t kind)
    : tag_(tag), previous_(kind_table[tag]) {
  kind_table[tag] = kind;
}

TagKindOverride::~TagKindOverride() {
  kind_table[tag_] = previous_;
}

bool entry_in_use(std::span<const uint8_t> index, int number) {
  // A span too short for the bit counts as not in use. Example: number 9 is bit 0x40 of byte 7.
  if (number < 0 || number >= entry_count || bit_byte(number) >= index.size()) return false;
  return (index[bit_byte(number)] & bit_mask(number)) != 0;
}

void set_entry_in_use(std::span<uint8_t> index, int number, bool in_use) {
  if (number < 0 || number >= entry_count || bit_byte(number) >= index.size()) return;
  if (in_use) {
    index[bit_byte(number)] |= bit_mask(number);
  } else {
    index[bit_byte(number)] &= static_cast<uint8_t>(~bit_mask(number));
  }
}

std::array<uint8_t, index_size> empty_index() {
  std::array<uint8_t, index_size> index{};
  std::copy(index_magic.begin(), index_magic.end(), index.begin());
  // The version is stored little endian in bytes 4 and 5, after the four magic bytes.
  index[4] = static_cast<uint8_t>(index_version & 0xFF);
  index[5] = static_cast<uint8_t>(index_version >> 8);
  return index;
}

bool has_index_header(std::span<const uint8_t> index) {
  if (index.size() < index_header_size) return false;
  const auto fresh = empty_index();
  // Compares only the 6 header bytes, magic and version, never the bitmap.
  return std::equal(index.begin(), index.begin() + index_header_size, fresh.begin());
}

std::string phone_data_path(int number) {
  const Digits d = digits(number);
  return "0:\\System\\apo\\app\\data\\" + two_digits(d.high) + "\\" + two_digits(d.middle) + "\\" +
         two_digits(d.low);
}

std::filesystem::path index_file(const std::filesystem::path& phone_dir) {
  return phone_dir / "0" / "System" / "apo" / "app" / "main";
}

std::filesystem::path data_file(const std::filesystem::path& phone_dir, int number) {
  const Digits d = digits(number);
  return phone_dir / "0" / "System" / "apo" / "app" / "data" / two_digits(d.high) /
         two_digits(d.middle) / two_digits(d.low);
}

}  // namespace zefo::host::organizer
