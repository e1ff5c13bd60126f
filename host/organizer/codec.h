// The organizer's encoded entry: what follows the 8-byte header of a data
// file.
//
//   +0  item count, 16-bit little endian
//   +2  items, one after the other:
//         +0 tag   +1 skip flag (1 = readers pass the item over)
//         +2 data size in bytes, 16-bit little endian   +4 data
//
// What the data holds is decided by the item's kind, which its tag decides
// (format.h). Nothing follows the last item; bytes after it are never read.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/date_time.h"
#include "host/organizer/format.h"

namespace zefo::host::organizer {

// One item as stored.
struct Item {
  uint8_t tag = 0;
  uint8_t skip = 0;
  std::vector<uint8_t> data;
  bool operator==(const Item&) const = default;
};

// Items of each kind; the builders throw std::invalid_argument for a value the
// layout cannot hold (a year before 1792, a text over 32767 units).
Item text_item(uint8_t tag, std::string_view utf8, uint8_t skip = 0);
Item text_item16(uint8_t tag, std::u16string_view text, uint8_t skip = 0);
Item datetime_item(uint8_t tag, const base::DateTime& moment, uint8_t skip = 0);
Item type_code_item(uint8_t code, uint8_t skip = 0);
Item alarm_item(uint16_t minutes_before, uint8_t skip = 0);
Item raw_item(uint8_t tag, std::vector<uint8_t> data, uint8_t skip = 0);

// Which calendar event an imported entry holds: the event's UID and the
// instance, named by its original start ("20260416" for an all-day series,
// "20260416T080000Z" otherwise). Stored in an item of tag::identity:
//   +0 version 1   +1 UID (UTF-8)   then a zero byte   then the instance (ASCII)
struct EntryIdentity {
  std::string uid;
  std::string instance;
  auto operator<=>(const EntryIdentity&) const = default;
};
// Throws std::invalid_argument for a UID or instance holding a zero byte, or
// too long for an item.
Item identity_item(const EntryIdentity& identity, uint8_t skip = 0);

// Readings of an item's data by its kind; nothing when the data cannot be one.
std::optional<std::u16string> item_text(const Item& item);
std::optional<base::DateTime> item_datetime(const Item& item);
std::optional<uint8_t> item_type_code(const Item& item);
std::optional<uint16_t> item_alarm(const Item& item);
std::optional<EntryIdentity> item_identity(const Item& item);

// The encoded entry for these items, in this order. Throws std::length_error
// when an item's data or the item count does not fit the layout.
std::vector<uint8_t> encode_entry(std::span<const Item> items);
// A whole data file: the 8-byte header (magic, version, payload size) and the
// payload.
std::vector<uint8_t> data_file_bytes(std::span<const uint8_t> payload);

// Where an encoded entry stops making sense.
enum class Fault : uint8_t {
  none,
  no_count,         // fewer than 2 bytes
  item_header_cut,  // an item header runs past the end
  item_data_cut,    // an item's data runs past the end
  odd_text,         // a text of an odd number of bytes
  short_datetime,   // a date-time of fewer than 10 bytes
  short_alarm,      // an alarm of fewer than 2 bytes
};
const char* describe(Fault fault);

// An item as it lies in the encoded bytes.
struct ItemView {
  uint8_t tag;
  uint8_t skip;
  int32_t kind;
  uint16_t size;
  const uint8_t* data;
};

// Walks an encoded entry item by item, never looking past `length` bytes. A
// pure function of the bytes, shared by the decoder service, the store's read
// back and the fuzz target.
class ItemScanner {
 public:
  ItemScanner(const uint8_t* bytes, std::size_t length) : bytes_(bytes), length_(length) {
    if (bytes_ == nullptr || length_ < entry_header_size) {
      fault_ = Fault::no_count;
      return;
    }
    declared_ = static_cast<uint16_t>(bytes_[0] | (bytes_[1] << 8));
    position_ = entry_header_size;
  }

  uint16_t declared() const { return declared_; }
  Fault fault() const { return fault_; }

  // The next item; false after the last declared item or at a fault.
  bool next(ItemView& item) {
    if (fault_ != Fault::none || seen_ == declared_) return false;
    if (length_ - position_ < item_header_size) return stop(Fault::item_header_cut);
    const uint8_t* header = bytes_ + position_;
    const auto size = static_cast<uint16_t>(header[2] | (header[3] << 8));
    if (length_ - position_ - item_header_size < size) return stop(Fault::item_data_cut);
    const int32_t kind = tag_kind(header[0]);
    if ((kind == kind_text || kind == kind_place) && (size & 1) != 0) return stop(Fault::odd_text);
    if (kind == kind_datetime && size < min_datetime_size) return stop(Fault::short_datetime);
    if (kind == kind_alarm && size < 2) return stop(Fault::short_alarm);
    item = ItemView{header[0], header[1], kind, size, header + item_header_size};
    position_ += item_header_size + size;
    ++seen_;
    return true;
  }

 private:
  bool stop(Fault fault) {
    fault_ = fault;
    return false;
  }
  const uint8_t* bytes_;
  std::size_t length_;
  std::size_t position_ = 0;
  uint16_t declared_ = 0;
  uint16_t seen_ = 0;
  Fault fault_ = Fault::none;
};

// The items of an encoded entry up to the first fault, at most `max_items`.
struct DecodedItems {
  std::vector<Item> items;
  Fault fault = Fault::none;
};
DecodedItems decode_items(std::span<const uint8_t> encoded,
                          std::size_t max_items = static_cast<std::size_t>(-1));

}  // namespace zefo::host::organizer
