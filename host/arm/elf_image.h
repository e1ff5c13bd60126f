// What the ARM runner needs of an image file, read with libelf: the one
// loadable block, its relocations, its entry point and its symbols. Reading
// also checks the image contract (docs/image-contract.md) and throws
// std::runtime_error naming the file and the first breach.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zefo::host::arm {

struct ElfSymbol {
  uint32_t value = 0;  // relative to the block start
  uint32_t size = 0;
};

struct ElfImage {
  std::vector<std::byte> contents;                        // the file's bytes of the block
  uint32_t memory_size = 0;                               // contents plus the zero-filled rest
  std::vector<uint32_t> relative;                         // offsets of the R_ARM_RELATIVE words
  uint32_t text_begin = 0, text_end = 0;                  // the executable sections' extent
  uint32_t entry = 0;                                     // `main`, bit 0 set for Thumb code
  std::map<std::string, ElfSymbol, std::less<>> symbols;  // demangled names

  std::map<uint32_t, char> code_kinds;                    // start -> 'a' (ARM), 't' (Thumb), 'd'

  static ElfImage read(const std::filesystem::path& file);
  // Whether a function address relative to the block start may be called:
  // inside the text, with bit 0 set for Thumb code and clear (4-byte
  // aligned) for ARM code, as the mapping symbols mark it.
  bool callable(uint32_t function) const;
  std::optional<ElfSymbol> find(std::string_view name) const;
};

}  // namespace zefo::host::arm
