/*
 * Holds the settings block's defaults and loads the block from the settings file. When the file
 * cannot be read whole, the block is written to the file instead. InitConfig tries drive 4 and
 * then drive 0, and a successful path is kept in successed_config_filename. Also provides
 * ASCII-only case folding and a case-insensitive compare.
 */
#include "settings/config.h"

#include "firmware/runtime.h"

namespace zefo {

// The defaults, which are also the image of a freshly written settings file.
ConfigBlock CONFIG_C = {
    {ITEM_CHECKBOX, "Show Zefo", 0, 2},
    0,
    {ITEM_UINT, "APPs on MS", 0, 5},
    3,
    {ITEM_CHECKBOX, "Show Future App", 0, 2},
    0,
    {ITEM_CHECKBOX, "Show Current App", 0, 2},
    0,
    {ITEM_UINT, "Reload Period min", 0, 99},
    10,
    {ITEM_LEVEL, "Display conf", 1, 0},
    {ITEM_COORD, "Text position", 0, 0},
    0,
    124,
    {ITEM_CBOX, "Show In", 0, 3},
    1,
    {"Lock", "Unlock", "Both"},
    {ITEM_CHECKBOX, "Scrolling", 0, 2},
    0,
    {ITEM_LEVEL, "Apps conf", 1, 0},
    {ITEM_CBOX, "Drawing lines", 0, 2},
    1,
    {"To DOWN", "To UP"},
    {ITEM_CBOX, "Apps sorting", 0, 2},
    0,
    {"Earliers UP", "Earliers DOWN"},
    {ITEM_UINT, "Max Day Before", 0, 127},
    0,
    {ITEM_CHECKBOX, "Show App type", 0, 2},
    0,
    {ITEM_LEVEL, "", 0, 0},
    {ITEM_LEVEL, "Text conf", 1, 0},
    {ITEM_UINT, "Font", 0, 16},
    11,
    {ITEM_CBOX, "Text align", 0, 3},
    0,
    {"Left", "Centered", "Right"},
    {ITEM_UINT, "Space btwn Date & APP", 0, 24},
    2,
    {ITEM_UINT, "App Attr", 0, 128},
    32,
    {ITEM_UINT, "Date attr", 0, 128},
    36,
    {ITEM_LEVEL, "", 0, 0},
    {ITEM_LEVEL, "Color conf", 1, 0},
    {ITEM_COLOR, "Current Color", 0, 0},
    {0, 255, 255, 100},
    {ITEM_COLOR, "Today Color", 0, 0},
    {255, 255, 0, 100},
    {ITEM_COLOR, "Tommorow Color", 0, 0},
    {0, 255, 0, 100},
    {ITEM_COLOR, "Remote Color", 0, 0},
    {0, 255, 0, 100},
    {ITEM_COLOR, "Line Color", 0, 0},
    {255, 255, 0, 100},
    {ITEM_LEVEL, "", 0, 0},
    {ITEM_LEVEL, "", 0, 0},
};

const char* successed_config_filename = "";

static const char kConfigPathDrive4[] = "4:\\ZBin\\etc\\Zefo.bcfg";
static const char kConfigPathDrive0[] = "0:\\ZBin\\etc\\Zefo.bcfg";

// Returns 0 when the block was read from the file or written to it in full, and -1 otherwise;
// after a failed read the block keeps its current values.
int LoadConfigData(const char* path) {
  // The file is read into a buffer of its own so that the block is only ever
  // replaced by a complete image. Not counted in max_alloc.
  uint8_t* buffer = static_cast<uint8_t*>(fw_alloc(kConfigSize));
  if (buffer == nullptr) return -1;
  uint32_t err;
  int result;
  int32_t handle = fw_open(path, FW_OPEN_BINARY, 0, &err);
  // Only a read that returns exactly kConfigSize bytes is copied over the block.
  if (handle != -1 && fw_read(handle, buffer, kConfigSize, &err) == static_cast<int32_t>(kConfigSize)) {
    fw_copy(&CONFIG_C, buffer, kConfigSize);
    fw_close(handle, &err);
    result = 0;
  } else {
    if (handle != -1) fw_close(handle, &err);
    // Missing, unreadable or short: write the block as it stands now.
    handle = fw_open(path, FW_OPEN_READ_WRITE | FW_OPEN_CREATE | FW_OPEN_TRUNCATE,
                     FW_MODE_READ | FW_MODE_WRITE, &err);
    // If the file cannot be created either, the result is -1 and the path is not recorded.
    if (handle == -1) {
      result = -1;
    } else {
      result = fw_write(handle, &CONFIG_C, kConfigSize, &err) == static_cast<int32_t>(kConfigSize)
                   ? 0
                   : -1;
      fw_close(handle, &err);
    }
  }
  fw_release(buffer);
  // Only success records the path, and it stores the caller's pointer itself.
  if (result == 0) successed_config_filename = path;
  return result;
}

int InitConfig(void) {
  const int result = LoadConfigData(kConfigPathDrive4);
  // A zero from drive 4 ends the search. Only a negative result tries drive 0, whose result is
  // returned as it is.
  if (result >= 0) return result;
  return LoadConfigData(kConfigPathDrive0);
}

// Only ASCII A to Z are folded, so 'Q' (81) becomes 'q' (113); every other value, bytes above 127
// included, is returned unchanged.
int tolower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// Walks both strings together and returns the difference of the first folded pair that differs, or
// 0 when both end together. For example, "Abc" against "abD" gives 'c' - 'd' = -1.
int stricmp(const char* a, const char* b) {
  for (;;) {
    const int x = tolower(static_cast<unsigned char>(*a++));
    const int y = tolower(static_cast<unsigned char>(*b++));
    if (x != y) return x - y;
    if (x == 0) return 0;
  }
}

}  // namespace zefo
