// Loads an ARM image's description as the ARM runner does, which checks the
// image contract again: prints the refusal and exits 1, or exits 0.
#include <exception>
#include <iostream>

#include "host/arm/elf_image.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: image_contract_probe IMAGE\n";
    return 2;
  }
  try {
    zefo::host::arm::ElfImage::read(argv[1]);
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  return 0;
}
