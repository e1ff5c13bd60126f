// Firmware services 0x16D, 0x16E and 0x16F over the current phone: decoded
// entries are firmware blocks on the phone's heap.
#include <algorithm>
#include <string>

#include "firmware/runtime.h"
#include "host/organizer/decoder.h"
#include "host/organizer/format.h"
#include "host/phone/phone.h"
#include "host/runtime/bounds.h"
#include "host/runtime/gate.h"

namespace {

// The bytes the decoder reads of a data file the applet hands over: the
// file's 8-byte header right before `data`, then at most the payload the
// file size leaves. All of them must lie in one thing of the applet's.
bool file_data_ok(zefo::host::Phone& phone, const void* data, int32_t file_size) {
  namespace organizer = zefo::host::organizer;
  const auto header = static_cast<int64_t>(organizer::data_header_size);
  const int64_t payload =
      std::clamp<int64_t>(int64_t{file_size} - header, 0, organizer::max_payload_size);
  if (data == nullptr || payload == 0) return true;
  const auto start = reinterpret_cast<uintptr_t>(data) - organizer::data_header_size;
  return zefo::host::range_ok(phone, 0x16D, "entry_decode", "entry data (with its file header)",
                              reinterpret_cast<const void*>(start),
                              static_cast<std::size_t>(header + payload));
}

}  // namespace

extern "C" {

int32_t fw_entry_decode(DecodedEntry* entry, const void* data, int32_t length, int32_t max_items) {
  auto* gated = zefo::host::service_gate(0x16D, "entry_decode");
  if (gated == nullptr) return 0;
  auto& phone = *gated;
  if (phone.recorder.active())
    phone.recorder.record(
        zefo::host::Recorded{phone.now_ticks(),
                             0x16D,
                             "entry_decode",
                             {{"length", int64_t{length}}, {"max_items", int64_t{max_items}}}});
  if (!zefo::host::record_ok(phone, 0x16D, "entry_decode", "entry record", entry,
                             sizeof(DecodedEntry), zefo::host::Access::write) ||
      !file_data_ok(phone, data, length))
    return 0;
  // A record still holding the items of an earlier decode would lose them.
  if (entry != nullptr && entry->decoder_word == zefo::host::organizer::decoded_marker &&
      entry->items != nullptr && phone.memory.owns(entry->items)) {
    phone.fault(0x16D, "entry_decode", "entry=" + zefo::host::address_text(entry),
                "entry decoded again before its items were handed back (0x16E)");
  }
  phone.memory.set_stamp(phone.now_ticks(), 0x16D);
  return zefo::host::organizer::decode_file_entry(phone.memory, entry, data, length, max_items);
}

void fw_entry_release(DecodedEntry* entry, ReleaseRoutine release) {
  auto* gated = zefo::host::service_gate(0x16E, "entry_release");
  if (gated == nullptr) return;
  auto& phone = *gated;
  if (!zefo::host::record_ok(phone, 0x16E, "entry_release", "entry record", entry, sizeof(DecodedEntry)))
    return;
  // The routine is the firmware's own or the applet's code: the phone calls
  // it, so anything else is refused as it is handed over.
  const auto* routine = reinterpret_cast<const void*>(release);
  if (!zefo::host::is_firmware_release_routine(routine) &&
      !zefo::host::callback_ok(phone, 0x16E, "entry_release", "release routine", routine))
    return;
  if (entry == nullptr || release == nullptr ||
      entry->decoder_word != zefo::host::organizer::decoded_marker)
    return;
  if (entry->items != nullptr) {
    phone.call_pointer("release_routine", reinterpret_cast<const void*>(release), entry->items);
    // Applet code ran: the record may have gone or moved since, and the
    // firmware then must not write into what lies there now.
    if (!zefo::host::record_ok(phone, 0x16E, "entry_release", "entry record", entry,
                               sizeof(DecodedEntry)))
      return;
  }
  *entry = DecodedEntry{};
}

int32_t fw_entry_tag_kind(int32_t tag) {
  // A table look-up that needs no phone: tools ask it with none in use.
  if (zefo::host::Phone::current_or_null() != nullptr &&
      zefo::host::service_gate(0x16F, "entry_tag_kind") == nullptr)
    return 0;
  return zefo::host::organizer::tag_kind(tag);
}

}  // extern "C"
