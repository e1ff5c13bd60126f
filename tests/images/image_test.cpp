// The images link against nothing and import only firmware services.
#include <gtest/gtest.h>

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

std::set<std::string> service_names() {
  std::set<std::string> names;
#define ZEFO_NAME(number, name) names.insert(#name);
  ZEFO_SERVICES(ZEFO_NAME)
#undef ZEFO_NAME
  return names;
}

// Every name in the service table is declared in the seam headers.
#define ZEFO_DECLARED(number, name) static_assert(sizeof(&name) > 0, #name);
ZEFO_SERVICES(ZEFO_DECLARED)
#undef ZEFO_DECLARED

bool sanitizer_symbol(const std::string& name) {
#ifdef ZEFO_SANITIZED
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
  for (const auto& name : dynamic.undefined)
    EXPECT_TRUE(services.contains(name) || sanitizer_symbol(name)) << "imports " << name;
  EXPECT_EQ(dynamic.exported, std::vector<std::string>{"main"});
}

TEST_P(Image, KeepsItsGlobalsFindable) {
  const auto symbols = ElfSymbols::read(zefo::host::image_path(GetParam()));
  for (const char* name : {"zefo::CONFIG_C", "zefo::ms_app", "zefo::text_length", "zefo::scroll_pos"})
    EXPECT_TRUE(symbols.find(name).has_value()) << name;
}

INSTANTIATE_TEST_SUITE_P(Families, Image, testing::Values(Family::nsg, Family::el),
                         [](const auto& info) { return std::string(zefo::host::family_name(info.param)); });

}  // namespace
