#include "host/arm/elf_image.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace zefo::host::arm {

namespace {

class ElfFile {
 public:
  explicit ElfFile(const std::filesystem::path& file) : name_(file.string()) {
    if (elf_version(EV_CURRENT) == EV_NONE) fail("libelf is unusable");
    fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) fail(std::strerror(errno));
    elf_ = elf_begin(fd_, ELF_C_READ, nullptr);
    if (elf_ == nullptr || elf_kind(elf_) != ELF_K_ELF) fail("is not an ELF file");
  }
  ~ElfFile() {
    if (elf_ != nullptr) elf_end(elf_);
    if (fd_ >= 0) ::close(fd_);
  }
  ElfFile(const ElfFile&) = delete;
  ElfFile& operator=(const ElfFile&) = delete;

  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error(name_ + ": " + what);
  }
  Elf* elf() const { return elf_; }

 private:
  std::string name_;
  int fd_ = -1;
  Elf* elf_ = nullptr;
};

std::string demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> plain(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

}  // namespace

ElfImage ElfImage::read(const std::filesystem::path& file) {
  ElfFile elf(file);
  GElf_Ehdr header;
  if (gelf_getehdr(elf.elf(), &header) == nullptr) elf.fail("has no ELF header");
  if (gelf_getclass(elf.elf()) != ELFCLASS32 || header.e_machine != EM_ARM)
    elf.fail("is not a 32-bit ARM image");

  std::size_t segments = 0;
  elf_getphdrnum(elf.elf(), &segments);
  ElfImage image;
  std::optional<GElf_Phdr> load;
  for (std::size_t i = 0; i < segments; ++i) {
    GElf_Phdr segment;
    gelf_getphdr(elf.elf(), static_cast<int>(i), &segment);
    if (segment.p_type != PT_LOAD) continue;
    if (load) elf.fail("has more than one loadable segment, not one block");
    load = segment;
  }
  if (!load) elf.fail("has no loadable segment");
  if (load->p_vaddr != 0) elf.fail("its block does not start at address 0");
  std::size_t file_size = 0;
  const char* bytes = elf_rawfile(elf.elf(), &file_size);
  if (load->p_offset + load->p_filesz > file_size || load->p_filesz > load->p_memsz)
    elf.fail("its block lies outside the file");
  image.contents.assign(
      reinterpret_cast<const std::byte*>(bytes + load->p_offset),
      reinterpret_cast<const std::byte*>(bytes + load->p_offset + load->p_filesz));
  image.memory_size = static_cast<uint32_t>(load->p_memsz);

  bool has_main = false;
  for (Elf_Scn* section = elf_nextscn(elf.elf(), nullptr); section != nullptr;
       section = elf_nextscn(elf.elf(), section)) {
    GElf_Shdr info;
    gelf_getshdr(section, &info);
    Elf_Data* data = elf_getdata(section, nullptr);
    if (data == nullptr) continue;
    if (info.sh_type == SHT_RELA) elf.fail("has RELA relocations");
    if (info.sh_type == SHT_REL) {
      for (std::size_t i = 0; i < info.sh_size / info.sh_entsize; ++i) {
        GElf_Rel relocation;
        gelf_getrel(data, static_cast<int>(i), &relocation);
        if (GELF_R_TYPE(relocation.r_info) != R_ARM_RELATIVE)
          elf.fail("has a relocation other than R_ARM_RELATIVE (type " +
                   std::to_string(GELF_R_TYPE(relocation.r_info)) + ")");
        if (relocation.r_offset + 4 > image.memory_size) elf.fail("relocates outside its block");
        image.relative.push_back(static_cast<uint32_t>(relocation.r_offset));
      }
    }
    if (info.sh_type == SHT_DYNAMIC) {
      for (std::size_t i = 0; i < info.sh_size / info.sh_entsize; ++i) {
        GElf_Dyn entry;
        gelf_getdyn(data, static_cast<int>(i), &entry);
        if (entry.d_tag == DT_NEEDED) elf.fail("links against a library");
      }
    }
    if (info.sh_type == SHT_SYMTAB || info.sh_type == SHT_DYNSYM) {
      for (std::size_t i = 1; i < info.sh_size / info.sh_entsize; ++i) {
        GElf_Sym symbol;
        gelf_getsym(data, static_cast<int>(i), &symbol);
        const char* name = elf_strptr(elf.elf(), info.sh_link, symbol.st_name);
        if (name == nullptr || *name == '\0') continue;
        if (symbol.st_shndx == SHN_UNDEF) elf.fail(std::string("has an undefined symbol: ") + name);
        if (info.sh_type == SHT_DYNSYM && std::strcmp(name, "main") == 0) {
          image.entry = static_cast<uint32_t>(symbol.st_value);
          has_main = true;
        }
        if (info.sh_type == SHT_SYMTAB && GELF_ST_TYPE(symbol.st_info) != STT_SECTION &&
            GELF_ST_TYPE(symbol.st_info) != STT_FILE)
          image.symbols.emplace(demangle(name), ElfSymbol{static_cast<uint32_t>(symbol.st_value),
                                                          static_cast<uint32_t>(symbol.st_size)});
      }
    }
  }
  if (!has_main) elf.fail("exports no entry point main");
  return image;
}

std::optional<ElfSymbol> ElfImage::find(std::string_view name) const {
  auto found = symbols.find(name);
  if (found == symbols.end()) return std::nullopt;
  return found->second;
}

}  // namespace zefo::host::arm
