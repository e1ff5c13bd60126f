// The settings block: 1732 bytes that describe themselves (item headers the
// settings editor reads) and hold every setting's value. The settings file is
// an exact byte image of it. Settings are read by name from the block at the
// moment of use, never copied.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace zefo {

enum : uint32_t {
  ITEM_UINT = 1,
  ITEM_CBOX = 5,
  ITEM_COORD = 7,
  ITEM_COLOR = 8,
  ITEM_LEVEL = 9,
  ITEM_CHECKBOX = 11,
};

constexpr uint32_t kConfigSize = 1732;
constexpr size_t kItemNameSize = 32;

struct CfgItemHeader {
  uint32_t type;
  char name[kItemNameSize];
  int32_t min;  // ITEM_LEVEL: 1 opens a menu, 0 closes one
  int32_t max;  // ITEM_UINT: highest value; ITEM_CHECKBOX, ITEM_CBOX: states
};

//   header (44 bytes) | value part (by type)
//   ITEM_UINT, ITEM_CHECKBOX: u32    ITEM_COORD: x, y    ITEM_COLOR: r g b a
//   ITEM_CBOX: u32 index, then `max` texts of 32 bytes  ITEM_LEVEL: nothing
struct ConfigBlock {
  CfgItemHeader cfghdr0;
  uint32_t ENA_START_DMN;
  CfgItemHeader cfghdr9;
  uint32_t MAX_APP_SHOWED;
  CfgItemHeader cfghdr19;
  uint32_t ENA_SHOW_RMT_APP;
  CfgItemHeader cfghdr20;
  uint32_t ENA_SHOW_CUR_APP;
  CfgItemHeader cfghdr22;
  uint32_t RCNFQ_PERIOD;
  CfgItemHeader cfghdr_TEXT_CFG_LEVEL_B;
  CfgItemHeader cfghdrioykh;
  int32_t TXT_X;
  int32_t TXT_Y;
  CfgItemHeader cfghdr14;
  uint32_t CFG_SHOW_IN;
  char cfgcbox14_a[3][kItemNameSize];
  CfgItemHeader cfghdr23;
  uint32_t ENA_SCROLL_TEXT;
  CfgItemHeader cfghdr_TEXT_CFG_LINES_LEVEL_B;
  CfgItemHeader cfghdr13;
  uint32_t DRW_LINES;
  char cfgcbox13_a[2][kItemNameSize];
  CfgItemHeader cfghdr10;
  uint32_t ENA_BOTTOM_ALLIGN;
  char cfgcbox10_a[2][kItemNameSize];
  CfgItemHeader cfghdr17;
  uint32_t MAX_DAY_BEFORE;
  CfgItemHeader cfghdr21;
  uint32_t ENA_SHOW_APP_TYPE;
  CfgItemHeader cfghdr_TEXT_CFG_LINES_LEVEL_E;
  CfgItemHeader cfghdr_TEXT_CFG_ALGN_LEVEL_B;
  CfgItemHeader cfghdr8;
  uint32_t TXT_FONT;
  CfgItemHeader cfghdr4;
  uint32_t ALIGN_TEXT;
  char cfgcbox4_a[3][kItemNameSize];
  CfgItemHeader cfghdrl2;
  uint32_t TXT_DATE_SPC;
  CfgItemHeader cfghdrl;
  uint32_t TXT_ATTR;
  CfgItemHeader cfghdrl1;
  uint32_t TXT_DATE_ATTR;
  CfgItemHeader cfghdr_TEXT_CFG_ALGN_LEVEL_E;
  CfgItemHeader cfghdr_TEXT_CFG_COLOR_LEVEL_B;
  CfgItemHeader cfghdr15;
  uint8_t TXT_COLOR_CURRENT[4];
  CfgItemHeader cfghdr5;
  uint8_t TXT_COLOR_TODAY[4];
  CfgItemHeader cfghdr6;
  uint8_t TXT_COLOR_TOMMOROW[4];
  CfgItemHeader cfghdr18;
  uint8_t TXT_COLOR_FUTURE[4];
  CfgItemHeader cfghdr7;
  uint8_t TXT_COLOR_LINE[4];
  CfgItemHeader cfghdr_TEXT_CFG_COLOR_LEVEL_E;
  CfgItemHeader cfghdr_TEXT_CFG_LEVEL_E;
};

