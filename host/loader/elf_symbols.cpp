#include "host/loader/elf_symbols.h"

#include <algorithm>
#include <cstdio>

#include <cxxabi.h>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace zefo::host {

namespace {

// Names as written in the source: "zefo::text_length" rather than its
// mangled form.
std::string demangle(const std::string& name) {
  if (!name.starts_with("_Z")) return name;
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> plain(
      abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), &std::free);
  if (status != 0 || plain == nullptr) return name;
  return plain.get();
}

struct FileCloser {
  void operator()(const int* fd) const {
    ::close(*fd);
    delete fd;
  }
};
struct ElfCloser {
  void operator()(Elf* elf) const { elf_end(elf); }
};

// An image opened through libelf, which checks every offset and size in the
// file against the file before handing out a header, a symbol or a string.
class ImageFile {
 public:
  explicit ImageFile(const std::filesystem::path& file) : name_(file.string()) {
    if (elf_version(EV_CURRENT) == EV_NONE) fail("libelf is unusable");
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(name_ + ": cannot be read (" + std::strerror(errno) + ")");
    fd_.reset(new int(fd));
    elf_.reset(elf_begin(fd, ELF_C_READ, nullptr));
    if (!elf_ || elf_kind(elf_.get()) != ELF_K_ELF || gelf_getclass(elf_.get()) != ELFCLASS64)
      fail("bad header");
  }
  Elf* get() const { return elf_.get(); }
  std::string text(std::size_t table, std::size_t index) const {
    const char* found = elf_strptr(elf_.get(), table, index);
    if (found == nullptr) fail("bad string table");
    return found;
  }
  [[noreturn]] void fail(const char* what) const {
    throw std::runtime_error(name_ + ": not a usable 64-bit ELF image (" + what + ")");
  }

 private:
  std::string name_;
  std::unique_ptr<int, FileCloser> fd_;
  std::unique_ptr<Elf, ElfCloser> elf_;
};

}  // namespace

ElfSymbols ElfSymbols::read(const std::filesystem::path& file) {
  const ImageFile image(file);
  ElfSymbols out;

  std::size_t segments = 0;
  if (elf_getphdrnum(image.get(), &segments) != 0) image.fail("bad program headers");
  for (std::size_t i = 0; i < segments; ++i) {
    GElf_Phdr segment;
    if (gelf_getphdr(image.get(), static_cast<int>(i), &segment) == nullptr)
      image.fail("bad program header");
    if (segment.p_type == PT_LOAD && segment.p_vaddr + segment.p_memsz > out.load_span_)
      out.load_span_ = segment.p_vaddr + segment.p_memsz;
    if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0) {
      if (out.code_end_ == 0 || segment.p_vaddr < out.code_begin_) out.code_begin_ = segment.p_vaddr;
      out.code_end_ = std::max<uint64_t>(out.code_end_, segment.p_vaddr + segment.p_memsz);
    }
  }

  // libelf hands out no section it could not find in the file; a table that
  // lies past the end must not pass for an image without symbols.
  std::size_t sections = 0;
  if (elf_getshdrnum(image.get(), &sections) != 0 || sections == 0) image.fail("bad section table");
  std::size_t seen = 1;  // section 0 is the null section, which is not handed out
  for (Elf_Scn* section = elf_nextscn(image.get(), nullptr); section != nullptr;
       section = elf_nextscn(image.get(), section), ++seen) {
    GElf_Shdr header;
    if (gelf_getshdr(section, &header) == nullptr) image.fail("bad section header");
    if ((header.sh_type == SHT_INIT_ARRAY || header.sh_type == SHT_FINI_ARRAY ||
         header.sh_type == SHT_PREINIT_ARRAY) &&
        header.sh_size != 0 && out.dynamic_.constructors.empty())
      out.dynamic_.constructors = "a constructor or destructor section";
    if (header.sh_type != SHT_SYMTAB && header.sh_type != SHT_DYNSYM &&
        header.sh_type != SHT_DYNAMIC)
      continue;
    Elf_Data* data = elf_getdata(section, nullptr);
    if (data == nullptr) image.fail("bad section");
    if (header.sh_type == SHT_DYNAMIC) {
      const std::size_t count = header.sh_entsize == 0 ? 0 : header.sh_size / header.sh_entsize;
      for (std::size_t k = 0; k < count; ++k) {
        GElf_Dyn entry;
        if (gelf_getdyn(data, static_cast<int>(k), &entry) == nullptr) image.fail("bad dynamic entry");
        if (entry.d_tag == DT_NULL) break;
        if ((entry.d_tag == DT_INIT || entry.d_tag == DT_FINI ||
             entry.d_tag == DT_PREINIT_ARRAY) &&
            out.dynamic_.constructors.empty())
          out.dynamic_.constructors = "a constructor or destructor dynamic entry";
        if (entry.d_tag == DT_NEEDED)
          out.dynamic_.needed.push_back(image.text(header.sh_link, entry.d_un.d_val));
      }
      continue;
    }
    const bool dynamic = header.sh_type == SHT_DYNSYM;
    const std::size_t count = header.sh_entsize == 0 ? 0 : header.sh_size / header.sh_entsize;
    for (std::size_t k = 1; k < count; ++k) {
      GElf_Sym symbol;
      if (gelf_getsym(data, static_cast<int>(k), &symbol) == nullptr) image.fail("bad symbol");
      const std::string name = image.text(header.sh_link, symbol.st_name);
      if (name.empty()) continue;
      const bool defined = symbol.st_shndx != SHN_UNDEF;
      if (dynamic) {
        if (!defined)
          out.dynamic_.undefined.push_back(name);
        else if (GELF_ST_BIND(symbol.st_info) != STB_LOCAL &&
                 GELF_ST_VISIBILITY(symbol.st_other) == STV_DEFAULT)
          out.dynamic_.exported.push_back(name);
      } else if (defined) {
        out.symbols_[demangle(name)] = ElfSymbol{symbol.st_value, symbol.st_size, true,
                                                 GELF_ST_TYPE(symbol.st_info) == STT_FUNC};
      }
    }
  }
  if (seen != sections) image.fail("bad section table");
  return out;
}

std::optional<ElfSymbol> ElfSymbols::find(std::string_view name) const {
  auto found = symbols_.find(name);
  if (found == symbols_.end()) return std::nullopt;
  return found->second;
}

std::string ElfSymbols::name_at(uint64_t offset) const {
  const std::pair<const std::string, ElfSymbol>* best = nullptr;
  for (const auto& entry : symbols_) {
    const ElfSymbol& symbol = entry.second;
    if (!symbol.function || offset < symbol.value) continue;
    if (offset >= symbol.value + std::max<uint64_t>(symbol.size, 1)) continue;
    if (best == nullptr || symbol.value > best->second.value) best = &entry;
  }
  char text[48];
  if (best == nullptr) {
    std::snprintf(text, sizeof text, "the image at offset %#llx",
                  static_cast<unsigned long long>(offset));
    return text;
  }
  std::snprintf(text, sizeof text, "+%#llx",
                static_cast<unsigned long long>(offset - best->second.value));
  return best->first + text;
}

}  // namespace zefo::host
