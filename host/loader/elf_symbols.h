// The symbol table of an ELF image file (hidden symbols included), so the host
// can find the applet's globals by name for inspection.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zefo::host {

struct ElfSymbol {
  uint64_t value = 0;  // offset from the load base
  uint64_t size = 0;
  bool defined = false;
  bool function = false;
};

struct ElfDynamicInfo {
  std::vector<std::string> needed;
  std::vector<std::string> undefined;  // dynamic symbols the image imports
  std::vector<std::string> exported;   // dynamic symbols it defines
  std::string constructors;            // the first section or dynamic entry that holds them
};

class ElfSymbols {
 public:
  ElfSymbols() = default;
  // Reads .symtab (and .dynsym); throws std::runtime_error naming the file on
  // an unreadable or malformed image.
  static ElfSymbols read(const std::filesystem::path& file);
  std::optional<ElfSymbol> find(std::string_view name) const;
  // "LoadApp+0x1c": the function an offset from the load base lies in.
  std::string name_at(uint64_t offset) const;
  const ElfDynamicInfo& dynamic() const { return dynamic_; }
  uint64_t load_span() const { return load_span_; }
  // The executable segments' extent, as offsets from the load base.
  uint64_t code_begin() const { return code_begin_; }
  uint64_t code_end() const { return code_end_; }

 private:
  std::map<std::string, ElfSymbol, std::less<>> symbols_;
  ElfDynamicInfo dynamic_;
  uint64_t load_span_ = 0;
  uint64_t code_begin_ = 0;
  uint64_t code_end_ = 0;
};

}  // namespace zefo::host
