/*
 * Reads, checks, shows and edits a settings block: a flat run of items, each a 44-byte
 * little-endian header (type, 32-byte NUL-padded text, min, max) followed by a value whose size
 * depends on the type. parse walks the bytes once and records each item with its nesting depth,
 * collecting problems as it goes; it stops only when the next item cannot be located. The other
 * functions take the resulting Block together with the same bytes, because items keep offsets into
 * them. find resolves a user's name by item text or by firmware name, and set_value writes in
 * place at the item's value offset. Level items with min 1 open a menu and those with min 0 close
 * one.
 */
#include "tools/settings/settings_block.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "tools/common/errors.h"
#include "tools/common/text.h"

namespace zefo::tool::settings {

namespace {

// Little-endian whatever the host's byte order: the bytes 01 00 00 00 give 1.
uint32_t u32_at(std::span<const uint8_t> bytes, std::size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}
int32_t i32_at(std::span<const uint8_t> bytes, std::size_t at) {
  return static_cast<int32_t>(u32_at(bytes, at));
}
void put_u32(std::span<uint8_t> bytes, std::size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Offsets in upper-case hex with at least three digits: 44 prints as 0x02C.
std::string hex(std::size_t offset) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%03zX", offset);
  return text;
}

// A 32-byte text; `terminated` tells whether a NUL ends it inside the field.
std::string fixed_text(std::span<const uint8_t> bytes, std::size_t at, bool& terminated) {
  const auto* begin = reinterpret_cast<const char*>(bytes.data() + at);
  const auto* nul = static_cast<const char*>(std::memchr(begin, 0, text_size));
  terminated = nul != nullptr;
  return std::string(begin, nul != nullptr ? nul : begin + text_size);
}

// A choice list stores the chosen index (4 bytes) and then max texts of 32 bytes each: max 3 gives
// 100 bytes. A negative max counts as 0. Levels carry no value.
std::size_t value_size(uint32_t type, int32_t max) {
  switch (type) {
    case item_uint:
    case item_color:
    case item_checkbox: return 4;
    case item_coord: return 8;
    case item_level: return 0;
    case item_cbox: return 4 + text_size * static_cast<std::size_t>(std::max(max, 0));
    default: return 0;
  }
}

// Any other type ends parsing, because its size, and with it the next item's offset, cannot be
// known.
bool known_type(uint32_t type) {
  return type == item_uint || type == item_cbox || type == item_coord || type == item_color ||
         type == item_level || type == item_checkbox;
}

// Maps an item's text in the file to its firmware name. y_name is set only for a position, whose
// single item holds both coordinates.
struct Known {
  const char* text;
  const char* name;
  const char* y_name;  // the second setting of a position
};
constexpr std::array<Known, 22> known_settings{{
    {"Show Zefo", "ENA_START_DMN", nullptr},
    {"APPs on MS", "MAX_APP_SHOWED", nullptr},
    {"Show Future App", "ENA_SHOW_RMT_APP", nullptr},
    {"Show Current App", "ENA_SHOW_CUR_APP", nullptr},
    {"Reload Period min", "RCNFQ_PERIOD", nullptr},
    {"Text position", "TXT_X", "TXT_Y"},
    {"Show In", "CFG_SHOW_IN", nullptr},
    {"Scrolling", "ENA_SCROLL_TEXT", nullptr},
    {"Drawing lines", "DRW_LINES", nullptr},
    {"Apps sorting", "ENA_BOTTOM_ALLIGN", nullptr},
    {"Max Day Before", "MAX_DAY_BEFORE", nullptr},
    {"Show App type", "ENA_SHOW_APP_TYPE", nullptr},
    {"Font", "TXT_FONT", nullptr},
    {"Text align", "ALIGN_TEXT", nullptr},
    {"Space btwn Date & APP", "TXT_DATE_SPC", nullptr},
    {"App Attr", "TXT_ATTR", nullptr},
    {"Date attr", "TXT_DATE_ATTR", nullptr},
    {"Current Color", "TXT_COLOR_CURRENT", nullptr},
    {"Today Color", "TXT_COLOR_TODAY", nullptr},
    {"Tommorow Color", "TXT_COLOR_TOMMOROW", nullptr},
    {"Remote Color", "TXT_COLOR_FUTURE", nullptr},
    {"Line Color", "TXT_COLOR_LINE", nullptr},
}};

// Records problems and never throws, so an item with a bad value still appears in the Block.
void check_value(std::span<const uint8_t> bytes, const Item& item, std::vector<Problem>& problems) {
  const std::string where = " of \"" + item.text + "\"";
  const std::size_t at = item.value_offset;
  switch (item.type) {
    case item_uint: {
      // Read unsigned and widened to 64 bits, so that 0xFFFFFFFF compares as 4294967295 against
      // min and max, not as -1.
      const int64_t value = u32_at(bytes, at);
      if (value < item.min || value > item.max)
        problems.push_back({at, "value " + std::to_string(value) + where + " is outside " +
                                    std::to_string(item.min) + ".." + std::to_string(item.max)});
      break;
    }
    case item_checkbox: {
      // max counts the states; below 1 no value can be valid, so the max field itself, 40 bytes
      // into the header, is reported.
      if (item.max < 1) {
        problems.push_back({item.offset + 40, "checkbox \"" + item.text + "\" has " +
                                                  std::to_string(item.max) + " states"});
        break;
      }
      const uint32_t value = u32_at(bytes, at);
      // States are numbered from 0: max 2 allows 0 and 1.
      if (value >= static_cast<uint32_t>(item.max))
        problems.push_back({at, "value " + std::to_string(value) + where + " is not one of 0.." +
                                    std::to_string(item.max - 1)});
      break;
    }
    case item_cbox: {
      const uint32_t value = u32_at(bytes, at);
      if (value >= static_cast<uint32_t>(std::max(item.max, 0)))
        problems.push_back({at, "choice " + std::to_string(value) + where + " is not below " +
                                    std::to_string(item.max)});
      break;
    }
    case item_color:
      // The fourth byte of a colour is its alpha in percent.
      if (bytes[at + 3] > 100)
        problems.push_back({at + 3, "alpha " + std::to_string(bytes[at + 3]) + where +
                                        " is above 100 (percent)"});
      break;
    case item_level:
      // The min field marks a level's role, so any value other than 1 or 0 leaves the nesting
      // unclear.
      if (item.min != 0 && item.min != 1)
        problems.push_back({item.offset + 36, "level marker min " + std::to_string(item.min) +
                                                  " is neither 1 (open) nor 0 (close)"});
      break;
    default: break;
  }
}

}  // namespace

std::string describe(const Problem& problem) { return "offset " + hex(problem.offset) + ": " + problem.text; }

Block parse(std::span<const uint8_t> bytes) {
  Block block;
  auto& problems = block.problems;
  // A wrong length is reported, but the bytes present are still parsed; the offset is clamped to
  // the length.
  if (bytes.size() != block_size)
    problems.push_back({std::min(bytes.size(), block_size),
                        "the file is " + std::to_string(bytes.size()) + " bytes, a settings block is " +
                            std::to_string(block_size)});
  std::size_t at = 0;
  int depth = 0;
  // Offsets of the levels still open, kept so that each unclosed one can be named at the end.
  std::vector<std::size_t> open_levels;
  while (at < bytes.size()) {
    // Because at < size here, the subtraction cannot wrap, and no header is read past the end.
    if (bytes.size() - at < header_size) {
      problems.push_back({at, "an item header of 44 bytes does not fit in the " +
                                  std::to_string(bytes.size() - at) + " bytes left"});
      break;
    }
    Item item;
    item.offset = at;
    item.type = u32_at(bytes, at);
    bool terminated = false;
    item.text = fixed_text(bytes, at + 4, terminated);
    item.min = i32_at(bytes, at + 36);
    item.max = i32_at(bytes, at + 40);
    item.value_offset = at + header_size;
    if (!known_type(item.type)) {
      problems.push_back({at, "unknown item type " + std::to_string(item.type) +
                                  "; the items after it cannot be found"});
      break;
    }
    if (!terminated) problems.push_back({at + 4, "the item's text has no NUL within 32 bytes"});
    // Limits choices to 1..64 before value_size uses the count, so a choice list needs at most 44
    // + 4 + 64 * 32 = 2096 bytes.
    if (item.type == item_cbox && (item.max < 1 || item.max > 64)) {
      problems.push_back({at + 40, "choice list \"" + item.text + "\" declares " +
                                       std::to_string(item.max) + " choices"});
      break;
    }
    item.size = header_size + value_size(item.type, item.max);
    // The whole item must fit before its choices or value are read.
    if (bytes.size() - at < item.size) {
      problems.push_back({at, "item \"" + item.text + "\" needs " + std::to_string(item.size) +
                                  " bytes, only " + std::to_string(bytes.size() - at) + " are left"});
      break;
    }
    if (item.type == item_cbox) {
      for (int i = 0; i < item.max; ++i) {
        const std::size_t choice_at = item.value_offset + 4 + text_size * static_cast<std::size_t>(i);
        item.choices.push_back(fixed_text(bytes, choice_at, terminated));
        if (!terminated) problems.push_back({choice_at, "choice text has no NUL within 32 bytes"});
      }
    }
    // A closing level sits at the same depth as its opening one. Opening at depth 0 gives the
    // items inside depth 1, and the close returns to 0. An unmatched close keeps depth at 0.
    if (item.type == item_level && item.min == 0) {
      if (open_levels.empty())
        problems.push_back({at, "a level closes where no level is open"});
      else
        open_levels.pop_back();
      depth = std::max(depth - 1, 0);
      item.depth = depth;
    } else {
      item.depth = depth;
      if (item.type == item_level && item.min == 1) {
        open_levels.push_back(at);
        ++depth;
      }
    }
    check_value(bytes, item, problems);
    block.items.push_back(std::move(item));
    // The item has just been moved into the vector, so its size is read back from there.
    at += block.items.back().size;
  }
  for (const std::size_t open : open_levels) {
    bool terminated = false;
    // The level's text is read again from the bytes, because only its offset was kept.
    problems.push_back({open, "level \"" + fixed_text(bytes, open + 4, terminated) + "\" is never closed"});
  }
  return block;
}

std::string format_value(std::span<const uint8_t> bytes, const Item& item) {
  const std::size_t at = item.value_offset;
  switch (item.type) {
    case item_uint: return std::to_string(u32_at(bytes, at));
    case item_checkbox: {
      const uint32_t value = u32_at(bytes, at);
      // Values above 1 still count as on and show their number, for example "on (2)".
      return value == 0 ? "off" : value == 1 ? "on" : "on (" + std::to_string(value) + ")";
    }
    case item_cbox: {
      const uint32_t value = u32_at(bytes, at);
      // An index beyond the list shows as "#5 (no such choice)" rather than failing.
      if (value < item.choices.size()) return item.choices[value];
      return std::string("#").append(std::to_string(value)).append(" (no such choice)");
    }
    case item_coord: return std::to_string(i32_at(bytes, at)) + "," + std::to_string(i32_at(bytes, at + 4));
    case item_color:
      return std::to_string(bytes[at]) + "," + std::to_string(bytes[at + 1]) + "," +
             std::to_string(bytes[at + 2]) + "," + std::to_string(bytes[at + 3]);
    default: return "";
  }
}

// For "Text position", part 0 gives "TXT_X", part 1 "TXT_Y", and part -1 "TXT_X,TXT_Y". Part 1 of
// a setting without a second name gives "". Unknown texts give "".
std::string setting_name(std::string_view item_text, int part) {
  for (const Known& known : known_settings)
    if (item_text == known.text) {
      if (part == 1) return known.y_name != nullptr ? known.y_name : "";
      if (part == -1 && known.y_name != nullptr) return std::string(known.name) + "," + known.y_name;
      return known.name;
    }
  return "";
}

// Item texts are matched first, case-insensitively and skipping levels. Then firmware names give a
// part: -1 for the whole value, 0 for x, 1 for y, and -2 for no match.
Found find(const Block& block, std::string_view name) {
  const std::string wanted = std::string(trim(name));
  for (const Item& item : block.items)
    if (item.type != item_level && iequals(item.text, wanted)) return {&item, -1};
  for (const Known& known : known_settings) {
    // "TXT_X,TXT_Y", as `show` names a position, is the whole value.
    const bool both =
        known.y_name != nullptr && iequals(wanted, std::string(known.name) + "," + known.y_name);
    const int part = both                          ? -1
                     : iequals(wanted, known.name) ? (known.y_name != nullptr ? 0 : -1)
                     : (known.y_name != nullptr && iequals(wanted, known.y_name)) ? 1
                                                                                   : -2;
    if (part == -2) continue;
    for (const Item& item : block.items)
      if (item.type != item_level && item.text == known.text) return {&item, part};
    // The name is known but the file lacks its item, so this is a Failure about the file, not a
    // ValueError about the input.
    throw Failure("setting " + std::string(known.name) + " has no item \"" + known.text +
                  "\" in this file");
  }
  // Reached only when nothing matched, so a menu's name gets its own message.
  for (const Item& item : block.items)
    if (item.type == item_level && iequals(item.text, wanted))
      throw ValueError(
          "\"" + item.text +
          "\" is a menu, not a setting; its settings are listed under it by `zefo config show`");
  throw ValueError("no setting is called \"" + wanted + "\" (see `zefo config show`)");
}

namespace {

std::optional<int64_t> parse_int(std::string_view text) {
  text = trim(text);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole trimmed text must be the number; text that is empty, partly numeric or beyond int64
  // gives nullopt.
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Empty text gives one empty part, and "1,,2" gives three with an empty middle; the parts are not
// trimmed here.
std::vector<std::string_view> split_commas(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return parts;
}

// Coordinates are stored as int32, so a larger int64 is refused rather than cut.
int32_t int32_value(std::string_view text, const std::string& what) {
  const auto value = parse_int(text);
  if (!value || *value < INT32_MIN || *value > INT32_MAX)
    throw ValueError(what + ": \"" + std::string(text) + "\" is not a whole number");
  return static_cast<int32_t>(*value);
}

void set_colour(std::span<uint8_t> bytes, const Item& item, std::string_view value) {
  const std::string what = "\"" + item.text + "\"";
  // Alpha starts as the stored byte, so #rrggbb or r,g,b keeps the existing alpha.
  std::array<int64_t, 4> rgba{0, 0, 0, bytes[item.value_offset + 3]};
  value = trim(value);
  if (!value.empty() && value.front() == '#') {
    const std::string_view digits = value.substr(1);
    if (digits.size() != 6 && digits.size() != 8)
      throw ValueError(what + ": \"" + std::string(value) + "\" is not a colour #rrggbb");
    // Two hex digits per byte; eight digits also set alpha, so "#ff800032" gives 255,128,0,50.
    for (std::size_t i = 0; i < digits.size() / 2; ++i) {
      unsigned byte = 0;
      const auto [end, error] = std::from_chars(digits.data() + 2 * i, digits.data() + 2 * i + 2, byte, 16);
      if (error != std::errc{} || end != digits.data() + 2 * i + 2)
        throw ValueError(what + ": \"" + std::string(value) + "\" is not a colour #rrggbb");
      rgba[i] = byte;
    }
  } else {
    const auto parts = split_commas(value);
    if (parts.size() != 3 && parts.size() != 4)
      throw ValueError(what + ": \"" + std::string(value) + "\" is not a colour r,g,b[,a] or #rrggbb");
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const auto number = parse_int(parts[i]);
      if (!number) throw ValueError(what + ": \"" + std::string(parts[i]) + "\" is not a number");
      rgba[i] = *number;
    }
  }
  // Every component is checked before any byte is written, so a rejected value leaves the colour
  // unchanged.
  for (int i = 0; i < 3; ++i)
    if (rgba[i] < 0 || rgba[i] > 255)
      throw ValueError(what + ": \"" + std::string(value) + "\": colour component " + std::to_string(rgba[i]) +
                    " is outside 0..255");
  if (rgba[3] < 0 || rgba[3] > 100)
    throw ValueError(what + ": \"" + std::string(value) + "\": alpha " + std::to_string(rgba[3]) +
                  " is outside 0..100 (percent)");
  for (int i = 0; i < 4; ++i) bytes[item.value_offset + i] = static_cast<uint8_t>(rgba[i]);
}

}  // namespace

void set_value(std::span<uint8_t> bytes, const Found& found, std::string_view value) {
  const Item& item = *found.item;
  const std::string what = "\"" + item.text + "\"";
  const std::size_t at = item.value_offset;
  value = trim(value);
  switch (item.type) {
    case item_uint: {
      // The bounds are compared in int64, so a negative input is refused before the unsigned
      // store.
      const auto number = parse_int(value);
      if (!number || *number < item.min || *number > item.max)
        throw ValueError(what + ": \"" + std::string(value) + "\" is not a number in " +
                      std::to_string(item.min) + ".." + std::to_string(item.max));
      put_u32(bytes, at, static_cast<uint32_t>(*number));
      return;
    }
    case item_checkbox: {
      const std::string v = lower(value);
      uint32_t state;
      if (v == "on" || v == "1" || v == "yes" || v == "true") state = 1;
      else if (v == "off" || v == "0" || v == "no" || v == "false") state = 0;
      else throw ValueError(what + ": \"" + std::string(value) + "\" is not on or off (1 or 0)");
      put_u32(bytes, at, state);
      return;
    }
    case item_cbox: {
      // A choice text is tried before an index, so a choice whose text is "1" wins over index 1.
      for (std::size_t i = 0; i < item.choices.size(); ++i)
        if (iequals(item.choices[i], value)) {
          put_u32(bytes, at, static_cast<uint32_t>(i));
          return;
        }
      const auto index = parse_int(value);
      if (index && *index >= 0 && *index < static_cast<int64_t>(item.choices.size())) {
        put_u32(bytes, at, static_cast<uint32_t>(*index));
        return;
      }
      std::string allowed;
      for (std::size_t i = 0; i < item.choices.size(); ++i)
        allowed += (i ? ", " : "") + std::to_string(i) + " \"" + item.choices[i] + "\"";
      throw ValueError(what + ": \"" + std::string(value) + "\" is none of the choices " + allowed);
    }
    case item_coord: {
      // A part from find writes only x (offset 0) or y (offset 4); the whole position takes "x,y".
      if (found.part >= 0) {
        put_u32(bytes, at + 4 * static_cast<std::size_t>(found.part),
                static_cast<uint32_t>(int32_value(value, what)));
        return;
      }
      const auto parts = split_commas(value);
      if (parts.size() != 2) throw ValueError(what + ": \"" + std::string(value) + "\" is not a position x,y");
      const int32_t x = int32_value(parts[0], what);
      const int32_t y = int32_value(parts[1], what);
      put_u32(bytes, at, static_cast<uint32_t>(x));
      put_u32(bytes, at + 4, static_cast<uint32_t>(y));
      return;
    }
    case item_color: set_colour(bytes, item, value); return;
    // Level items, which find never returns as settings.
    default: throw ValueError(what + " is a menu, not a setting");
  }
}

void for_each_setting(const Block& block,
                      const std::function<void(const Item&, const std::vector<std::string>&)>& visit) {
  // A stack of open menu texts: each setting is visited with the menus above it, and a close with
  // nothing open is ignored.
  std::vector<std::string> menu;
  for (const auto& item : block.items) {
    if (item.type == item_level) {
      if (item.min == 1)
        menu.push_back(item.text);
      else if (!menu.empty())
        menu.pop_back();
      continue;
    }
    visit(item, menu);
  }
}

// The texts come from the file: escaped, so that a file cannot drive the
// terminal.
std::string show(std::span<const uint8_t> bytes, const Block& block) {
  std::string out;
  for (const Item& item : block.items) {
    const std::string indent(static_cast<std::size_t>(item.depth) * 2, ' ');
    if (item.type == item_level) {
      if (item.min == 1) out += indent + printable(item.text) + "\n";
      continue;
    }
    std::string label = indent + printable(item.text);
    // Labels are padded to 30 columns and values to 16; longer ones push the rest of the row
    // along.
    if (label.size() < 30) label.resize(30, ' ');
    std::string value = printable(format_value(bytes, item));
    if (value.size() < 16) value.resize(16, ' ');
    std::string hint;
    switch (item.type) {
      case item_uint: hint = std::to_string(item.min) + ".." + std::to_string(item.max); break;
      case item_checkbox: hint = "on/off"; break;
      case item_coord: hint = "x,y"; break;
      case item_color: hint = "r,g,b,alpha"; break;
      case item_cbox:
        for (std::size_t i = 0; i < item.choices.size(); ++i)
          hint += (i ? " | " : "") + printable(item.choices[i]);
        break;
      default: break;
    }
    const std::string name = setting_name(item.text);
    // The firmware name, when the text is known, so the user can type either form.
    if (!name.empty()) hint += "  [" + name + "]";
    out += label + " " + value + " " + hint + "\n";
  }
  return out;
}

}  // namespace zefo::tool::settings
