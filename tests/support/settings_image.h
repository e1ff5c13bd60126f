// Settings files for tests, built from the block's published layout rather
// than from the applet's own definition, so that a mistake there shows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zefo::test {

// Where each setting's value lies in the 1732-byte block (and file).
namespace setting {
inline constexpr uint32_t ENA_START_DMN = 0x02C;
inline constexpr uint32_t MAX_APP_SHOWED = 0x05C;
inline constexpr uint32_t ENA_SHOW_RMT_APP = 0x08C;
inline constexpr uint32_t ENA_SHOW_CUR_APP = 0x0BC;
inline constexpr uint32_t RCNFQ_PERIOD = 0x0EC;
inline constexpr uint32_t TXT_X = 0x148;
inline constexpr uint32_t TXT_Y = 0x14C;
inline constexpr uint32_t CFG_SHOW_IN = 0x17C;
inline constexpr uint32_t ENA_SCROLL_TEXT = 0x20C;
inline constexpr uint32_t DRW_LINES = 0x268;
inline constexpr uint32_t ENA_BOTTOM_ALLIGN = 0x2D8;
inline constexpr uint32_t MAX_DAY_BEFORE = 0x348;
inline constexpr uint32_t ENA_SHOW_APP_TYPE = 0x378;
inline constexpr uint32_t TXT_FONT = 0x400;
inline constexpr uint32_t ALIGN_TEXT = 0x430;
inline constexpr uint32_t TXT_DATE_SPC = 0x4C0;
inline constexpr uint32_t TXT_ATTR = 0x4F0;
inline constexpr uint32_t TXT_DATE_ATTR = 0x520;
inline constexpr uint32_t TXT_COLOR_CURRENT = 0x5A8;
inline constexpr uint32_t TXT_COLOR_TODAY = 0x5D8;
inline constexpr uint32_t TXT_COLOR_TOMMOROW = 0x608;
inline constexpr uint32_t TXT_COLOR_FUTURE = 0x638;
inline constexpr uint32_t TXT_COLOR_LINE = 0x668;
}  // namespace setting

inline constexpr std::size_t settings_size = 1732;

class SettingsImage {
 public:
  // The defaults, laid out item by item from the published table.
  SettingsImage();
  SettingsImage& set(uint32_t offset, uint32_t value);
  uint32_t get(uint32_t offset) const;
  const std::vector<std::byte>& bytes() const { return bytes_; }
  // Writes the image as the settings file of a drive ("N/ZBin/etc/Zefo.bcfg").
  void write(const std::filesystem::path& phone_dir, int drive = 4) const;

 private:
  std::vector<std::byte> bytes_;
};

std::filesystem::path settings_file(const std::filesystem::path& phone_dir, int drive);
// The phone path of a drive's settings file, as the applet names it.
std::string settings_phone_path(int drive);

}  // namespace zefo::test
