#include "host/loader/elf_symbols.h"

#include <cxxabi.h>
#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zefo::host {

namespace {

// Names as written in the source: "zefo::text_length" rather than its
// mangled form.
std::string demangle(const std::string& name) {
  if (!name.starts_with("_Z")) return name;
  int status = 0;
  char* plain = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  if (status != 0 || plain == nullptr) return name;
  std::string out(plain);
  std::free(plain);
  return out;
}

class Reader {
 public:
  Reader(std::vector<char> bytes, std::string name) : bytes_(std::move(bytes)), name_(std::move(name)) {}
  template <typename T>
  T at(uint64_t offset) const {
    if (offset > bytes_.size() || sizeof(T) > bytes_.size() - offset) fail("truncated");
    T value;
    std::memcpy(&value, bytes_.data() + offset, sizeof(T));
    return value;
  }
  std::string text(uint64_t table, uint64_t table_size, uint64_t index) const {
    if (index >= table_size || table > bytes_.size() || table_size > bytes_.size() - table)
      fail("bad string table");
    const char* start = bytes_.data() + table + index;
    const std::size_t limit = table_size - index;
    return std::string(start, strnlen(start, limit));
  }
  [[noreturn]] void fail(const char* what) const {
    throw std::runtime_error(name_ + ": not a usable 64-bit ELF image (" + what + ")");
  }

 private:
  std::vector<char> bytes_;
  std::string name_;
};

}  // namespace

ElfSymbols ElfSymbols::read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(file.string() + ": cannot be read");
  Reader reader(std::vector<char>(std::istreambuf_iterator<char>(in), {}), file.string());
  const auto header = reader.at<Elf64_Ehdr>(0);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
    reader.fail("bad header");

  ElfSymbols out;
  for (uint16_t i = 0; i < header.e_phnum; ++i) {
    const auto segment = reader.at<Elf64_Phdr>(header.e_phoff + uint64_t{i} * sizeof(Elf64_Phdr));
    if (segment.p_type == PT_LOAD && segment.p_vaddr + segment.p_memsz > out.load_span_)
      out.load_span_ = segment.p_vaddr + segment.p_memsz;
  }
  auto section = [&](uint32_t index) {
    if (index >= header.e_shnum) reader.fail("bad section index");
    return reader.at<Elf64_Shdr>(header.e_shoff + uint64_t{index} * sizeof(Elf64_Shdr));
  };
  for (uint16_t i = 0; i < header.e_shnum; ++i) {
    const auto table = section(i);
    if (table.sh_type == SHT_SYMTAB || table.sh_type == SHT_DYNSYM) {
      const auto strings = section(table.sh_link);
      const bool dynamic = table.sh_type == SHT_DYNSYM;
      const uint64_t count = table.sh_entsize == 0 ? 0 : table.sh_size / table.sh_entsize;
      for (uint64_t k = 1; k < count; ++k) {
        const auto symbol = reader.at<Elf64_Sym>(table.sh_offset + k * sizeof(Elf64_Sym));
        const std::string name = reader.text(strings.sh_offset, strings.sh_size, symbol.st_name);
        if (name.empty()) continue;
        const bool defined = symbol.st_shndx != SHN_UNDEF;
        if (dynamic) {
          if (!defined)
            out.dynamic_.undefined.push_back(name);
          else if (ELF64_ST_BIND(symbol.st_info) != STB_LOCAL &&
                   ELF64_ST_VISIBILITY(symbol.st_other) == STV_DEFAULT)
            out.dynamic_.exported.push_back(name);
        } else if (defined) {
          out.symbols_[demangle(name)] = ElfSymbol{symbol.st_value, symbol.st_size, true,
                                         ELF64_ST_TYPE(symbol.st_info) == STT_FUNC};
        }
      }
    } else if (table.sh_type == SHT_DYNAMIC) {
      const auto strings = section(table.sh_link);
      const uint64_t count = table.sh_size / sizeof(Elf64_Dyn);
      for (uint64_t k = 0; k < count; ++k) {
        const auto entry = reader.at<Elf64_Dyn>(table.sh_offset + k * sizeof(Elf64_Dyn));
        if (entry.d_tag == DT_NULL) break;
        if (entry.d_tag == DT_NEEDED)
          out.dynamic_.needed.push_back(reader.text(strings.sh_offset, strings.sh_size, entry.d_un.d_val));
      }
    }
  }
  return out;
}

std::optional<ElfSymbol> ElfSymbols::find(std::string_view name) const {
  auto found = symbols_.find(name);
  if (found == symbols_.end()) return std::nullopt;
  return found->second;
}

}  // namespace zefo::host
