/*
 * Reads a 64-bit ELF image once and keeps what the host needs from it: the extent of its loadable
 * and executable segments, its named defined symbols, and, from the dynamic section and dynamic
 * symbol table, the libraries it needs, its imports, its exports and whether it carries
 * constructors. read fills a fresh ElfSymbols with one pass over the segments and one over the
 * sections. find and name_at then only query the stored symbol map, whose keys are the names as
 * demangle returns them.
 */
#include "host/loader/elf_symbols.h"

#include <algorithm>
#include <cstdio>

#include "host/loader/elf_file.h"

namespace zefo::host {

ElfSymbols ElfSymbols::read(const std::filesystem::path& file) {
  const ElfFile image(file, "not a usable 64-bit ELF image");
  if (image.elf_class() != ELFCLASS64) image.damaged("bad header");
  ElfSymbols out;

  for (const GElf_Phdr& segment : image.segments()) {
    // The load span is the highest end of any loadable segment, as an offset from the load base: a
    // segment at 0x0 of 0x2000 bytes and one at 0x3000 of 0x500 bytes give 0x3500.
    if (segment.p_type == PT_LOAD && segment.p_vaddr + segment.p_memsz > out.load_span_)
      out.load_span_ = segment.p_vaddr + segment.p_memsz;
    if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0) {
      // code_end_ still 0 means no executable segment has been seen yet, so the first one sets the
      // begin and later ones can only lower it.
      if (out.code_end_ == 0 || segment.p_vaddr < out.code_begin_) out.code_begin_ = segment.p_vaddr;
      out.code_end_ = std::max<uint64_t>(out.code_end_, segment.p_vaddr + segment.p_memsz);
    }
  }

  for (const ElfFile::Section& section : image.sections()) {
    const GElf_Shdr& header = section.header;
    if ((header.sh_type == SHT_INIT_ARRAY || header.sh_type == SHT_FINI_ARRAY ||
         header.sh_type == SHT_PREINIT_ARRAY) &&
        header.sh_size != 0 && out.dynamic_.constructors.empty())
      out.dynamic_.constructors = "a constructor or destructor section";
    if (header.sh_type != SHT_SYMTAB && header.sh_type != SHT_DYNSYM &&
        header.sh_type != SHT_DYNAMIC)
      continue;
    Elf_Data* data = image.data(section);
    if (header.sh_type == SHT_DYNAMIC) {
      for (std::size_t k = 0; k < section.entries(); ++k) {
        const GElf_Dyn entry = image.dynamic_entry(data, k);
        // DT_NULL ends the dynamic array, so entries after it are never read even when the section
        // is larger.
        if (entry.d_tag == DT_NULL) break;
        if ((entry.d_tag == DT_INIT || entry.d_tag == DT_FINI ||
             entry.d_tag == DT_PREINIT_ARRAY) &&
            out.dynamic_.constructors.empty())
          out.dynamic_.constructors = "a constructor or destructor dynamic entry";
        if (entry.d_tag == DT_NEEDED)
          out.dynamic_.needed.emplace_back(image.text(header.sh_link, entry.d_un.d_val));
      }
      continue;
    }
    const bool dynamic = header.sh_type == SHT_DYNSYM;
    // Index 0 of a symbol table is the reserved null symbol, so the walk starts at 1.
    for (std::size_t k = 1; k < section.entries(); ++k) {
      const GElf_Sym symbol = image.symbol(data, k);
      const std::string name(image.text(header.sh_link, symbol.st_name));
      if (name.empty()) continue;
      const bool defined = symbol.st_shndx != SHN_UNDEF;
      if (dynamic) {
        if (!defined)
          out.dynamic_.undefined.push_back(name);
        else if (GELF_ST_BIND(symbol.st_info) != STB_LOCAL &&
                 GELF_ST_VISIBILITY(symbol.st_other) == STV_DEFAULT)
          out.dynamic_.exported.push_back(name);
      } else if (defined) {
        // A later symbol with the same demangled name replaces an earlier one.
        out.symbols_[demangle(name)] = ElfSymbol{symbol.st_value, symbol.st_size, true,
                                                 GELF_ST_TYPE(symbol.st_info) == STT_FUNC};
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

std::string ElfSymbols::name_at(uint64_t offset) const {
  const std::pair<const std::string, ElfSymbol>* best = nullptr;
  for (const auto& entry : symbols_) {
    const ElfSymbol& symbol = entry.second;
    if (!symbol.function || offset < symbol.value) continue;
    // A function of size zero is taken to cover one byte, so an offset at its exact start still
    // finds it.
    if (offset >= symbol.value + std::max<uint64_t>(symbol.size, 1)) continue;
    // Among the functions whose range holds the offset, the one starting highest wins.
    if (best == nullptr || symbol.value > best->second.value) best = &entry;
  }
  char text[48];
  if (best == nullptr) {
    std::snprintf(text, sizeof text, "the image at offset %#llx",
                  static_cast<unsigned long long>(offset));
    return text;
  }
  // For a function f at 0x1000 and an offset of 0x101c, this gives "f+0x1c"; at the exact start,
  // %#llx prints plain 0.
  std::snprintf(text, sizeof text, "+%#llx",
                static_cast<unsigned long long>(offset - best->second.value));
  return best->first + text;
}

}  // namespace zefo::host
