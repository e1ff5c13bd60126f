// Finds instructions in Thumb code that the phone's ARMv5TE CPU does not
// have: Thumb-2 (CBZ, CBNZ, IT and the hints, 32-bit encodings other than the
// BL/BLX pair) and the ARMv6 additions (sign and zero extension, byte
// reversal, CPS, SETEND). The emulator would run some of them anyway, so an
// image that holds one is refused before it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zefo::host::arm {

struct ForeignInstruction {
  uint32_t offset = 0;  // in the scanned code
  uint16_t first = 0;   // the halfword that starts it
  std::string what;
};

// Scans `code` as Thumb halfwords (little-endian), from its start.
std::optional<ForeignInstruction> first_foreign_thumb(std::span<const std::byte> code);

}  // namespace zefo::host::arm
