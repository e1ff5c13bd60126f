/*
 * Finds the applet's settings file on a phone folder, reads it whole or falls back to the built-in
 * defaults, and writes it back. Every access first gets a drive's root handle from DriveFolders
 * and then opens the path beneath that root, so the file is resolved inside the drive folder.
 * Refusals become a Failure naming a host path. locate records in `exists` whether the file is
 * there. read_bytes trusts that flag and returns the defaults without opening anything when it is
 * false.
 */
#include "tools/settings/settings_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "base/beneath.h"
#include "base/drive_folders.h"
#include "settings/config.h"
#include "tools/common/errors.h"
#include "tools/common/files.h"
#include "tools/settings/settings_block.h"

namespace zefo::tool::settings {

namespace fs = std::filesystem;

namespace {

constexpr const char* beneath_drive = "ZBin/etc/Zefo.bcfg";
constexpr const char* folder_beneath_drive = "ZBin/etc";
constexpr const char* file_name = "Zefo.bcfg";

[[noreturn]] void refuse(const fs::path& path, int error) {
  throw Failure(path.string() + ": " + base::describe_open_error(error));
}

// Whether the file (or with `folder`, its folder) is on the drive: false
// when missing, a Failure when the way to it is refused.
bool present(base::DriveFolders& drives, int drive, bool folder) {
  const fs::path host_path =
      drives.phone_dir() / std::to_string(drive) / (folder ? folder_beneath_drive : beneath_drive);
  const int root = drives.drive(drive);
  if (root == -ENOENT) return false;
  // For the file, three parents up from phone/4/ZBin/etc/Zefo.bcfg gives phone/4, the drive folder
  // whose root could not be opened.
  if (root < 0) refuse(host_path.parent_path().parent_path().parent_path(), -root);
  const int fd = folder ? base::open_folder_beneath(root, folder_beneath_drive, false)
                        : base::open_file_beneath(root, beneath_drive, O_RDONLY);
  // ENOTDIR (for example, ZBin being a plain file) is treated like a missing file, not as a
  // refusal.
  if (fd == -ENOENT || fd == -ENOTDIR) return false;
  if (fd < 0) refuse(host_path, -fd);
  ::close(fd);
  return true;
}

// Both paths are built from the same drive number: the host path for opening and messages, and
// "N:\ZBin\etc\Zefo.bcfg" in the phone's own form.
SettingsFile on_drive(const fs::path& phone_dir, int drive, bool exists) {
  return {phone_dir, drive, phone_dir / std::to_string(drive) / "ZBin" / "etc" / file_name,
          std::to_string(drive) + ":\\ZBin\\etc\\Zefo.bcfg", exists};
}

}  // namespace

SettingsFile locate(const fs::path& phone_dir) {
  base::DriveFolders drives(phone_dir);
  // A file on drive 4 wins. Failing that, an existing drive-4 ZBin\etc folder still picks drive 4,
  // with `exists` false. Only then is drive 0 chosen, whether or not its file exists.
  if (present(drives, 4, false)) return on_drive(phone_dir, 4, true);
  if (present(drives, 4, true)) return on_drive(phone_dir, 4, false);
  return on_drive(phone_dir, 0, present(drives, 0, false));
}

std::vector<uint8_t> default_block() {
  // Ties the compiled-in block to block_size, so the memcpy copies exactly the 1732 bytes the
  // parser expects.
  static_assert(sizeof(zefo::CONFIG_C) == block_size);
  std::vector<uint8_t> bytes(block_size);
  std::memcpy(bytes.data(), &zefo::CONFIG_C, block_size);
  return bytes;
}

std::vector<uint8_t> read_file(const fs::path& path) {
  const std::string text = read_whole_file(path, "a settings file (Zefo.bcfg)");
  // Any length is returned as is; sizes other than 1732 are left for parse to note.
  return {text.begin(), text.end()};
}

std::vector<uint8_t> read_bytes(const SettingsFile& file) {
  // No disk access for a file locate found missing: the defaults stand in for its contents.
  if (!file.exists) return default_block();
  base::DriveFolders drives(file.phone_dir);
  const int root = drives.drive(file.drive);
  // A negative root is passed through as the error code, so refuse reports it under the file's
  // host path.
  const int fd = root < 0 ? root : base::open_file_beneath(root, beneath_drive, O_RDONLY);
  if (fd < 0) refuse(file.host_path, -fd);
  const base::Fd handle(fd);
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  // Reads until end of file, retrying reads interrupted by a signal.
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Failure(file.host_path.string() + ": read failed: " + std::strerror(errno));
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return bytes;
}

// Through the folder's handle, opened beneath the drive: the applet sees the
// old file or the new one.
void write_bytes(const SettingsFile& file, const std::vector<uint8_t>& bytes) {
  base::DriveFolders drives(file.phone_dir);
  const int root = drives.drive(file.drive, true);
  const fs::path folder_path = file.host_path.parent_path();
  // The folder is opened beneath the drive with creation asked for. A refusal is reported as the
  // folder that cannot be created.
  const int folder_fd =
      root < 0 ? root : base::open_folder_beneath(root, folder_beneath_drive, true);
  if (folder_fd < 0)
    throw Failure(folder_path.string() +
                  ": cannot be created: " + base::describe_open_error(-folder_fd));
  const base::Fd folder(folder_fd);
  // The writer gets the folder handle and the bare file name, so the new file lands inside the
  // folder opened beneath the drive. The host path is passed alongside it.
  FileWriter writer(folder_fd, file_name, file.host_path);
  writer.write(bytes);
  writer.commit();
}

}  // namespace zefo::tool::settings
