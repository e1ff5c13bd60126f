/*
 * Builds in memory the starting corpus for each fuzz target, chosen by name in seeds(). The
 * corpora are organizer entry files made through the host codec, index files snapshotted from a
 * store in a temporary folder, settings images, iCalendar texts, scenario scripts, and hand-laid
 * byte inputs for the differential and firmware targets. Each builder returns named byte vectors
 * and keeps nothing between calls; make_seeds writes them to disk. The differential and firmware
 * layouts are parsed by their own targets, so a change in either must be mirrored here.
 */
#include "fuzz/seeds/seeds.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "host/organizer/codec.h"
#include "host/organizer/store.h"
#include "tests/support/settings_image.h"
#include "tests/support/temp_phone.h"

namespace zefo::fuzz {

namespace {

namespace org = host::organizer;
namespace setting = test::setting;

std::vector<uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// Reads the whole file in binary mode, byte for byte, with no newline translation.
std::vector<uint8_t> file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The end lies minutes * 60 seconds after the start, counted in seconds: 60 minutes from 9:30 is
// 3600 seconds later.
org::Appointment appointment(base::DateTime start, int minutes, std::string text) {
  org::Appointment a;
  a.start = start;
  a.end = base::from_seconds(base::to_seconds(start) + minutes * 60);
  a.text = std::move(text);
  return a;
}

std::vector<uint8_t> data_file(std::span<const org::Item> items) {
  return org::data_file_bytes(org::encode_entry(items));
}

std::vector<Seed> decoder_seeds() {
  std::vector<Seed> out;
  // Each seed is a whole data file, ranging from an ordinary appointment through unusual item
  // mixes to an entry with no items.
  auto plain = appointment({2026, 3, 5, 9, 30, 0}, 60, "Dentist");
  out.push_back({"appointment", data_file(org::appointment_items(plain))});

  // Adds a place, an alarm and a type code on top of the plain fields.
  auto full = appointment({2026, 3, 3, 10, 0, 0}, 90, "Planning with place, alarm and a long text");
  full.place = "Room 4";
  full.alarm_minutes = 15;
  full.type_code = org::type::call;
  out.push_back({"full_appointment", data_file(org::appointment_items(full))});

  // Clears the optional type code and turns the label off, so neither is set.
  auto untyped = appointment({2027, 1, 1, 0, 0, 0}, 1, "No type, no label");
  untyped.type_code.reset();
  untyped.label = false;
  out.push_back({"untyped", data_file(org::appointment_items(untyped))});

  // One item of each tag in use, plus a two-byte text with characters outside Latin-1 and a raw
  // item with tag 200 that the other builders never make.
  out.push_back({"every_kind", data_file(std::vector<org::Item>{
                                   org::type_code_item(org::type::birthday),
                                   org::text_item(org::tag::label, "Birthday"),
                                   org::text_item16(org::tag::text, u"\u017dluťoučký kůň \u263a"),
                                   org::text_item(org::tag::note, "a note"),
                                   org::text_item(org::tag::place, "somewhere"),
                                   org::datetime_item(org::tag::start, {2026, 3, 4, 0, 0, 0}),
                                   org::datetime_item(org::tag::end, {2026, 3, 5, 0, 0, 0}),
                                   org::datetime_item(org::tag::changed, {2026, 2, 1, 12, 0, 0}),
                                   org::alarm_item(60),
                                   org::raw_item(200, {1, 2, 3, 4, 5}),
                               })});
  // Items with a trailing 1 are the skip-flagged ones. The 8:00 start and the "skipped" text each
  // have an unflagged twin of the same tag; the flagged type code has none.
  out.push_back({"skip_flags", data_file(std::vector<org::Item>{
                                   org::datetime_item(org::tag::start, {2026, 3, 6, 8, 0, 0}, 1),
                                   org::datetime_item(org::tag::start, {2026, 3, 6, 9, 0, 0}),
                                   org::text_item(org::tag::text, "skipped", 1),
                                   org::text_item(org::tag::text, "kept"),
                                   org::type_code_item(3, 1),
                               })});
  // Type code 3 is given as a bare number rather than through org::type, followed by an ordinary
  // text and start.
  out.push_back(
      {"foreign_type_code", data_file(std::vector<org::Item>{
                                org::type_code_item(3), org::text_item(org::tag::text, "abandoned"),
                                org::datetime_item(org::tag::start, {2026, 3, 6, 9, 0, 0})})});

  // 45 text items and one start make 46 items, more than the 40 in the seed's name.
  std::vector<org::Item> many;
  for (int i = 0; i < 45; ++i)
    many.push_back(org::text_item(org::tag::text, "item " + std::to_string(i)));
  many.push_back(org::datetime_item(org::tag::start, {2026, 3, 7, 9, 0, 0}));
  out.push_back({"more_than_40_items", data_file(many)});
  // An entry of zero items.
  out.push_back({"no_items", data_file(std::vector<org::Item>{})});
  return out;
}

// One store, in a fresh temporary folder with sync off, grows through these seeds. Each snapshot
// holds every put before it, so "edges" also contains all the sound entries.
std::vector<Seed> index_seeds() {
  std::vector<Seed> out;
  test::TempDir dir;
  org::OrganizerStore store(dir.path(), {.sync = false});
  store.create();
  out.push_back({"empty_store", file_bytes(store.index_path())});
  const auto item = org::appointment_items(appointment({2026, 3, 5, 9, 0, 0}, 30, "x"));
  // k runs 0, 3, 6 and so on, staying below sound_entries.
  for (int k = 0; k < sound_entries; k += 3) store.put_items(sound_entry_number(k), item);
  out.push_back({"every_third_sound_entry", file_bytes(store.index_path())});
  for (int k = 0; k < sound_entries; ++k) store.put_items(sound_entry_number(k), item);
  const auto all = file_bytes(store.index_path());
  out.push_back({"every_sound_entry", all});
  // Prefixes of the full index, cut at 194 and at 630 bytes.
  out.push_back({"cut_to_194", {all.begin(), all.begin() + 194}});
  out.push_back({"cut_to_630", {all.begin(), all.begin() + 630}});
  for (const int number : {0, 7, 8, 1503, 1504, 4999}) store.put_items(number, item);
  out.push_back({"edges", file_bytes(store.index_path())});
  return out;
}

// The seed lambda lays out the image's bytes and appends one keypad byte only when size asks for
// more than the image holds. It then pads with zeros or cuts to exactly size bytes, so "short" is
// exactly 100 bytes long.
std::vector<Seed> settings_seeds() {
  auto seed = [](std::string name, const test::SettingsImage& image,
                 std::size_t size = test::settings_size, uint8_t keypad = 0) {
    Seed s{std::move(name), {}};
    for (const std::byte b : image.bytes()) s.bytes.push_back(static_cast<uint8_t>(b));
    if (size > s.bytes.size()) s.bytes.push_back(keypad);
    s.bytes.resize(size);
    return s;
  };
  using test::SettingsImage;
  // Turns painting on with five lines. shown is const, so each variant below starts from a fresh
  // SettingsImage made from it.
  const auto shown = SettingsImage().set(setting::ENA_START_DMN, 1).set(setting::MAX_APP_SHOWED, 5);
  std::vector<Seed> out;
  out.push_back(seed("defaults", SettingsImage()));
  out.push_back(seed("shown", shown));
  // CFG_SHOW_IN 2 falls to the default case of shows_with_keypad, so the lines show whatever the
  // keypad state.
  out.push_back(seed("everything_on", SettingsImage(shown)
                                          .set(setting::ENA_SHOW_RMT_APP, 1)
                                          .set(setting::ENA_SHOW_CUR_APP, 1)
                                          .set(setting::ENA_SCROLL_TEXT, 1)
                                          .set(setting::MAX_DAY_BEFORE, 7)
                                          .set(setting::ENA_SHOW_APP_TYPE, 1)
                                          .set(setting::CFG_SHOW_IN, 2)));
  // DRW_LINES 0 makes the rows grow down from TXT_Y, and bottom alignment makes row_slot add the
  // skip. ALIGN_TEXT 2 takes block_left's right-hand case, with TXT_X acting as the right margin.
  out.push_back(seed("bottom_up_right", SettingsImage(shown)
                                            .set(setting::DRW_LINES, 0)
                                            .set(setting::ENA_BOTTOM_ALLIGN, 1)
                                            .set(setting::ALIGN_TEXT, 2)
                                            .set(setting::TXT_X, 10)
                                            .set(setting::TXT_Y, 40)));
  // ALIGN_TEXT 1 takes the centred case of block_left; the wider gap also shrinks the room the
  // scrolling text is measured against.
  out.push_back(seed("centred_big_font", SettingsImage(shown)
                                             .set(setting::ALIGN_TEXT, 1)
                                             .set(setting::TXT_FONT, 16)
                                             .set(setting::TXT_DATE_SPC, 24)
                                             .set(setting::ENA_SCROLL_TEXT, 1)));
  // CFG_SHOW_IN 0 shows the lines only with the keypad locked. The size one past settings_size
  // leaves room for the keypad byte 1 after the image.
  out.push_back(seed("locked_keypad", SettingsImage(shown).set(setting::CFG_SHOW_IN, 0),
                     test::settings_size + 1, 1));
  out.push_back(seed("short", shown, 100));
  return out;
}

// A small iCalendar writer: one VCALENDAR of the given events.
std::string calendar(std::initializer_list<std::string_view> events,
                     std::string_view timezone = {}) {
  // Lines end in CRLF, and the optional VTIMEZONE block goes before the events. Each event text is
  // passed without its BEGIN and END lines.
  std::string out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//zefo fuzz seeds//EN\r\n";
  out += timezone;
  for (const auto& event : events) {
    out += "BEGIN:VEVENT\r\n";
    out += event;
    out += "END:VEVENT\r\n";
  }
  return out + "END:VCALENDAR\r\n";
}

// The Berlin zone carries both standard and daylight rules, so the zoned times in the events below
// depend on which rule applies on their date.
std::vector<Seed> ical_seeds() {
  const std::string_view berlin =
      "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\n"
      "BEGIN:STANDARD\r\nDTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
      "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\nEND:STANDARD\r\n"
      "BEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
      "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nTZNAME:CEST\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
  std::vector<Seed> out;
  // UTC times with an explicit end.
  out.push_back({"utc_event",
                 bytes_of(calendar({"UID:a@zefo\r\nSUMMARY:Standup\r\n"
                                    "DTSTART:20260305T090000Z\r\nDTEND:20260305T091500Z\r\n"}))});
  // Floating local times with a DURATION instead of an end.
  out.push_back({"floating_duration",
                 bytes_of(calendar({"UID:b@zefo\r\nSUMMARY:Lunch\r\nCATEGORIES:Meeting\r\n"
                                    "DTSTART:20260306T120000\r\nDURATION:PT1H30M\r\n"}))});
  // A date-only start with no end.
  out.push_back(
      {"all_day", bytes_of(calendar({"UID:c@zefo\r\nSUMMARY:Holiday\r\nCATEGORIES:HOLIDAY\r\n"
                                     "DTSTART;VALUE=DATE:20260310\r\n"}))});
  // Two events share one UID. The first is a weekly series of six from 2 March, with 16 March
  // removed by EXDATE; the second overrides the 9 March occurrence, moved to 14:00.
  out.push_back(
      {"zone_with_rules", bytes_of(calendar({"UID:d@zefo\r\nSUMMARY:Weekly\r\n"
                                             "DTSTART;TZID=Europe/Berlin:20260302T100000\r\n"
                                             "DTEND;TZID=Europe/Berlin:20260302T110000\r\n"
                                             "RRULE:FREQ=WEEKLY;COUNT=6\r\n"
                                             "EXDATE;TZID=Europe/Berlin:20260316T100000\r\n",
                                             "UID:d@zefo\r\nSUMMARY:Weekly, moved\r\n"
                                             "RECURRENCE-ID;TZID=Europe/Berlin:20260309T100000\r\n"
                                             "DTSTART;TZID=Europe/Berlin:20260309T140000\r\n"
                                             "DTEND;TZID=Europe/Berlin:20260309T150000\r\n"},
                                            berlin))});
  // A daily rule ending on 20 March, an extra RDATE after that end, and two categories.
  out.push_back(
      {"daily_until_with_rdate",
       bytes_of(calendar({"UID:e@zefo\r\nSUMMARY:Pills\r\nCATEGORIES:Reminder,Call\r\n"
                          "DTSTART:20260301T080000Z\r\nRRULE:FREQ=DAILY;UNTIL=20260320T080000Z\r\n"
                          "RDATE:20260325T080000Z\r\n"}))});
  // An event without DTSTART, then a bare VEVENT with no VCALENDAR around it.
  out.push_back({"no_start", bytes_of(calendar({"UID:f@zefo\r\nSUMMARY:Nothing\r\n"}))});
  out.push_back({"no_calendar", bytes_of("BEGIN:VEVENT\r\nEND:VEVENT\r\n")});
  return out;
}

// Script seeds: every command once, durations in each unit with a trailing comment, an unknown
// command after a valid one, and an unclosed quote.
std::vector<Seed> scenario_seeds() {
  std::vector<Seed> out;
  out.push_back({"every_command",
                 bytes_of("# every command once\n"
                          "now \"2026-03-05 09:00\"\n"
                          "add \"2026-03-05 10:00\" \"2026-03-05 11:00\" \"Team meeting\" meeting\n"
                          "advance 1m30s\n"
                          "redraw\n"
                          "message 0xDEAF \"4:\\ZBin\\etc\\Zefo.bcfg\"\n"
                          "lock\n"
                          "unlock\n"
                          "push menu\n"
                          "pop\n"
                          "set ENA_SCROLL_TEXT 1\n"
                          "remove 0\n"
                          "png out.png 2\n"
                          "gif out.gif 10s 1\n"
                          "lines\n"
                          "close\n"
                          "start\n")});
  out.push_back(
      {"durations", bytes_of("advance 300t\nadvance 2h\nadvance 1d\nadvance 45s # comment\n")});
  out.push_back({"wrong_line", bytes_of("redraw\nfly away\n")});
  out.push_back({"open_quote", bytes_of("add \"2026-03-05 10:00\n")});
  return out;
}

// Inputs of the differential target, in its own layout (fuzz/targets/
// differential.cpp): settings pairs, entries, index, clock, scenario.
std::vector<Seed> differential_seeds() {
  // Little-endian: u32(0xFFFFFFF0) gives the bytes F0 FF FF FF.
  const auto u32 = [](uint32_t v) {
    return std::vector<uint8_t>{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  };
  // Concatenates the parts in the order given.
  const auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  };
  std::vector<Seed> out;
  out.push_back({"defaults_on_an_empty_store", {}});
  // Scrolling and type words on; entries of each kind (appointments, free
  // items, raw bytes) over the whole index; then a scenario of a few steps.
  out.push_back(
      {"store_settings_and_scenario",
       join({{2, 8}, u32(1), {12}, u32(1),
             {5, 0, 0, 0, 2, 10, 30, 2, 11, 0, 0, 4, 0},
             {7, 0, 0, 3, 14, 0, 3, 15, 0, 2, 5, 0},
             {9, 0, 0, 2, 9, 0, 2, 10, 0, 0, 7, 0},
             {11, 0, 1, 3, 2, 0, 6, 2, 8, 0, 2, 1, 0, 0, 1, 0},
             {12, 0, 2, 10, 'Z', 'E', 'N', 'T', 1, 0, 2, 0, 0, 0},
             {0, 0, 2, 9, 6, 0, 1, 3, 1, 6, 4, 0, 50, 9, 6, 0, 12, 0, 60, 5, 0, 10}})});
  // Settings at odd values (a long horizon, a text position far off the
  // screen) and a cut index.
  out.push_back({"cut_index_and_extreme_settings",
                 join({{4, 14}, u32(2), {10}, u32(1), {11}, u32(999), {5}, u32(0xFFFFFFF0u),
                       {2, 0x10, 0x27, 0, 0, 2, 8, 0, 2, 9, 0, 0, 4, 1, 0x88, 0x13, 1, 2, 22, 0,
                        0, 0, 3, 0, 25, 1, 0},
                       {1, 0, 1, 12, 4, 0, 0, 8, 0, 3, 0}})});
  return out;
}

// Inputs of the firmware target, in its own layout (fuzz/targets/
// firmware.cpp): family and CPU, 64 bytes of text, calls, ticks to run.
std::vector<Seed> firmware_seeds() {
  // Positions of services in the firmware's table (firmware/services.h).
  enum : uint8_t { open = 0, read = 1, close = 3, alloc = 5, zero = 15, ws_append_char = 8,
                   // These positions follow the ZEFO_SERVICES order in firmware/services.h: open
                   // 0, read 1, close 3, alloc 5, ws_append_char 8, timer_start 9, zero 15,
                   // ws_create 21, ws_release 22. Reordering that table means updating them here.
                   timer_start = 9, ws_create = 21, ws_release = 22 };
  // Argument kinds: a small number, an earlier result plus an offset, a
  // place in the written text, nothing.
  const auto small = [](uint8_t value) { return std::vector<uint8_t>{1, value}; };
  // The offset is a signed byte stored as its two's-complement bit pattern, so -4 becomes 252.
  const auto result = [](uint8_t index, int8_t offset) {
    return std::vector<uint8_t>{2, index, static_cast<uint8_t>(offset)};
  };
  const auto text_at = [](uint8_t offset) { return std::vector<uint8_t>{4, offset}; };
  const std::vector<uint8_t> none{6};
  // Each call is the service position followed by exactly six argument encodings, padded with
  // none. For example, call(alloc, {small(16)}) gives 5, 1, 16, then 6 five times.
  const auto call = [&](uint8_t service, std::initializer_list<std::vector<uint8_t>> args) {
    std::vector<uint8_t> out{service};
    std::size_t count = 0;
    for (const auto& arg : args) {
      out.insert(out.end(), arg.begin(), arg.end());
      ++count;
    }
    for (; count < 6; ++count) out.insert(out.end(), none.begin(), none.end());
    return out;
  };
  // The call count is stored in a single byte.
  const auto input = [](uint8_t family, std::string_view text,
                        std::initializer_list<std::vector<uint8_t>> calls) {
    std::vector<uint8_t> out{family};
    std::vector<uint8_t> block(64, 0);
    std::copy(text.begin(), text.end(), block.begin());
    out.insert(out.end(), block.begin(), block.end());
    out.push_back(static_cast<uint8_t>(calls.size()));
    for (const auto& one : calls) out.insert(out.end(), one.begin(), one.end());
    out.push_back(200);  // ticks to run afterwards
    out.push_back(0);
    return out;
  };
  std::vector<Seed> out;
  // Zeroes 32 bytes starting at the 16-byte block that the first call returned.
  out.push_back({"zero_past_a_block",
                 input(0, "", {call(alloc, {small(16)}), call(zero, {result(0, 0), small(32)})})});
  // Releases the string, then appends a character through the same pointer.
  out.push_back({"wide_string_after_release",
                 input(1, "", {call(ws_create, {small(10)}), call(ws_release, {result(0, 0)}),
                               call(ws_append_char, {result(0, 0), small('A')})})});
  // Opens the path written in the text, reads 16 bytes into the text at offset 32, then closes the
  // handle.
  out.push_back({"settings_file_read_into_the_image",
                 input(0, "0:\\ZBin\\etc\\Zefo.bcfg",
                       {call(open, {text_at(0), small(0), small(0)}),
                        call(read, {result(0, 0), text_at(32), small(16)}),
                        call(close, {result(0, 0)})})});
  // The timer's storage is at text offset 40 and its callback address at text offset 0, with 5
  // ticks.
  out.push_back({"timer_into_the_text",
                 input(1, "", {call(timer_start, {text_at(40), small(5), text_at(0)})})});
  // The same calls on the host image (bit 1 of the first byte).
  const std::size_t arm_seeds = out.size();
  // arm_seeds is read before the loop, so the copies pushed here are not copied again. out[i] is
  // copied into host before push_back, which may reallocate out.
  for (std::size_t i = 0; i < arm_seeds; ++i) {
    Seed host = out[i];
    host.name = "host_" + host.name;
    host.bytes[0] |= 2;
    out.push_back(std::move(host));
  }
  return out;
}

}  // namespace

// Only exact names match; any other name throws invalid_argument, which make_seeds reports with
// exit code 1.
std::vector<Seed> seeds(std::string_view target) {
  if (target == "differential") return differential_seeds();
  if (target == "firmware") return firmware_seeds();
  if (target == "decoder") return decoder_seeds();
  if (target == "index") return index_seeds();
  if (target == "settings") return settings_seeds();
  if (target == "ical") return ical_seeds();
  if (target == "scenario") return scenario_seeds();
  throw std::invalid_argument("no fuzz target \"" + std::string(target) + "\"");
}

}  // namespace zefo::fuzz
