// The phone's drives: drive "N:" is the folder N/ under the phone directory.
// Backslashes are separators; a path that would leave its drive, or names a
// drive without a folder, fails like a missing file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace zefo::host {

class FileSystem {
 public:
  explicit FileSystem(std::filesystem::path phone_dir);
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;
  ~FileSystem();

  const std::filesystem::path& phone_dir() const { return phone_dir_; }

  // The host path of a phone path, or nothing when it names no drive folder or
  // would leave its drive.
  std::optional<std::filesystem::path> resolve(std::string_view phone_path) const;

  // Service semantics: a handle or -1; counts or -1.
  int32_t open(std::string_view phone_path, uint32_t flags, uint32_t mode);
  int32_t read(int32_t handle, std::span<std::byte> buffer);
  int32_t write(int32_t handle, std::span<const std::byte> data);
  int32_t seek(int32_t handle, int32_t offset, int32_t origin);
  int32_t close(int32_t handle);

  // Control: a drive whose files cannot be created or written.
  void set_read_only(int drive, bool read_only);
  // Control: writes stop after this many more bytes (a full disk); -1 = never.
  void set_space_left(int64_t bytes) { space_left_ = bytes; }
  // Control: make every read come up short by this many bytes (0 = off),
  // or only reads of files opened later whose phone path contains `only`.
  void set_short_reads(int32_t bytes, std::string only = {}) {
    short_reads_ = bytes;
    short_reads_only_ = std::move(only);
  }

  std::size_t open_handles() const { return handles_.size(); }
  uint64_t opens() const { return opens_; }

 private:
  struct Handle {
    int fd = -1;
    bool writable = false;
    int drive = 0;
    bool cut_reads = true;  // short reads apply to this handle
  };
  std::filesystem::path phone_dir_;
  std::map<int32_t, Handle> handles_;
  std::set<int> read_only_;
  int32_t next_handle_ = 3;
  int64_t space_left_ = -1;
  int32_t short_reads_ = 0;
  std::string short_reads_only_;
  uint64_t opens_ = 0;
};

}  // namespace zefo::host
