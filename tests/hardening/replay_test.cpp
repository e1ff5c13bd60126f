// Replays a fuzz target's seeds and every input it ever crashed or hung on
// (fuzz/regressions/TARGET/, one named file each) through its own entry
// point. The target checks what it must and aborts on a breach.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/seeds/seeds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int run(const std::vector<uint8_t>& bytes) {
  // An empty input still gets a valid pointer, as libFuzzer gives it.
  static const uint8_t nothing = 0;
  return LLVMFuzzerTestOneInput(bytes.empty() ? &nothing : bytes.data(), bytes.size());
}

TEST(ZEFO_FUZZ_SUITE, Seeds) {
  const auto seeds = zefo::fuzz::seeds(ZEFO_FUZZ_TARGET);
  ASSERT_FALSE(seeds.empty());
  for (const auto& seed : seeds) {
    SCOPED_TRACE(seed.name);
    EXPECT_EQ(run(seed.bytes), 0);
  }
}

TEST(ZEFO_FUZZ_SUITE, Regressions) {
  const std::filesystem::path folder = ZEFO_FUZZ_REGRESSIONS;
  if (!std::filesystem::exists(folder)) GTEST_SKIP() << "no regressions for " << ZEFO_FUZZ_TARGET;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().filename() != "README.md")
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(run(bytes), 0);
  }
}

}  // namespace
