// fuzz_seeds TARGET FOLDER: writes the target's seed corpus into FOLDER.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "fuzz/seeds/seeds.h"

// Exit code 2 means wrong usage, and 1 means seeds() rejected the target or a file could not be
// written; otherwise the code is 0.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: fuzz_seeds TARGET FOLDER\n";
    return 2;
  }
  try {
    const std::filesystem::path folder = argv[2];
    std::filesystem::create_directories(folder);
    for (const auto& seed : zefo::fuzz::seeds(argv[1])) {
      // Each file is named seed- plus the seed's name and opened with truncation, so a rerun
      // replaces earlier output.
      std::ofstream out(folder / ("seed-" + seed.name), std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(seed.bytes.data()),
                static_cast<std::streamsize>(seed.bytes.size()));
      if (!out) throw std::runtime_error("cannot write into " + folder.string());
    }
  } catch (const std::exception& error) {
    std::cerr << "fuzz_seeds: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
