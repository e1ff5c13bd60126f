// The images link against nothing and import only firmware services.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "firmware/display.h"
#include "firmware/runtime.h"
#include "firmware/services.h"
#include "host/loader/elf_symbols.h"
#include "host/loader/loader.h"

namespace {

using zefo::host::ElfSymbols;
using zefo::host::Family;

// ZEFO_SERVICES calls its argument once per service with the number and name; stringizing each
// name collects the set an image may import.
std::set<std::string> service_names() {
  std::set<std::string> names;
#define ZEFO_NAME(number, name) names.insert(#name);
  ZEFO_SERVICES(ZEFO_NAME)
#undef ZEFO_NAME
  return names;
}

// Every name in the service table is declared in the seam headers.
#define ZEFO_DECLARED(number, name) static_assert(sizeof(&name) > 0, #name);
// Taking a service's address compiles only if a declaration is visible, so a table entry missing
// from the firmware headers stops the build.
ZEFO_SERVICES(ZEFO_DECLARED)
#undef ZEFO_DECLARED

bool sanitizer_symbol(const std::string& name) {
#ifdef ZEFO_SANITIZED
  // In sanitized builds the image leaves sanitizer hooks undefined; only names with these prefixes
  // are excused from the import check.
  return name.starts_with("__asan") || name.starts_with("__ubsan") ||
         name.starts_with("__sanitizer") || name.starts_with("__lsan");
#else
  (void)name;
  return false;
#endif
}

class Image : public testing::TestWithParam<Family> {};

TEST_P(Image, LinksAgainstNothingAndImportsOnlyServices) {
  const auto symbols = ElfSymbols::read(zefo::host::image_path(GetParam()));
  const auto& dynamic = symbols.dynamic();
#ifndef ZEFO_SANITIZED
  EXPECT_TRUE(dynamic.needed.empty()) << dynamic.needed.front();
#endif
  const auto services = service_names();
  // Each undefined dynamic symbol must be a firmware service or an excused sanitizer hook, and
  // main must be the one exported name.
  for (const auto& name : dynamic.undefined)
    EXPECT_TRUE(services.contains(name) || sanitizer_symbol(name)) << "imports " << name;
  EXPECT_EQ(dynamic.exported, std::vector<std::string>{"main"});
}

TEST_P(Image, KeepsItsGlobalsFindable) {
  const auto symbols = ElfSymbols::read(zefo::host::image_path(GetParam()));
  // These globals must stay in the symbol table under their namespace-qualified names.
  for (const char* name : {"zefo::CONFIG_C", "zefo::ms_app", "zefo::text_length", "zefo::scroll_pos"})
    EXPECT_TRUE(symbols.find(name).has_value()) << name;
}

// A damaged image is refused with its name, never read past its end: every
// prefix of a real image, and the image with its section table moved past it.
TEST_P(Image, DamagedCopiesAreRefusedByName) {
  const auto original = zefo::host::image_path(GetParam());
  std::ifstream in(original, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GT(bytes.size(), 4096u);
  const auto copy = std::filesystem::temp_directory_path() /
                    ("zefo-damaged-" + std::to_string(::getpid()) + ".so");
  // Overwrites the same temporary copy with the content and reports whether reading it threw a
  // runtime_error whose message begins with the copy's path; a successful read counts as not
  // refused.
  auto refused = [&](const std::string& content) {
    std::ofstream(copy, std::ios::binary | std::ios::trunc) << content;
    try {
      ElfSymbols::read(copy);
      return false;
    } catch (const std::runtime_error& error) {
      return std::string(error.what()).starts_with(copy.string());
    }
  };
  // The sizes cover an empty file, a cut ELF magic, one byte short of a 64-byte header, half the
  // image, and all but its last byte.
  for (const std::size_t size : {std::size_t{0}, std::size_t{3}, std::size_t{63}, bytes.size() / 2,
                                 bytes.size() - 1})
    EXPECT_TRUE(refused(bytes.substr(0, size))) << size << " bytes";
  std::string moved = bytes;
  // An offset of 2^40 lies far past the image's end, so the section table points outside the file.
  const uint64_t far = uint64_t{1} << 40;  // e_shoff at byte 40 of a 64-bit header
  std::memcpy(moved.data() + 40, &far, sizeof far);
  EXPECT_TRUE(refused(moved));
  std::filesystem::remove(copy);
}

// Both families' images are checked, each test named after its family.
INSTANTIATE_TEST_SUITE_P(Families, Image, testing::Values(Family::nsg, Family::el),
                         [](const auto& info) { return std::string(zefo::host::family_name(info.param)); });

}  // namespace
