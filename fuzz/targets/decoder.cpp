// An organizer data file, as the applet finds it on the phone:
//   1. through the decoder service alone (the bytes after the 8-byte header,
//      at most 40 items), checked item by item against the pure reading of the
//      same bytes, with every item's data touched so that the sanitizers see
//      any pointer past what the decoder allocated;
//   2. as entry 1 of a store whose entries 0 and 2 are sound, through a full
//      store load: the two sound entries must still show, and the load must
//      leave the applet and the firmware holding what they held before.
#include "host/organizer/decoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "firmware/runtime.h"
#include "fuzz/support/harness.h"
#include "host/organizer/codec.h"
#include "host/runtime/wide_string.h"
#include "store/load_app.h"

namespace {

namespace org = zefo::host::organizer;
using zefo::fuzz::check;

constexpr int32_t kMaxItems = 40;

org::Appointment sound(int day, const char* text) {
  org::Appointment a;
  a.start = {2026, 3, day, 9, 30, 0};
  a.end = {2026, 3, day, 10, 30, 0};
  a.text = text;
  return a;
}

zefo::fuzz::Harness& harness() {
  static zefo::fuzz::Harness h(zefo::host::Family::nsg, {2026, 3, 3, 8, 0, 0});
  static const bool ready = [] {
    h.store().put_items(0, org::appointment_items(sound(4, "sound entry zero")));
    h.store().put_items(1, org::appointment_items(sound(5, "replaced by the input")));
    h.store().put_items(2, org::appointment_items(sound(6, "sound entry two")));
    zefo::LoadApp();
    h.settle();
    return true;
  }();
  (void)ready;
  return h;
}

// Reads every byte the decoded entry claims, and compares it with the pure
// reading of the same bytes.
void compare_with_pure_reading(const DecodedEntry& entry, std::span<const uint8_t> encoded) {
  const auto pure = org::decode_items(encoded, kMaxItems);
  const int32_t count = entry.items != nullptr ? entry.count : 0;
  check(count == static_cast<int32_t>(pure.items.size()),
        "the decoder gave " + std::to_string(count) + " items, the pure reading " +
            std::to_string(pure.items.size()));
  for (int32_t j = 0; j < count; ++j) {
    const EntryItem& item = entry.items[j];
    const org::Item& expected = pure.items[static_cast<std::size_t>(j)];
    check(item.tag == expected.tag && item.skip == expected.skip,
          "item " + std::to_string(j) + " differs");
    check(item.data != nullptr, "item " + std::to_string(j) + " has no data");
    const int32_t kind = org::tag_kind(item.tag);
    if (kind == org::kind_text || kind == org::kind_place) {
      const auto text = zefo::host::wide_view(static_cast<const WString*>(item.data));
      check(std::optional<std::u16string>(std::u16string(text)) == org::item_text(expected),
            "text item " + std::to_string(j) + " differs");
    } else {
      const auto* bytes = static_cast<const uint8_t*>(item.data);
      check(item.length == expected.data.size(),
            "item " + std::to_string(j) + " has another length");
      for (uint32_t b = 0; b < item.length; ++b)
        check(bytes[b] == expected.data[b], "item " + std::to_string(j) + " has other bytes");
      check(bytes[item.length] == 0, "item " + std::to_string(j) + " is not zero-terminated");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& h = harness();
  if (size >= org::data_header_size) {
    const std::span<const uint8_t> encoded(data + org::data_header_size,
                                           size - org::data_header_size);
    DecodedEntry entry{};
    org::decode_entry(h.phone().memory, &entry, encoded.data(),
                      static_cast<int32_t>(encoded.size()), kMaxItems);
    compare_with_pure_reading(entry, encoded);
    org::release_entry(&entry, fw_release_routine());
    h.check_balance("decoding alone");
  }

  h.write(h.store().data_path(1).lexically_relative(h.dir()), std::span(data, size));
  zefo::LoadApp();
  h.check_balance("a store load");
  const auto texts = h.slot_texts();
  for (const char* wanted : {"sound entry zero", "sound entry two"})
    check(std::find(texts.begin(), texts.end(), wanted) != texts.end(),
          std::string("a damaged entry hid \"") + wanted + "\"");
  return 0;
}
