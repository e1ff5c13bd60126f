// The phone's drives: drive "N:" is the folder N/ under the phone directory.
// Backslashes are separators; a path that would leave its drive, or names a
// drive without a folder, fails like a missing file. Every file is opened by
// the kernel beneath its drive's folder (see beneath.h): a link that leads
// out of the drive fails like a missing file too, and is reported as refused.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory_resource>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/beneath.h"
#include "base/drive_folders.h"

struct stat;

namespace zefo::host {

// A path the phone asked for that was refused: it led out of its drive, or
// named something other than a regular file.
struct RefusedPath {
  std::string phone_path;
  std::filesystem::path host_path;
  int error = 0;  // as beneath.h gives it
  // "<phone path> (<host path>): refused: <why>"
  std::string describe() const;
};

class FileSystem {
 public:
  explicit FileSystem(const std::filesystem::path& phone_dir);
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;
  ~FileSystem();

  const std::filesystem::path& phone_dir() const { return drives_.phone_dir(); }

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

  // Each refused phone path once, in the order they were first refused; the
  // sink (if any) hears of each as it happens.
  const std::vector<RefusedPath>& refused() const { return refused_; }
  void set_refusal_sink(std::function<void(const RefusedPath&)> sink) {
    refusal_sink_ = std::move(sink);
  }

  std::size_t open_handles() const { return handles_.size(); }
  // A handle this phone gave out and that is closed now (handles are never
  // given out twice).
  bool closed(int32_t handle) const {
    return issued(handle) && !handles_.contains(handle);
  }
  // A handle this phone gave out, open or closed since.
  bool issued(int32_t handle) const { return handle >= first_handle && handle < next_handle_; }
  uint64_t opens() const { return opens_; }

  // While the applet runs one entry (its main, a message, a timer), the
  // folder of its last open stays open and a file beside it is opened from
  // there: a store load opens thousands of files in a few folders, and
  // walking each whole path again costs the kernel more than the read. The
  // tools change the phone's folders between entries, not during one, so the
  // folder kept is the one the path names; the phone drops it when the entry
  // ends.
  void keep_last_folder(bool keep);

 private:
  // The position and size are kept here, so that a seek costs no system
  // call: reads and writes go to the position with pread and pwrite. The
  // size is the file's as this phone last saw it; a write through any
  // handle has the others find it again.
  struct Handle {
    int fd = -1;
    bool writable = false;
    int drive = 0;
    int64_t position = 0;
    int64_t size = 0;
    uint64_t size_seen_at = 0;  // writes_ when `size` was taken
    bool cut_reads = true;  // short reads apply to this handle
  };
  int open_in_drive(int drive, const char* relative, int os_flags, mode_t permissions,
                    struct stat& status);
  int open_beside_last(int drive, std::string_view relative, int os_flags, mode_t permissions,
                       struct stat& status);
  void refuse(std::string_view phone_path, int error);

  base::DriveFolders drives_;
  std::vector<RefusedPath> refused_;
  std::function<void(const RefusedPath&)> refusal_sink_;
  // One node a file the applet opens, recycled from close to open.
  std::pmr::unsynchronized_pool_resource handle_nodes_;
  std::pmr::map<int32_t, Handle> handles_{&handle_nodes_};
  std::set<int> read_only_;
  static constexpr int32_t first_handle = 3;
  int32_t next_handle_ = first_handle;
  int64_t space_left_ = -1;
  int32_t short_reads_ = 0;
  std::string short_reads_only_;
  uint64_t opens_ = 0;
  uint64_t writes_ = 0;  // writes and truncations, all handles
  bool keep_last_folder_ = false;
  struct LastFolder {
    int drive = -1;
    std::string relative;
    base::Fd fd;
  } last_folder_;
};

}  // namespace zefo::host
