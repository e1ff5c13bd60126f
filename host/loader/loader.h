// The applet loader: places a fresh image of one family, gives it its start
// conditions, calls its entry point, and unloads it once the applet's teardown
// has handed the image block back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/loader/elf_symbols.h"
#include "host/phone/family.h"
#include "host/phone/phone.h"

namespace zefo::host {

// Where the images are: $ZEFO_IMAGE_DIR; else, for an installed zefo, the
// image folder beside its binary (bin/../lib/zefo); else the build's own.
std::filesystem::path image_dir();
std::filesystem::path image_path(Family family);

class Applet {
 public:
  // Loads the image of the phone's family. Throws std::runtime_error naming the
  // file when it cannot be placed.
  explicit Applet(Phone& phone);
  Applet(Phone& phone, const std::filesystem::path& image);
  ~Applet();
  Applet(const Applet&) = delete;
  Applet& operator=(const Applet&) = delete;

  // Calls main; returns its result.
  int start();
  // Closes the applet's process (close handler, then the teardown it asks
  // for); the image is unloaded when the teardown released it.
  void close();
  bool loaded() const { return handle_ != nullptr; }
  // The applet's process id, 0 before start or after close.
  uint32_t process_id() const { return process_id_; }

  // A global of the image by name, for inspection; nullptr when unknown.
  void* global(std::string_view name) const;
  template <typename T>
  T* global_as(std::string_view name) const {
    return static_cast<T*>(global(name));
  }
  // Called by the phone's release routine for an address inside the image.
  bool owns_address(const void* address) const;
  void mark_released() { released_ = true; }

  static Applet* find_by_address(const void* address);

 private:
  void unload();
  Phone& phone_;
  std::filesystem::path image_;
  void* handle_ = nullptr;
  uintptr_t base_ = 0;
  uintptr_t end_ = 0;
  ElfSymbols symbols_;
  uint32_t process_id_ = 0;
  bool released_ = false;
  std::filesystem::path copy_;  // a private copy placed instead of the image
};

}  // namespace zefo::host
