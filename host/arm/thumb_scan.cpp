#include "host/arm/thumb_scan.h"

namespace zefo::host::arm {

namespace {

uint16_t halfword(std::span<const std::byte> code, std::size_t at) {
  return static_cast<uint16_t>(std::to_integer<uint16_t>(code[at]) |
                               std::to_integer<uint16_t>(code[at + 1]) << 8);
}

const char* foreign(uint16_t op) {
  if ((op & 0xF500) == 0xB100) return "CBZ or CBNZ (Thumb-2)";
  if ((op & 0xFF00) == 0xBF00) return "IT or a hint (Thumb-2)";
  if ((op & 0xFF00) == 0xB200) return "sign or zero extension (ARMv6)";
  if ((op & 0xFF00) == 0xBA00) return "byte reversal (ARMv6)";
  if ((op & 0xFFE0) == 0xB640 || (op & 0xFFE0) == 0xB660) return "SETEND or CPS (ARMv6)";
  return nullptr;
}

}  // namespace

std::optional<ForeignInstruction> first_foreign_thumb(std::span<const std::byte> code) {
  for (std::size_t at = 0; at + 2 <= code.size(); at += 2) {
    const uint16_t op = halfword(code, at);
    if (const char* what = foreign(op))
      return ForeignInstruction{static_cast<uint32_t>(at), op, what};
    if (op < 0xE800) continue;
    // The only 32-bit encodings of ARMv5TE's Thumb: BL and BLX, a prefix
    // (0xF000 to 0xF7FF) and then a suffix (0xF800 to 0xFFFF for BL, 0xE800
    // to 0xEFFF for BLX).
    if (op >= 0xF000 && op < 0xF800 && at + 4 <= code.size()) {
      const uint16_t suffix = halfword(code, at + 2);
      if (suffix >= 0xE800 && (suffix < 0xF000 || suffix >= 0xF800)) {
        at += 2;
        continue;
      }
    }
    return ForeignInstruction{static_cast<uint32_t>(at), op, "a 32-bit Thumb-2 instruction"};
  }
  return std::nullopt;
}

}  // namespace zefo::host::arm
