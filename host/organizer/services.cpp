// Firmware services 0x16D, 0x16E and 0x16F over the current phone: decoded
// entries are firmware blocks on the phone's heap.
#include "firmware/runtime.h"
#include "host/organizer/decoder.h"
#include "host/organizer/format.h"
#include "host/phone/phone.h"

extern "C" {

int32_t fw_entry_decode(DecodedEntry* entry, const void* data, int32_t length, int32_t max_items) {
  auto& phone = zefo::host::Phone::current();
  if (phone.recorder.active())
    phone.recorder.record(
        zefo::host::Recorded{phone.now_ticks(),
                             0x16D,
                             "entry_decode",
                             {{"length", int64_t{length}}, {"max_items", int64_t{max_items}}}});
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
  // The routine may be the applet's own code: the phone calls it.
  if (entry == nullptr || release == nullptr ||
      entry->decoder_word != zefo::host::organizer::decoded_marker)
    return;
  if (entry->items != nullptr)
    zefo::host::Phone::current().call_pointer(
        "release_routine", reinterpret_cast<const void*>(release), entry->items);
  *entry = DecodedEntry{};
}

int32_t fw_entry_tag_kind(int32_t tag) {
  return zefo::host::organizer::tag_kind(tag);
}

}  // extern "C"
