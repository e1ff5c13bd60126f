/*
 * ElfFile keeps an open descriptor and the libelf handle over it for its whole life. Each accessor
 * wraps one libelf call and turns a failure into damaged(), which throws std::runtime_error with
 * the file's name, the caller's damage wording and the failed item. Strings, data and raw bytes
 * handed out point into libelf's memory and last only as long as the object. demangle stands apart
 * and works on symbol names.
 */
#include "host/loader/elf_file.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace zefo::host {

ElfFile::Descriptor::~Descriptor() {
  ::close(fd);
}

ElfFile::ElfFile(const std::filesystem::path& file, std::string damaged)
    : name_(file.string()), damaged_(std::move(damaged)) {
  // libelf requires elf_version before any other call; without it, elf_begin fails.
  if (elf_version(EV_CURRENT) == EV_NONE) this->damaged("libelf is unusable");
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(std::string("cannot be read (") + std::strerror(errno) + ")");
  // fd_ is declared before elf_, so it is destroyed after it: elf_end runs before the descriptor
  // closes.
  fd_ = std::make_unique<Descriptor>(fd);
  elf_.reset(elf_begin(fd, ELF_C_READ, nullptr));
  // A file that is not ELF, or is an archive, is refused here as a bad header.
  if (!elf_ || elf_kind(elf_.get()) != ELF_K_ELF) this->damaged("bad header");
}

void ElfFile::fail(std::string_view what) const {
  throw std::runtime_error(name_ + ": " + std::string(what));
}

void ElfFile::damaged(std::string_view what) const {
  // With damaged_ "not a usable 64-bit ELF image" and what "bad symbol", the message reads "FILE:
  // not a usable 64-bit ELF image (bad symbol)".
  fail(damaged_ + " (" + std::string(what) + ")");
}

GElf_Ehdr ElfFile::header() const {
  GElf_Ehdr header;
  if (gelf_getehdr(elf_.get(), &header) == nullptr) damaged("bad header");
  return header;
}

std::vector<GElf_Phdr> ElfFile::segments() const {
  std::size_t count = 0;
  if (elf_getphdrnum(elf_.get(), &count) != 0) damaged("bad program headers");
  std::vector<GElf_Phdr> out(count);
  for (std::size_t i = 0; i < count; ++i)
    if (gelf_getphdr(elf_.get(), static_cast<int>(i), &out[i]) == nullptr)
      damaged("bad program header");
  return out;
}

std::vector<ElfFile::Section> ElfFile::sections() const {
  // libelf hands out no section it could not find in the file: the count it
  // walked must be the count the header gives.
  std::size_t count = 0;
  // The count includes section 0, so zero means there is no section table at all, which is refused
  // too.
  if (elf_getshdrnum(elf_.get(), &count) != 0 || count == 0) damaged("bad section table");
  std::vector<Section> out;
  for (Elf_Scn* handle = elf_nextscn(elf_.get(), nullptr); handle != nullptr;
       handle = elf_nextscn(elf_.get(), handle)) {
    Section section{handle, {}};
    if (gelf_getshdr(handle, &section.header) == nullptr) damaged("bad section header");
    out.push_back(section);
  }
  if (out.size() + 1 != count) damaged("bad section table");  // section 0 is not handed out
  return out;
}

std::string_view ElfFile::name(const Section& section) const {
  std::size_t names = 0;
  if (elf_getshdrstrndx(elf_.get(), &names) != 0) damaged("bad section name table");
  return text(names, section.header.sh_name);
}

Elf_Data* ElfFile::data(const Section& section) const {
  // Only the section's first data block is taken.
  Elf_Data* data = elf_getdata(section.handle, nullptr);
  if (data == nullptr) damaged("bad section");
  return data;
}

GElf_Sym ElfFile::symbol(Elf_Data* table, std::size_t index) const {
  GElf_Sym symbol;
  if (gelf_getsym(table, static_cast<int>(index), &symbol) == nullptr) damaged("bad symbol");
  return symbol;
}

GElf_Dyn ElfFile::dynamic_entry(Elf_Data* table, std::size_t index) const {
  GElf_Dyn entry;
  if (gelf_getdyn(table, static_cast<int>(index), &entry) == nullptr) damaged("bad dynamic entry");
  return entry;
}

GElf_Rel ElfFile::relocation(Elf_Data* table, std::size_t index) const {
  GElf_Rel relocation;
  if (gelf_getrel(table, static_cast<int>(index), &relocation) == nullptr)
    damaged("bad relocation");
  return relocation;
}

std::string_view ElfFile::text(std::size_t table, std::size_t index) const {
  const char* found = elf_strptr(elf_.get(), table, index);
  if (found == nullptr) damaged("bad string table");
  return found;
}

std::span<const std::byte> ElfFile::bytes() const {
  std::size_t size = 0;
  const char* raw = elf_rawfile(elf_.get(), &size);
  if (raw == nullptr) damaged("unreadable contents");
  return {reinterpret_cast<const std::byte*>(raw), size};
}

std::string demangle(const std::string& name) {
  // Only names starting with _Z are tried. On any demangling failure the name comes back
  // unchanged, and the buffer that __cxa_demangle allocated is freed with std::free.
  if (!name.starts_with("_Z")) return name;
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> plain(
      abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), &std::free);
  if (status != 0 || plain == nullptr) return name;
  return plain.get();
}

}  // namespace zefo::host
