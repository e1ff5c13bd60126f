// The ARM applet loader: places an ARM image of one family in one block of
// the emulated CPU's memory, applies its relocations, calls main, and
// serves its software interrupts through the bridge. It mirrors the host
// loader (host/loader/loader.h): the image counts released only when the
// release routine is handed the block start; any other address inside the
// image is a fault.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/arm/arena.h"
#include "host/arm/bridge.h"
#include "host/arm/cpu.h"
#include "host/arm/elf_image.h"
#include "host/phone/family.h"
#include "host/phone/phone.h"

namespace zefo::host::arm {

// Zefo_<family>.elf in $ZEFO_IMAGE_DIR, else in the build's images folder.
std::filesystem::path image_path(Family family);

struct ArmOptions {
  bool count_instructions = false;  // basic-block counting, for figures
  // A hook on every access (slower: for tests and checked runs). The run
  // stops at any unaligned halfword or word access (an ARM926 would load a
  // rotated word there, which the emulator does not model) and at a store
  // into the guard bytes after a block, at the instruction itself; without
  // it the block's release or the close finds the changed guard.
  bool check_accesses = false;
  std::size_t memory_size = 64u << 20;
  std::size_t stack_size = 1u << 20;
};

class ArmApplet {
 public:
  // Throws std::runtime_error naming the file when the image breaks the
  // image contract or cannot be placed.
  explicit ArmApplet(Phone& phone, ArmOptions options = {});
  ArmApplet(Phone& phone, const std::filesystem::path& image, ArmOptions options = {});
  ~ArmApplet();
  ArmApplet(const ArmApplet&) = delete;
  ArmApplet& operator=(const ArmApplet&) = delete;

  int start();
  void close();
  bool loaded() const { return loaded_; }
  bool released() const { return released_; }
  uint32_t process_id() const { return process_id_; }

  // Guest addresses: the block start and a global by name (nullopt when
  // unknown).
  uint32_t block_start() const { return block_; }
  uint32_t block_size() const { return block_size_; }
  std::optional<uint32_t> global(std::string_view name) const;
  // Reading the applet's memory for inspection (0 outside it).
  uint32_t read32(uint32_t guest) const;
  std::u16string wide_text(uint32_t guest_string) const;
  const void* host_address(uint32_t guest) const;

  uint64_t instructions() const { return cpu_->instructions(); }
  uint64_t stores() const { return cpu_->stores(); }
  uint64_t service_calls() const { return cpu_->interrupts(); }
  // Calls a guest function directly (tests and benchmarks).
  uint32_t call(uint32_t function, std::initializer_list<uint32_t> args);
  // Guest address of a routine that calls firmware service `service` and
  // returns, as the applet's own calls do (the firmware fuzz target).
  uint32_t service_routine(uint32_t service);

 private:
  bool release_image(uint32_t address);
  void unload();
  Phone& phone_;
  std::filesystem::path image_;
  ElfImage elf_;
  std::shared_ptr<Arena> arena_;
  std::unique_ptr<Cpu> cpu_;
  std::unique_ptr<Bridge> bridge_;
  uint32_t block_ = 0;
  uint32_t block_size_ = 0;
  uint32_t pages_ = 0, pages_size_ = 0;  // the block's whole pages
  uint32_t process_id_ = 0;
  bool loaded_ = false;
  bool released_ = false;
  std::map<uint32_t, uint32_t> service_routines_;
};

}  // namespace zefo::host::arm
