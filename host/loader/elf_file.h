// An ELF file read through libelf, for both loaders (the host image's symbols
// and the ARM image's block). libelf checks every offset and size against the
// file before it hands out a header, a table entry or a string; each accessor
// here refuses what libelf could not hand out, so a damaged file is never
// read past its end and every refusal names the file.
#pragma once

#include <gelf.h>
#include <libelf.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zefo::host {

class ElfFile {
 public:
  struct Section {
    Elf_Scn* handle = nullptr;
    GElf_Shdr header{};
    // Entries of a table section; a table whose entry size is 0 has none.
    std::size_t entries() const {
      return header.sh_entsize == 0 ? 0 : header.sh_size / header.sh_entsize;
    }
  };

  // Opens `file`. `damaged` is how a refusal for damage begins, as the
  // reader's user says it ("not a usable 64-bit ELF image"); the damage
  // follows in brackets. Throws std::runtime_error naming the file when it
  // cannot be read or is no ELF file.
  ElfFile(const std::filesystem::path& file, std::string damaged);

  Elf* get() const { return elf_.get(); }
  int elf_class() const { return gelf_getclass(elf_.get()); }

  // "FILE: what".
  [[noreturn]] void fail(std::string_view what) const;
  // "FILE: <damaged> (what)".
  [[noreturn]] void damaged(std::string_view what) const;

  GElf_Ehdr header() const;
  std::vector<GElf_Phdr> segments() const;
  // Every section but the null one, in order; a section table that lies
  // (in part) past the end of the file is damage, not an image without
  // sections.
  std::vector<Section> sections() const;
  // The section's name, from the section name table.
  std::string_view name(const Section& section) const;
  Elf_Data* data(const Section& section) const;
  // Entry `index` of a symbol, dynamic or relocation table.
  GElf_Sym symbol(Elf_Data* table, std::size_t index) const;
  GElf_Dyn dynamic_entry(Elf_Data* table, std::size_t index) const;
  GElf_Rel relocation(Elf_Data* table, std::size_t index) const;
  // String `index` of the string table in section `table`.
  std::string_view text(std::size_t table, std::size_t index) const;
  // The whole file's bytes.
  std::span<const std::byte> bytes() const;

 private:
  struct Closer {
    void operator()(Elf* elf) const { elf_end(elf); }
  };
  struct Descriptor {
    explicit Descriptor(int fd) : fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();
    int fd;
  };

  std::string name_;
  std::string damaged_;
  std::unique_ptr<Descriptor> fd_;
  std::unique_ptr<Elf, Closer> elf_;
};

// A symbol's name as written in the source: "zefo::text_length" rather than
// its mangled form.
std::string demangle(const std::string& name);

}  // namespace zefo::host
