/*
 * Decodes an encoded entry into one firmware-owned memory block that the DecodedEntry points into,
 * and releases that block again. decode_entry makes two passes with ItemScanner over the same
 * bytes. The first pass counts the sound items and sizes four regions: item records, string
 * headers, text bodies and raw copies. The second fills those regions after a single allocation.
 * decode_file_entry narrows the length by the data file's own header before decoding, and
 * release_entry frees the block of an entry that decode_entry filled.
 */
#include "host/organizer/decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "host/organizer/codec.h"
#include "host/organizer/format.h"

namespace zefo::host::organizer {

namespace {

constexpr std::size_t round_up(std::size_t size, std::size_t alignment) {
  // round_up(20, 8) gives 24; round_up(24, 8) stays 24.
  return (size + alignment - 1) / alignment * alignment;
}

bool is_text(int32_t kind) {
  return kind == kind_text || kind == kind_place;
}

// Sizes of the block's four regions.
struct Plan {
  int32_t count = 0;
  std::size_t texts = 0;
  std::size_t text_units = 0;  // bodies, the length unit of each included
  std::size_t raw_bytes = 0;   // copies, the trailing zero of each included
};

void copy_units(uint16_t* target, const uint8_t* source, std::size_t units) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(target, source, units * 2);
  } else {
    for (std::size_t i = 0; i < units; ++i)
      target[i] = static_cast<uint16_t>(source[2 * i] | (source[2 * i + 1] << 8));
  }
}

}  // namespace

int32_t decode_entry(Memory& memory, DecodedEntry* entry, const void* data, int32_t length,
                     int32_t max_items) {
  if (entry == nullptr) return decode_no_record;
  // Zeroed first, so every early return leaves an empty record.
  std::memset(entry, 0, sizeof *entry);
  const auto* bytes = static_cast<const uint8_t*>(data);
  const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
  // Capped at INT16_MAX because the count is stored in an int16_t.
  const int32_t limit = std::clamp<int32_t>(max_items, 0, INT16_MAX);

  // First pass: how many items are sound, and how much room they take.
  Plan plan;
  ItemScanner scanner(bytes, size);
  ItemView view{};
  while (plan.count < limit && scanner.next(view)) {
    ++plan.count;
    if (is_text(view.kind)) {
      ++plan.texts;
      // Each text takes its units plus one leading unit for the length, so a 6-byte text adds 4
      // units.
      plan.text_units += view.size / 2 + 1;
    } else {
      // Each other item takes its bytes plus a trailing zero, so a 2-byte alarm adds 3.
      plan.raw_bytes += view.size + 1u;
    }
  }
  // A fault after some sound items still yields those items, with decode_malformed; stopping at
  // the limit is no fault.
  const int32_t status = scanner.fault() == Fault::none ? decode_ok : decode_malformed;
  if (plan.count == 0) return status;

  // The item records are padded so that the WString headers after them are aligned.
  const std::size_t items_size = round_up(plan.count * sizeof(EntryItem), alignof(WString));
  const std::size_t headers_size = plan.texts * sizeof(WString);
  const std::size_t bodies_size = plan.text_units * sizeof(uint16_t);
  const std::size_t block_size = items_size + headers_size + bodies_size + plan.raw_bytes;
  auto* block = static_cast<uint8_t*>(memory.allocate(block_size, Owner::firmware));
  if (block == nullptr) return decode_no_memory;

  // Second pass over the same, now known sound, items.
  auto* items = reinterpret_cast<EntryItem*>(block);
  auto* header = reinterpret_cast<WString*>(block + items_size);
  auto* body = reinterpret_cast<uint16_t*>(block + items_size + headers_size);
  uint8_t* raw = block + items_size + headers_size + bodies_size;
  ItemScanner again(bytes, size);
  for (int32_t i = 0; i < plan.count; ++i) {
    // This pass meets no fault: the bytes and the count are those the first pass found sound.
    again.next(view);
    EntryItem& item = items[i];
    item.decoder_word = static_cast<uint16_t>(view.kind);
    item.skip = view.skip;
    item.tag = view.tag;
    item.length = view.size;
    if (is_text(view.kind)) {
      const std::size_t units = view.size / 2;
      body[0] = static_cast<uint16_t>(units);
      copy_units(body + 1, view.data, units);
      *header = WString{body, WSTRING_MARKER1, WSTRING_MARKER2, 0, static_cast<uint32_t>(units)};
      item.data = header;
      ++header;
      body += units + 1;
    } else {
      if (view.size != 0) std::memcpy(raw, view.data, view.size);
      // The trailing zero is written even for empty data.
      raw[view.size] = 0;
      item.data = raw;
      raw += view.size + 1u;
    }
  }

  entry->decoder_word = decoded_marker;
  entry->count = static_cast<int16_t>(plan.count);
  entry->decoder_data[0] = static_cast<uint32_t>(block_size);
  entry->decoder_data[1] = static_cast<uint32_t>(plan.count);
  entry->items = items;
  return status;
}

int32_t decode_file_entry(Memory& memory, DecodedEntry* entry, const void* data, int32_t file_size,
                          int32_t max_items) {
  const auto header_size = static_cast<int32_t>(data_header_size);
  int32_t bound =
      std::clamp<int32_t>(file_size - header_size, 0, static_cast<int32_t>(max_payload_size));
  // Our own header sits right before the payload; one that is not ours
  // (a foreign file) gives no payload size.
  if (data != nullptr && bound > 0) {
    // The header is read from the bytes just before data. When its magic and version match, its
    // payload size bounds the length further: a bound of 100 with a declared payload of 40 gives
    // 40.
    const auto* header = static_cast<const uint8_t*>(data) - data_header_size;
    if (std::equal(data_magic.begin(), data_magic.end(), header) &&
        (header[4] | header[5] << 8) == data_version)
      bound = std::min<int32_t>(bound, header[6] | header[7] << 8);
  }
  return decode_entry(memory, entry, data, bound, max_items);
}

void release_entry(DecodedEntry* entry, ReleaseRoutine release) {
  // Only an entry carrying decoded_marker is released; zeroing it afterwards makes a second call
  // return here.
  if (entry == nullptr || release == nullptr || entry->decoder_word != decoded_marker) return;
  // items is the start of the block, so releasing it frees the whole decoding.
  if (entry->items != nullptr) release(entry->items);
  std::memset(entry, 0, sizeof *entry);
}

}  // namespace zefo::host::organizer
