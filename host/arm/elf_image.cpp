/*
 * Reads a 32-bit ARM ELF file into an ElfImage, and rejects any file the phone could not run as a
 * single block at address 0. ElfImage::read requires exactly one loadable segment and copies its
 * file bytes. It then walks every section once, gathering the code range, R_ARM_RELATIVE offsets,
 * main's address, the symbols and the mapping symbols, and fails on anything it does not support.
 * After the walk it checks the entry point and the build attributes, and it scans each Thumb span
 * with first_foreign_thumb. The mapping table is kept as code_kinds, which callable consults to
 * tell whether an address starts ARM or Thumb code.
 */
#include "host/arm/elf_image.h"

#include <cstdio>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "host/arm/thumb_scan.h"
#include "host/loader/elf_file.h"

namespace zefo::host::arm {

namespace {

// Mapping symbols ($a, $t, $d, maybe with a suffix) say where ARM code,
// Thumb code and data begin.
char mapping_kind(const char* name) {
  if (name[0] != '$' || (name[1] != 'a' && name[1] != 't' && name[1] != 'd')) return 0;
  // A suffix must begin with a dot: "$t.12" yields 't', while "$ta" yields 0 and is then treated
  // as an ordinary symbol.
  return name[2] == '\0' || name[2] == '.' ? name[1] : 0;
}

// ARM build attributes ("aeabi" subsection, file scope): the CPU
// architecture (tag 6) and the Thumb instruction set (tag 9). Unknown tags
// follow the rule of the format: from 32 on, odd tags hold text.
struct Attributes {
  std::optional<uint64_t> cpu_arch;
  std::optional<uint64_t> thumb_isa;
};

// The layout is a leading 'A' followed by sections. Each section holds a 4-byte little-endian
// length that counts itself, then a NUL-terminated vendor name. Within "aeabi" come subsections,
// each a tag byte plus a 4-byte length. Any length that does not fit, or a truncated number, makes
// the whole result nullopt.
std::optional<Attributes> build_attributes(std::span<const std::byte> bytes) {
  std::size_t at = 0;
  const auto byte = [&]() -> std::optional<uint8_t> {
    if (at >= bytes.size()) return std::nullopt;
    return std::to_integer<uint8_t>(bytes[at++]);
  };
  // ULEB128 packs seven bits per byte, low bits first, and a set top bit means more bytes follow.
  // For example, bytes 0x85 0x01 give 5 | 1 << 7 = 133. Once the shift reaches 64, the value
  // counts as damaged.
  const auto uleb = [&]() -> std::optional<uint64_t> {
    uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      const auto next = byte();
      if (!next) return std::nullopt;
      value |= static_cast<uint64_t>(*next & 0x7F) << shift;
      if ((*next & 0x80) == 0) return value;
    }
    return std::nullopt;
  };
  // Little-endian; each caller first checks that four bytes remain from `from`.
  const auto word = [&](std::size_t from) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | std::to_integer<uint8_t>(bytes[from + i]);
    return value;
  };
  if (byte() != 'A') return std::nullopt;
  Attributes found;
  while (at + 4 <= bytes.size()) {
    const std::size_t start = at;
    const uint32_t length = word(at);
    // The smallest valid section is its 4-byte length plus one vendor byte. Comparing against the
    // bytes left after `start` keeps the section inside the data.
    if (length < 5 || length > bytes.size() - start) return std::nullopt;
    const std::size_t end = start + length;
    at += 4;
    std::string vendor;
    while (at < end && bytes[at] != std::byte{0}) vendor += static_cast<char>(bytes[at++]);
    // Steps over the NUL that ends the vendor name. Sections of other vendors are skipped whole,
    // because `at` is set to `end` below.
    ++at;
    while (vendor == "aeabi" && at + 5 <= end) {
      const std::size_t sub = at;
      const auto tag = byte();
      const uint32_t sub_length = word(at);
      // A subsection's length counts from its tag byte, so it is measured from `sub` rather than
      // from `at`.
      if (sub_length < 5 || sub_length > end - sub) return std::nullopt;
      at += 4;
      const std::size_t sub_end = sub + sub_length;
      if (tag == 1) {
        while (at < sub_end) {
          const auto attribute = uleb();
          if (!attribute) return std::nullopt;
          // Attributes 4, 5 and 67, and odd ones above 32, are NUL-terminated strings; every other
          // attribute is a ULEB number.
          const bool text = *attribute == 4 || *attribute == 5 || *attribute == 67 ||
                            (*attribute > 32 && *attribute % 2 == 1);
          if (*attribute == 32) {  // compatibility: a flag, then a vendor name
            if (!uleb()) return std::nullopt;
          }
          if (text || *attribute == 32) {
            while (at < sub_end && bytes[at] != std::byte{0}) ++at;
            ++at;
            continue;
          }
          const auto value = uleb();
          if (!value) return std::nullopt;
          if (*attribute == 6) found.cpu_arch = value;
          if (*attribute == 9) found.thumb_isa = value;
        }
      }
      // Subsections other than file scope (tag 1) are skipped by their length, and so is any
      // string that ran over the subsection's end.
      at = sub_end;
    }
    at = end;
  }
  return found;
}

}  // namespace

