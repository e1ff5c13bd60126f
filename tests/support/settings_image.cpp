/*
 * Builds a settings file image of the applet's defaults from a table of items, each written as a
 * type word, a name, a minimum and maximum, value words and optional 32-byte choice texts, at
 * fixed distances from the item's offset. All bytes not written stay zero, which also ends every
 * name and choice text. set and get then change and read single little-endian words by offset, and
 * write puts the file under a phone folder.
 */
#include "tests/support/settings_image.h"

#include <cstring>

#include "tests/support/temp_phone.h"

namespace zefo::test {

namespace {

struct Item {
  uint32_t offset;
  uint32_t type;
  const char* name;
  int32_t min;
  int32_t max;
  std::vector<uint32_t> words;        // the value part's 32-bit words
  std::vector<const char*> choices;   // choice texts after the index
};

// Built once on first use and shared by every image.
const std::vector<Item>& layout() {
  static const std::vector<Item> items = {
      {0x000, 11, "Show Zefo", 0, 2, {0}, {}},
      {0x030, 1, "APPs on MS", 0, 5, {3}, {}},
      {0x060, 11, "Show Future App", 0, 2, {0}, {}},
      {0x090, 11, "Show Current App", 0, 2, {0}, {}},
      {0x0C0, 1, "Reload Period min", 0, 99, {10}, {}},
      {0x0F0, 9, "Display conf", 1, 0, {}, {}},
      {0x11C, 7, "Text position", 0, 0, {0, 124}, {}},
      {0x150, 5, "Show In", 0, 3, {1}, {"Lock", "Unlock", "Both"}},
      {0x1E0, 11, "Scrolling", 0, 2, {0}, {}},
      {0x210, 9, "Apps conf", 1, 0, {}, {}},
      {0x23C, 5, "Drawing lines", 0, 2, {1}, {"To DOWN", "To UP"}},
      {0x2AC, 5, "Apps sorting", 0, 2, {0}, {"Earliers UP", "Earliers DOWN"}},
      {0x31C, 1, "Max Day Before", 0, 127, {0}, {}},
      {0x34C, 11, "Show App type", 0, 2, {0}, {}},
      {0x37C, 9, "", 0, 0, {}, {}},
      {0x3A8, 9, "Text conf", 1, 0, {}, {}},
      {0x3D4, 1, "Font", 0, 16, {11}, {}},
      {0x404, 5, "Text align", 0, 3, {0}, {"Left", "Centered", "Right"}},
      {0x494, 1, "Space btwn Date & APP", 0, 24, {2}, {}},
      {0x4C4, 1, "App Attr", 0, 128, {32}, {}},
      {0x4F4, 1, "Date attr", 0, 128, {36}, {}},
      {0x524, 9, "", 0, 0, {}, {}},
      {0x550, 9, "Color conf", 1, 0, {}, {}},
      // Colours as red, green, blue, alpha: the word is little-endian.
      {0x57C, 8, "Current Color", 0, 0, {0x64FFFF00u}, {}},
      {0x5AC, 8, "Today Color", 0, 0, {0x6400FFFFu}, {}},
      {0x5DC, 8, "Tommorow Color", 0, 0, {0x6400FF00u}, {}},
      {0x60C, 8, "Remote Color", 0, 0, {0x6400FF00u}, {}},
      {0x63C, 8, "Line Color", 0, 0, {0x6400FFFFu}, {}},
      {0x66C, 9, "", 0, 0, {}, {}},
      {0x698, 9, "", 0, 0, {}, {}},
  };
  return items;
}

void put(std::vector<std::byte>& bytes, uint32_t offset, uint32_t value) {
  // Least significant byte first; at() throws std::out_of_range for a word reaching past the
  // block.
  for (int i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<std::byte>(value >> (8 * i));
}

void put_text(std::vector<std::byte>& bytes, uint32_t offset, const char* text) {
  // Copies the characters without their terminator; the zeroed buffer supplies it.
  std::memcpy(bytes.data() + offset, text, std::strlen(text));
}

}  // namespace

SettingsImage::SettingsImage() : bytes_(settings_size) {
  for (const Item& item : layout()) {
    put(bytes_, item.offset, item.type);
    put_text(bytes_, item.offset + 4, item.name);
    // For Show In at 0x150: type at 0x150, name from 0x154, min at 0x174, max at 0x178, the value
    // at 0x17C (setting::CFG_SHOW_IN), and its three choices at 0x180, 0x1A0 and 0x1C0.
    put(bytes_, item.offset + 36, static_cast<uint32_t>(item.min));
    put(bytes_, item.offset + 40, static_cast<uint32_t>(item.max));
    uint32_t at = item.offset + 44;
    for (uint32_t word : item.words) {
      put(bytes_, at, word);
      at += 4;
    }
    for (const char* choice : item.choices) {
      put_text(bytes_, at, choice);
      at += 32;
    }
  }
}

// Returns the image so several sets can chain before write.
SettingsImage& SettingsImage::set(uint32_t offset, uint32_t value) {
  put(bytes_, offset, value);
  return *this;
}

uint32_t SettingsImage::get(uint32_t offset) const {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= std::to_integer<uint32_t>(bytes_.at(offset + i)) << (8 * i);
  return value;
}

std::filesystem::path settings_file(const std::filesystem::path& phone_dir, int drive) {
  return phone_dir / std::to_string(drive) / "ZBin" / "etc" / "Zefo.bcfg";
}

std::string settings_phone_path(int drive) {
  // The same file as settings_file, named the phone's way: drive 4 gives 4:\ZBin\etc\Zefo.bcfg.
  return std::to_string(drive) + ":\\ZBin\\etc\\Zefo.bcfg";
}

void SettingsImage::write(const std::filesystem::path& phone_dir, int drive) const {
  // write_file creates any missing folders on the way and replaces an existing file.
  write_file(settings_file(phone_dir, drive), bytes_);
}

}  // namespace zefo::test