static_assert(sizeof(CfgItemHeader) == 44, "item header");
static_assert(sizeof(ConfigBlock) == kConfigSize, "settings block size");
static_assert(offsetof(ConfigBlock, ENA_START_DMN) == 0x02C);
static_assert(offsetof(ConfigBlock, cfghdr9) == 0x030);
static_assert(offsetof(ConfigBlock, MAX_APP_SHOWED) == 0x05C);
static_assert(offsetof(ConfigBlock, ENA_SHOW_RMT_APP) == 0x08C);
static_assert(offsetof(ConfigBlock, ENA_SHOW_CUR_APP) == 0x0BC);
static_assert(offsetof(ConfigBlock, RCNFQ_PERIOD) == 0x0EC);
static_assert(offsetof(ConfigBlock, cfghdr_TEXT_CFG_LEVEL_B) == 0x0F0);
static_assert(offsetof(ConfigBlock, cfghdrioykh) == 0x11C);
static_assert(offsetof(ConfigBlock, TXT_X) == 0x148);
static_assert(offsetof(ConfigBlock, TXT_Y) == 0x14C);
static_assert(offsetof(ConfigBlock, CFG_SHOW_IN) == 0x17C);
static_assert(offsetof(ConfigBlock, cfgcbox14_a) == 0x180);
static_assert(offsetof(ConfigBlock, ENA_SCROLL_TEXT) == 0x20C);
static_assert(offsetof(ConfigBlock, cfghdr_TEXT_CFG_LINES_LEVEL_B) == 0x210);
static_assert(offsetof(ConfigBlock, DRW_LINES) == 0x268);
static_assert(offsetof(ConfigBlock, cfgcbox13_a) == 0x26C);
static_assert(offsetof(ConfigBlock, ENA_BOTTOM_ALLIGN) == 0x2D8);
static_assert(offsetof(ConfigBlock, cfgcbox10_a) == 0x2DC);
static_assert(offsetof(ConfigBlock, MAX_DAY_BEFORE) == 0x348);
static_assert(offsetof(ConfigBlock, ENA_SHOW_APP_TYPE) == 0x378);
static_assert(offsetof(ConfigBlock, cfghdr_TEXT_CFG_LINES_LEVEL_E) == 0x37C);
static_assert(offsetof(ConfigBlock, cfghdr_TEXT_CFG_ALGN_LEVEL_B) == 0x3A8);
static_assert(offsetof(ConfigBlock, TXT_FONT) == 0x400);
static_assert(offsetof(ConfigBlock, ALIGN_TEXT) == 0x430);
static_assert(offsetof(ConfigBlock, cfgcbox4_a) == 0x434);
static_assert(offsetof(ConfigBlock, TXT_DATE_SPC) == 0x4C0);
static_assert(offsetof(ConfigBlock, TXT_ATTR) == 0x4F0);
static_assert(offsetof(ConfigBlock, TXT_DATE_ATTR) == 0x520);
static_assert(offsetof(ConfigBlock, cfghdr_TEXT_CFG_ALGN_LEVEL_E) == 0x524);
static_assert(offsetof(ConfigBlock, cfghdr_TEXT_CFG_COLOR_LEVEL_B) == 0x550);
static_assert(offsetof(ConfigBlock, TXT_COLOR_CURRENT) == 0x5A8);
static_assert(offsetof(ConfigBlock, TXT_COLOR_TODAY) == 0x5D8);
static_assert(offsetof(ConfigBlock, TXT_COLOR_TOMMOROW) == 0x608);
static_assert(offsetof(ConfigBlock, TXT_COLOR_FUTURE) == 0x638);
static_assert(offsetof(ConfigBlock, TXT_COLOR_LINE) == 0x668);
static_assert(offsetof(ConfigBlock, cfghdr_TEXT_CFG_COLOR_LEVEL_E) == 0x66C);
static_assert(offsetof(ConfigBlock, cfghdr_TEXT_CFG_LEVEL_E) == 0x698);

extern ConfigBlock CONFIG_C;

// The settings file last read or written in full; empty until then. Holds
// the path constant itself, not a copy.
extern const char* successed_config_filename;

// The five line slots bound how many rows can be shown, whatever a settings
// file written by other means says.
constexpr uint32_t kLineSlots = 5;
inline uint32_t lines_shown(const ConfigBlock& c) {
  return c.MAX_APP_SHOWED > kLineSlots ? kLineSlots : c.MAX_APP_SHOWED;
}
inline uint32_t lines_shown() { return lines_shown(CONFIG_C); }

int InitConfig(void);
int LoadConfigData(const char* path);
int stricmp(const char* a, const char* b);
int tolower(int c);

}  // namespace zefo