ElfImage ElfImage::read(const std::filesystem::path& file) {
  const ElfFile elf(file, "is not a usable ELF image");
  const GElf_Ehdr header = elf.header();
  if (elf.elf_class() != ELFCLASS32 || header.e_machine != EM_ARM)
    elf.fail("is not a 32-bit ARM image");

  ElfImage image;
  std::optional<GElf_Phdr> load;
  for (const GElf_Phdr& segment : elf.segments()) {
    if (segment.p_type != PT_LOAD) continue;
    // More than one PT_LOAD segment would need separate placement, so only a single block is
    // accepted.
    if (load) elf.fail("has more than one loadable segment, not one block");
    load = segment;
  }
  if (!load) elf.fail("has no loadable segment");
  if (load->p_vaddr != 0) elf.fail("its block does not start at address 0");
  const std::span<const std::byte> bytes = elf.bytes();
  if (load->p_offset + load->p_filesz > bytes.size() || load->p_filesz > load->p_memsz)
    elf.fail("its block lies outside the file");
  const auto block = bytes.subspan(load->p_offset, load->p_filesz);
  image.contents.assign(block.begin(), block.end());
  // Holds the full p_memsz, while contents holds only p_filesz bytes; the check above makes
  // memory_size at least as large.
  image.memory_size = static_cast<uint32_t>(load->p_memsz);

  bool has_main = false;
  std::optional<Attributes> attributes;
  std::string constructors;  // the first section or dynamic entry that holds them
  std::map<uint32_t, char> mappings;  // start -> 'a', 't' or 'd'
  for (const ElfFile::Section& section : elf.sections()) {
    const GElf_Shdr& info = section.header;
    const std::string_view name = elf.name(section);
    if ((info.sh_flags & SHF_EXECINSTR) != 0 && (info.sh_flags & SHF_ALLOC) != 0 &&
        info.sh_size != 0) {
      // In 64 bits, so that no address and size wrap round into the block.
      if (info.sh_addr + info.sh_size > load->p_memsz)
        elf.fail("its code section " + std::string(name) + " lies outside its block");
      const auto begin = static_cast<uint32_t>(info.sh_addr);
      const auto end = static_cast<uint32_t>(info.sh_addr + info.sh_size);
      // A text_end of 0 means no code section has been seen yet. The range spans every executable
      // allocated section: for example, .text at 0x100 of size 0x200 and .plt at 0x40 of size 0x20
      // give [0x40, 0x300).
      if (image.text_end == 0 || begin < image.text_begin) image.text_begin = begin;
      image.text_end = std::max(image.text_end, end);
    }
    if (info.sh_type == SHT_INIT_ARRAY || info.sh_type == SHT_FINI_ARRAY ||
        info.sh_type == SHT_PREINIT_ARRAY || name == ".ctors" || name == ".dtors")
      constructors = "section " + std::string(name);
    if (info.sh_type == SHT_ARM_ATTRIBUTES) {
      const Elf_Data* data = elf.data(section);
      if (data->d_buf != nullptr) {
        attributes = build_attributes(
            std::span(static_cast<const std::byte*>(data->d_buf), data->d_size));
        if (!attributes) elf.fail("has damaged ARM build attributes");
      }
    }
    if (info.sh_type == SHT_RELA) elf.fail("has RELA relocations");
    if (info.sh_type == SHT_REL) {
      Elf_Data* data = elf.data(section);
      for (std::size_t i = 0; i < section.entries(); ++i) {
        const GElf_Rel relocation = elf.relocation(data, i);
        if (GELF_R_TYPE(relocation.r_info) != R_ARM_RELATIVE)
          elf.fail("has a relocation other than R_ARM_RELATIVE (type " +
                   std::to_string(GELF_R_TYPE(relocation.r_info)) + ")");
        // The relocated word must lie fully inside the memory size: an offset of memory_size - 3
        // fails.
        if (relocation.r_offset + 4 > image.memory_size) elf.fail("relocates outside its block");
        image.relative.push_back(static_cast<uint32_t>(relocation.r_offset));
      }
    }
    if (info.sh_type == SHT_DYNAMIC) {
      Elf_Data* data = elf.data(section);
      for (std::size_t i = 0; i < section.entries(); ++i) {
        const GElf_Dyn entry = elf.dynamic_entry(data, i);
        if (entry.d_tag == DT_NEEDED) elf.fail("links against a library");
        if ((entry.d_tag == DT_INIT || entry.d_tag == DT_FINI || entry.d_tag == DT_INIT_ARRAY ||
             entry.d_tag == DT_FINI_ARRAY || entry.d_tag == DT_PREINIT_ARRAY) &&
            constructors.empty())
          constructors = "dynamic entry";
      }
    }
    if (info.sh_type == SHT_SYMTAB || info.sh_type == SHT_DYNSYM) {
      Elf_Data* data = elf.data(section);
      // Index 0 of an ELF symbol table is the null symbol, so the loop starts at 1.
      for (std::size_t i = 1; i < section.entries(); ++i) {
        const GElf_Sym symbol = elf.symbol(data, i);
        const std::string name(elf.text(info.sh_link, symbol.st_name));
        if (name.empty()) continue;
        // Mapping symbols are taken only from .symtab. Two at the same address keep the kind seen
        // last.
        if (info.sh_type == SHT_SYMTAB && mapping_kind(name.c_str()) != 0) {
          mappings[static_cast<uint32_t>(symbol.st_value)] = mapping_kind(name.c_str());
          continue;
        }
        if (symbol.st_shndx == SHN_UNDEF) elf.fail("has an undefined symbol: " + name);
        // The entry point is main as the dynamic symbol table exports it, and the header's e_entry
        // must match it below.
        if (info.sh_type == SHT_DYNSYM && name == "main") {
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
  // Nothing on the phone runs constructors or destructors.
  if (!constructors.empty())
    elf.fail("has a constructor or destructor " + constructors + ", which nothing on the phone runs");
  if (!has_main) elf.fail("exports no entry point main");
  if (header.e_entry != image.entry) elf.fail("its ELF header names another entry point than main");
  // The phone's CPU: ARMv5TE (architecture 4) or its Java variant (5), Thumb-1.
  if (!attributes || !attributes->cpu_arch)
    elf.fail("has no ARM build attributes naming its CPU architecture");
  // A missing Thumb attribute counts as 0, and 1 means Thumb-1; 2 or more allows Thumb-2.
  if (attributes->thumb_isa.value_or(0) > 1) elf.fail("may use Thumb-2 instructions");
  if (*attributes->cpu_arch > 5)
    elf.fail("is built for a later CPU than the phone's ARMv5TE (architecture " +
             std::to_string(*attributes->cpu_arch) + ")");
  // Every instruction of its Thumb code, as the mapping symbols mark it.
  for (auto it = mappings.begin(); it != mappings.end(); ++it) {
    // A Thumb span runs from its $t symbol to the next mapping symbol of any kind, or to the end
    // of the file bytes. For example, $t at 0x100 followed by $d at 0x180 scans 0x80 bytes.
    // Symbols at or past the end of contents are skipped.
    if (it->second != 't' || it->first >= image.contents.size()) continue;
    const auto next = std::next(it);
    const uint32_t end = next == mappings.end()
                             ? static_cast<uint32_t>(image.contents.size())
                             : std::min<uint32_t>(next->first, image.contents.size());
    if (const auto found = first_foreign_thumb(
            std::span(image.contents).subspan(it->first, end - it->first))) {
      char at[16];
      std::snprintf(at, sizeof at, "0x%x", it->first + found->offset);
      elf.fail("has an instruction the phone's CPU lacks at " + std::string(at) + ": " +
               found->what);
    }
  }
  image.code_kinds = std::move(mappings);
  return image;
}

bool ElfImage::callable(uint32_t function) const {
  // Bit 0 selects Thumb: 0x201 asks for Thumb code at 0x200, and the last mapping symbol at or
  // below 0x200 must then be $t.
  const bool thumb = (function & 1u) != 0;
  const uint32_t at = function & ~1u;
  if (at < text_begin || at >= text_end) return false;
  if (!thumb && at % 4 != 0) return false;
  auto kind = code_kinds.upper_bound(at);
  // Without mapping symbols only the address's own state bit is known.
  if (kind == code_kinds.begin()) return code_kinds.empty();
  --kind;
  return kind->second == (thumb ? 't' : 'a');
}

std::optional<ElfSymbol> ElfImage::find(std::string_view name) const {
  // Looks up the name as stored, which for .symtab symbols is the demangled name, and returns the
  // symbol by value.
  auto found = symbols.find(name);
  if (found == symbols.end()) return std::nullopt;
  return found->second;
}

}  // namespace zefo::host::arm
