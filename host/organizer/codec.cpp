/*
 * Builds and reads the items of an organizer entry and frames them into the encoded entry and data
 * file laid out in codec.h. Each builder turns one kind of value into an Item's little-endian
 * bytes and throws when the value does not fit. Each item_ reader undoes one builder and returns
 * nothing when the data is too short or malformed. encode_entry and data_file_bytes check every
 * size before writing a byte, and decode_items walks encoded bytes with ItemScanner, copying each
 * sound item out.
 */
#include "host/organizer/codec.h"

#include <algorithm>
#include <stdexcept>

#include "base/utf.h"

namespace zefo::host::organizer {

namespace {

// Leading byte of an identity item; item_identity refuses any other value.
constexpr uint8_t identity_version = 1;

// Writes the low 16 bits, low byte first, so 0x1234 becomes 34 12; higher bits are dropped, so
// callers check the range first.
void put16(std::vector<uint8_t>& out, std::size_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

uint8_t byte_field(int value, const char* what) {
  if (value < 0 || value > 255)
    throw std::invalid_argument(std::string("date-time ") + what +
                                " out of range: " + std::to_string(value));
  return static_cast<uint8_t>(value);
}

}  // namespace

Item text_item(uint8_t tag, std::string_view utf8, uint8_t skip) {
  return text_item16(tag, base::utf8_to_utf16(utf8), skip);
}

Item text_item16(uint8_t tag, std::u16string_view text, uint8_t skip) {
  // Each UTF-16 unit takes two bytes, so the limit applies to twice the unit count; a surrogate
  // pair counts as two units.
  if (text.size() * 2 > max_item_data_size)
    throw std::invalid_argument("text of " + std::to_string(text.size()) +
                                " units is longer than an item holds (32767)");
  Item item{tag, skip, {}};
  item.data.reserve(text.size() * 2);
  // "Hi" becomes 48 00 69 00.
  for (char16_t unit : text) put16(item.data, unit);
  return item;
}

Item datetime_item(uint8_t tag, const base::DateTime& moment, uint8_t skip) {
  // The year is stored as a 16-bit offset from datetime_base_year; with a base of 1792, the year
  // 2026 gives 234, stored as EA 00.
  const int offset = moment.year - datetime_base_year;
  if (offset < 0 || offset > 0xFFFF)
    throw std::invalid_argument("year " + std::to_string(moment.year) + " outside 1792 to 67327");
  // The item is datetime_size bytes, zero-filled; bytes 3, 6 and 7 stay zero and item_datetime
  // does not read them.
  Item item{tag, skip, std::vector<uint8_t>(datetime_size, 0)};
  item.data[0] = static_cast<uint8_t>(offset & 0xFF);
  item.data[1] = static_cast<uint8_t>(offset >> 8);
  item.data[2] = byte_field(moment.second, "second");
  item.data[4] = byte_field(moment.month, "month");
  item.data[5] = byte_field(moment.day, "day");
  item.data[8] = byte_field(moment.hour, "hour");
  item.data[9] = byte_field(moment.minute, "minute");
  return item;
}

Item type_code_item(uint8_t code, uint8_t skip) {
  // A type code is stored as the code followed by a zero byte.
  return Item{tag::type_code, skip, {code, 0}};
}

Item alarm_item(uint16_t minutes_before, uint8_t skip) {
  Item item{tag::alarm, skip, {}};
  put16(item.data, minutes_before);
  return item;
}

Item raw_item(uint8_t tag, std::vector<uint8_t> data, uint8_t skip) {
  return Item{tag, skip, std::move(data)};
}

Item identity_item(const EntryIdentity& identity, uint8_t skip) {
  if (identity.uid.find('\0') != std::string::npos ||
      identity.instance.find('\0') != std::string::npos)
    throw std::invalid_argument("an entry identity cannot hold a zero byte");
  // The 2 counts the version byte and the zero separator.
  if (2 + identity.uid.size() + identity.instance.size() > max_item_data_size)
    throw std::invalid_argument("a UID of " + std::to_string(identity.uid.size()) +
                                " bytes is longer than an item holds");
  std::vector<uint8_t> data;
  data.reserve(2 + identity.uid.size() + identity.instance.size());
  data.push_back(identity_version);
  // A UID of "a" and an instance of "b" give 01 61 00 62.
  data.insert(data.end(), identity.uid.begin(), identity.uid.end());
  data.push_back(0);
  data.insert(data.end(), identity.instance.begin(), identity.instance.end());
  return Item{tag::identity, skip, std::move(data)};
}

std::optional<std::u16string> item_text(const Item& item) {
  // An odd byte count cannot be whole UTF-16 units, so it reads as no text.
  if (item.data.size() % 2 != 0) return std::nullopt;
  std::u16string text;
  text.reserve(item.data.size() / 2);
  for (std::size_t i = 0; i < item.data.size(); i += 2)
    text.push_back(static_cast<char16_t>(item.data[i] | (item.data[i + 1] << 8)));
  return text;
}

std::optional<base::DateTime> item_datetime(const Item& item) {
  if (item.data.size() < min_datetime_size) return std::nullopt;
  const auto& d = item.data;
  base::DateTime moment;
  moment.year = datetime_base_year + (d[0] | (d[1] << 8));
  moment.second = d[2];
  moment.month = d[4];
  moment.day = d[5];
  moment.hour = d[8];
  moment.minute = d[9];
  return moment;
}

std::optional<uint8_t> item_type_code(const Item& item) {
  if (item.data.empty()) return std::nullopt;
  return item.data[0];
}

std::optional<uint16_t> item_alarm(const Item& item) {
  if (item.data.size() < 2) return std::nullopt;
  return static_cast<uint16_t>(item.data[0] | (item.data[1] << 8));
}

std::optional<EntryIdentity> item_identity(const Item& item) {
  const auto& d = item.data;
  if (d.empty() || d[0] != identity_version) return std::nullopt;
  // The first zero after the version byte ends the UID. Because identity_item refuses a zero
  // inside it, this splits the data as it was written, and the instance is everything that
  // follows.
  const auto zero = std::find(d.begin() + 1, d.end(), uint8_t{0});
  if (zero == d.end()) return std::nullopt;
  return EntryIdentity{std::string(d.begin() + 1, zero), std::string(zero + 1, d.end())};
}

std::vector<uint8_t> encode_entry(std::span<const Item> items) {
  if (items.size() > 0xFFFF)
    throw std::length_error(std::to_string(items.size()) + " items; an entry holds 65535");
  // The size is summed first, so the output is reserved once and nothing is written until every
  // item has been checked.
  std::size_t size = entry_header_size;
  for (const Item& item : items) {
    if (item.data.size() > max_item_data_size)
      throw std::length_error("item data of " + std::to_string(item.data.size()) +
                              " bytes; an item holds 65535");
    size += item_header_size + item.data.size();
  }
  std::vector<uint8_t> out;
  out.reserve(size);
  put16(out, items.size());
  for (const Item& item : items) {
    out.push_back(item.tag);
    out.push_back(item.skip);
    put16(out, item.data.size());
    out.insert(out.end(), item.data.begin(), item.data.end());
  }
  return out;
}

std::vector<uint8_t> data_file_bytes(std::span<const uint8_t> payload) {
  if (payload.size() > 0xFFFF)
    throw std::length_error("encoded entry of " + std::to_string(payload.size()) +
                            " bytes; a data file holds 65535");
  // The header is the magic, then the 16-bit version and payload size, then the payload directly
  // after.
  std::vector<uint8_t> out(data_magic.begin(), data_magic.end());
  put16(out, data_version);
  put16(out, payload.size());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

const char* describe(Fault fault) {
  switch (fault) {
    case Fault::none:
      return "sound";
    case Fault::no_count:
      return "no item count";
    case Fault::item_header_cut:
      return "an item header runs past the end";
    case Fault::item_data_cut:
      return "an item's data runs past the end";
    case Fault::odd_text:
      return "a text of an odd number of bytes";
    case Fault::short_datetime:
      return "a date-time of fewer than 10 bytes";
    case Fault::short_alarm:
      return "an alarm of fewer than 2 bytes";
  }
  return "unknown fault";
}

DecodedItems decode_items(std::span<const uint8_t> encoded, std::size_t max_items) {
  DecodedItems result;
  ItemScanner scanner(encoded.data(), encoded.size());
  ItemView view{};
  // Scanning stops at max_items or at the first fault; stopping at max_items leaves the fault at
  // none even when later bytes are bad.
  while (result.items.size() < max_items && scanner.next(view))
    result.items.push_back(Item{view.tag, view.skip, {view.data, view.data + view.size}});
  result.fault = scanner.fault();
  return result;
}

}  // namespace zefo::host::organizer
