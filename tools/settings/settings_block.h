// The settings editor's view of a settings file: it walks the item headers
// in the bytes themselves, as a phone's editor would, so it shows and edits
// whatever items the file describes.
//
//   item header, 44 bytes           value part, by type
//   +0  type (u32)                  1 UINT      u32
//   +4  text (32 bytes, NUL pad)    5 CBOX      u32 index, then max x 32-byte texts
//   +36 min  (i32)                  7 COORD     i32 x, i32 y
//   +40 max  (i32)                  8 COLOR     r, g, b, alpha (percent)
//                                   9 LEVEL     none (min 1 opens, 0 closes)
//                                   11 CHECKBOX u32 (0 off, else on)
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/common/errors.h"

namespace zefo::tool::settings {

// A name or value the caller gave that the file has no place for (no such
// setting, a menu, a value out of range): the command line's fault when it
// came from there.
class ValueError : public Failure {
 public:
  using Failure::Failure;
};

inline constexpr std::size_t block_size = 1732;
inline constexpr std::size_t header_size = 44;
inline constexpr std::size_t text_size = 32;

enum ItemType : uint32_t {
  item_uint = 1,
  item_cbox = 5,
  item_coord = 7,
  item_color = 8,
  item_level = 9,
  item_checkbox = 11,
};

struct Item {
  std::size_t offset = 0;        // of the header
  uint32_t type = 0;
  std::string text;
  int32_t min = 0;
  int32_t max = 0;
  std::size_t value_offset = 0;  // first byte after the header
  std::size_t size = 0;          // header and value part
  int depth = 0;                 // menu nesting, 0 at the top
  std::vector<std::string> choices;
};

struct Problem {
  std::size_t offset = 0;
  std::string text;
};
// "offset 0x17C: ..."
std::string describe(const Problem& problem);

struct Block {
  std::vector<Item> items;
  std::vector<Problem> problems;  // empty for a sound block
};

// Walks the bytes item by item. Never reads past the end; stops at an item
// whose type it does not know (its size is unknown) and notes every other
// problem: a text without its NUL, a choice count that does not fit, levels
// that do not balance, values out of range, a size other than 1732.
Block parse(std::span<const uint8_t> bytes);

// The item's value as the editor shows it: "on"/"off", a number, a choice's
// text, "x,y", "r,g,b,a". Levels have none.
std::string format_value(std::span<const uint8_t> bytes, const Item& item);

// A setting found by name: the item's text or the setting's own name
// (ENA_START_DMN, TXT_X...), in any case. `part` is -1 for the whole value,
// 0 or 1 for the x or y of a position.
struct Found {
  const Item* item = nullptr;
  int part = -1;
};
// Throws Failure naming the name when no item answers to it.
Found find(const Block& block, std::string_view name);
// The setting's own name for an item text, "" when it has none.
std::string setting_name(std::string_view item_text, int part = -1);

// Writes a value into the bytes after checking it against the item's range
// or choices. Throws Failure naming the value and what is allowed.
void set_value(std::span<uint8_t> bytes, const Found& found, std::string_view value);

// Calls `visit` for every setting (menus left out) in menu order, with the
// texts of the menus it sits in, outermost first.
void for_each_setting(const Block& block,
                      const std::function<void(const Item&, const std::vector<std::string>&)>& visit);

// The whole menu tree, one item a line, indented by level.
std::string show(std::span<const uint8_t> bytes, const Block& block);

}  // namespace zefo::tool::settings
