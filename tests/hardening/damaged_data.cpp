/*
 * Builds the hardening corpus from one sound encoding of entry "damaged" (6 March 2026, 9:00),
 * which it cuts, pads, patches at fixed header offsets or rebuilds from altered item lists. Each
 * case carries whether the applet should show the entry, or nullopt when either outcome is
 * accepted. The `at` helper gives every appointment a one-hour span and is shared with the tests.
 */
#include "tests/hardening/damaged_data.h"

#include <algorithm>
#include <span>
#include <utility>

#include "host/organizer/codec.h"
#include "host/organizer/format.h"

namespace zefo::test {

namespace org = host::organizer;
using base::DateTime;

// The end is the start with its hour field raised by one, with no carry into the day.
org::Appointment at(DateTime start, std::string text) {
  org::Appointment a;
  a.start = start;
  a.end = start;
  a.end.hour += 1;
  a.text = std::move(text);
  return a;
}

namespace {

std::vector<uint8_t> data_file(std::span<const org::Item> items) {
  // The items are encoded as one entry and then wrapped in a data file's bytes, the same path used
  // for every case here.
  return org::data_file_bytes(org::encode_entry(items));
}

}  // namespace

std::vector<DamagedData> damaged_data_files() {
  const auto sound = org::appointment_items(at({2026, 3, 6, 9, 0, 0}, "damaged"));
  const auto whole = data_file(sound);
  // appointment_items: type code, label, text, start, end.
  // Where item `items` starts in the whole file.
  const auto upto = [&](std::size_t items) {
    // The first `items` items are encoded alone, so the size gives the offset in `whole` where the
    // next item begins. For example, upto(2) is where the text starts, after the type code and
    // label, so upto(2) + 6 cuts inside the text.
    return data_file(std::span(sound.data(), items)).size();
  };
  std::vector<DamagedData> out;
  out.push_back({"empty", {}, false});
  for (std::size_t n = 1; n <= 7; ++n)
    out.push_back({"header cut", {whole.begin(), whole.begin() + static_cast<long>(n)}, false});
  // The cuts at 1 to 7 bytes and then at 8 bytes treat the first 8 bytes as the header.
  out.push_back({"header only", {whole.begin(), whole.begin() + 8}, false});
  out.push_back(
      {"cut in the text", {whole.begin(), whole.begin() + static_cast<long>(upto(2) + 6)}, false});
  out.push_back(
      {"cut in the end", {whole.begin(), whole.begin() + static_cast<long>(upto(4) + 7)}, true});

  auto padded = [&](std::size_t size) {
    auto bytes = whole;  // bytes after the last item are never read
    bytes.resize(size, 0xAB);
    return bytes;
  };
  // Exactly 65536 bytes still shows, and one byte more does not.
  out.push_back({"exactly 64 KiB", padded(65536), true});
  out.push_back({"over 64 KiB", padded(65537), false});
  out.push_back({"far over 64 KiB", padded(300000), false});

  // Forty-one filler items with tag 200. The entry shows when its items come before them and not
  // when they come after.
  std::vector<org::Item> filler(41, org::raw_item(200, {1, 2, 3}));
  auto late = filler;
  late.insert(late.end(), sound.begin(), sound.end());
  out.push_back({"sound items after 41 others", data_file(late), false});
  auto early = sound;
  early.insert(early.end(), filler.begin(), filler.end());
  out.push_back({"sound items before 41 others", data_file(early), true});

  auto with_count = [&](uint16_t count) {
    auto bytes = whole;
    // The item count is written little-endian at bytes 8 and 9. The sound file holds 5 items, so a
    // count below 5 hides the entry and a count above 5 still shows it.
    bytes[8] = static_cast<uint8_t>(count);
    bytes[9] = static_cast<uint8_t>(count >> 8);
    return bytes;
  };
  out.push_back({"count 0", with_count(0), false});
  out.push_back({"count 2 of 5", with_count(2), false});
  out.push_back({"count 6 of 5", with_count(6), true});
  out.push_back({"count 65535 of 5", with_count(0xFFFF), true});
  auto wrong_size = whole;
  wrong_size[6] = 0xFF;  // the header's payload size
  wrong_size[7] = 0xFF;
  out.push_back({"header size that lies", wrong_size, std::nullopt});

  // A start in 2027, so that every one lies ahead whatever its other bytes.
  const std::pair<const char*, DateTime> dates[] = {
      {"month 0", {2027, 0, 5, 9, 0, 0}},
      {"month 13", {2027, 13, 5, 9, 0, 0}},
      {"day 0", {2027, 1, 0, 9, 0, 0}},
      {"day 32", {2027, 1, 32, 9, 0, 0}},
      {"hour 25", {2027, 1, 5, 25, 0, 0}},
      {"minute 61", {2027, 1, 5, 9, 61, 0}},
      {"all bytes 255", {2027, 255, 255, 255, 255, 0}},
  };
  // Each date case holds only text, start and end, with the same odd date used for both start and
  // end.
  for (const auto& [name, start] : dates) {
    out.push_back({name,
                   data_file(std::vector<org::Item>{org::text_item(org::tag::text, "damaged"),
                                                    org::datetime_item(org::tag::start, start),
                                                    org::datetime_item(org::tag::end, start)}),
                   true});
  }
  // A start item of only six raw bytes.
  auto short_date = org::raw_item(org::tag::start, {234, 0, 0, 0, 3, 6});
  out.push_back(
      {"date-time of 6 bytes",
       data_file(std::vector<org::Item>{org::text_item(org::tag::text, "damaged"), short_date}),
       false});
  // Headers the organizer did not write: the applet does not look at them.
  auto foreign = whole;
  // The first 8 bytes are replaced, yet the entry still shows.
  std::copy_n("APO\x01\xFF\xFF\0\0", 8, foreign.begin());
  out.push_back({"foreign header", foreign, true});
  auto old_version = whole;
  old_version[4] = 7;
  out.push_back({"header of another version", old_version, true});
  // What the items say decides.
  out.push_back({"type code 3", data_file(std::vector<org::Item>{org::type_code_item(3), sound[2], sound[3], sound[4]}), false});
  out.push_back({"type code after the dates", data_file(std::vector<org::Item>{sound[2], sound[3], sound[4], org::type_code_item(0)}), false});
  // Dropping the start hides the entry, while dropping the end, on the next line, does not.
  out.push_back({"no start", data_file(std::vector<org::Item>{sound[0], sound[1], sound[2], sound[4]}), false});
  out.push_back({"no end", data_file(std::vector<org::Item>{sound[0], sound[1], sound[2], sound[3]}), true});
  out.push_back({"start skipped", data_file(std::vector<org::Item>{sound[0], sound[2], org::datetime_item(org::tag::start, {2026, 3, 6, 9, 0, 0}, 1), sound[4]}), false});
  out.push_back({"code of a reminder", data_file(std::vector<org::Item>{org::type_code_item(org::type::reminder), sound[1], sound[2], sound[3], sound[4]}), true});
  return out;
}

}  // namespace zefo::test
