// The organizer's store on the phone's drive 0 (docs/organizer-format.md has
// the drawings):
//
//   0:\System\apo\app\main                 index: 6-byte header + 625-byte bitmap
//   0:\System\apo\app\data\AA\BB\CC        one data file per entry in use
//
// An entry number i (0 to 4999) is written as three base-41 digits
// AA = i / 1681, BB = (i % 1681) / 41, CC = i % 41, each as two decimal digits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace zefo::host::organizer {

inline constexpr int entry_count = 5000;

// Index file.
inline constexpr std::size_t index_header_size = 6;
inline constexpr std::size_t bitmap_size = 625;                             // 5000 bits
inline constexpr std::size_t index_size = index_header_size + bitmap_size;  // 631
inline constexpr std::array<uint8_t, 4> index_magic = {'Z', 'O', 'R', 'G'};
inline constexpr uint16_t index_version = 1;

// Data file: 8-byte header, then the encoded entry (the payload).
inline constexpr std::size_t data_header_size = 8;
inline constexpr std::array<uint8_t, 4> data_magic = {'Z', 'E', 'N', 'T'};
inline constexpr uint16_t data_version = 1;
// The applet reads a data file whole into a 64 KiB buffer, so no data file the
// organizer writes is larger than that.
inline constexpr std::size_t max_data_file_size = 65536;
inline constexpr std::size_t max_payload_size = max_data_file_size - data_header_size;

// Encoded entry: a 2-byte item count, then items of a 4-byte header and data.
inline constexpr std::size_t entry_header_size = 2;
inline constexpr std::size_t item_header_size = 4;
inline constexpr std::size_t max_item_data_size = 0xFFFF;

// What an item's data is, decided by its tag alone (firmware service 0x16F).
enum Kind : int32_t {
  kind_none = 0,       // a tag this organizer does not know: raw bytes
  kind_type_code = 3,  // zero-terminated byte string, first byte = type code
  kind_alarm = 4,      // 2 bytes: minutes before the start
  kind_text = 5,       // UTF-16 text, decoded into a WString
  kind_datetime = 6,   // 12-byte date-time (layout below)
  kind_place = 7,      // UTF-16 text, decoded into a WString
};

namespace tag {
// kind_type_code
inline constexpr uint8_t type_code = 9;
// kind_alarm
inline constexpr uint8_t alarm = 13;
// kind_text: the appointment's text, a free note, the type's name
inline constexpr uint8_t text = 17;
inline constexpr uint8_t note = 18;
inline constexpr uint8_t label = 25;
// kind_place
inline constexpr uint8_t place = 19;
// kind_datetime: start, end, and when the entry was last changed
inline constexpr uint8_t start = 22;
inline constexpr uint8_t end = 26;
inline constexpr uint8_t changed = 30;
// kind_none: which calendar event an imported entry holds (codec.h); the
// applet and the decoder pass it over as bytes they do not interpret
inline constexpr uint8_t identity = 64;
}  // namespace tag

// Type codes the organizer gives its entries.
namespace type {
inline constexpr uint8_t reminder = 1;
inline constexpr uint8_t voice = 2;
inline constexpr uint8_t meeting = 4;
inline constexpr uint8_t holiday = 8;
inline constexpr uint8_t birthday = 16;
inline constexpr uint8_t call = 32;
}  // namespace type

int32_t tag_kind(int32_t tag);

// Control for tests: while it lives, `tag` has `kind` (for the decoder as
// well as for service 0x16F), so a test can make, say, a text item with a
// date-time's tag. Restores the previous kind when it goes.
class TagKindOverride {
 public:
  TagKindOverride(uint8_t tag, int32_t kind);
  ~TagKindOverride();
  TagKindOverride(const TagKindOverride&) = delete;
  TagKindOverride& operator=(const TagKindOverride&) = delete;

 private:
  uint8_t tag_;
  int32_t previous_;
};

// Date-time data, 12 bytes:
//   +0 year - 1792, 16-bit little endian (byte 0 alone is the year's low byte
//      for 1792..2047)   +2 second   +3 0   +4 month   +5 day   +6 0   +7 0
//   +8 hour   +9 minute   +10 0   +11 0
inline constexpr std::size_t datetime_size = 12;
inline constexpr std::size_t min_datetime_size = 10;  // readers look at bytes 0 to 9
inline constexpr int datetime_base_year = 1792;

// Bitmap: entry i is bit 0x80 >> (i % 8) of index byte 6 + i / 8.
constexpr std::size_t bit_byte(int number) {
  return index_header_size + static_cast<std::size_t>(number) / 8;
}
constexpr uint8_t bit_mask(int number) {
  return static_cast<uint8_t>(0x80u >> (number % 8));
}
bool entry_in_use(std::span<const uint8_t> index, int number);
void set_entry_in_use(std::span<uint8_t> index, int number, bool in_use);

// A fresh index: our header and an empty bitmap.
std::array<uint8_t, index_size> empty_index();
bool has_index_header(std::span<const uint8_t> index);

// Paths as the phone names them, and relative to the phone directory.
inline constexpr const char* phone_index_path = "0:\\System\\apo\\app\\main";
std::string phone_data_path(int number);
std::filesystem::path index_file(const std::filesystem::path& phone_dir);
std::filesystem::path data_file(const std::filesystem::path& phone_dir, int number);

}  // namespace zefo::host::organizer
