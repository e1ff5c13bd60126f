#include "host/runtime/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "firmware/runtime.h"

namespace zefo::host {

FileSystem::FileSystem(std::filesystem::path phone_dir) : phone_dir_(std::move(phone_dir)) {}

FileSystem::~FileSystem() {
  for (auto& [handle, open] : handles_) ::close(open.fd);
}

std::optional<std::filesystem::path> FileSystem::resolve(std::string_view phone_path) const {
  if (phone_path.size() < 2 || phone_path[1] != ':') return std::nullopt;
  const char drive = phone_path[0];
  if (drive < '0' || drive > '9') return std::nullopt;
  std::vector<std::string_view> parts;
  std::string_view rest = phone_path.substr(2);
  while (!rest.empty()) {
    const std::size_t cut = rest.find_first_of("\\/");
    const std::string_view part = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return std::nullopt;  // would leave the drive
      parts.pop_back();
      continue;
    }
    if (part.find('\0') != std::string_view::npos) return std::nullopt;
    parts.push_back(part);
  }
  // A drive without its folder needs no check of its own: nothing below it
  // opens, and the drive itself is no regular file.
  std::filesystem::path path = phone_dir_ / std::string(1, drive);
  for (auto part : parts) path /= std::string(part);
  return path;
}

namespace {
// A created file gets the permissions the caller's mode asks for.
mode_t creation_mode(uint32_t mode) {
  return ((mode & FW_MODE_READ) != 0 ? 0444 : 0) | ((mode & FW_MODE_WRITE) != 0 ? 0222 : 0);
}
}  // namespace

int32_t FileSystem::open(std::string_view phone_path, uint32_t flags, uint32_t mode) {
  ++opens_;
  const auto path = resolve(phone_path);
  if (!path) return -1;
  const uint32_t access = flags & 3u;
  const bool create = (flags & FW_OPEN_CREATE) != 0;
  const bool truncate = (flags & FW_OPEN_TRUNCATE) != 0;
  const bool writing = access != 0 || create || truncate;
  const int drive = phone_path[0] - '0';
  if (writing && read_only_.contains(drive)) return -1;

  int os_flags = O_CLOEXEC;
  os_flags |= access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
  if (create) os_flags |= O_CREAT;
  if (truncate) os_flags |= O_TRUNC;
  const int fd = ::open(path->c_str(), os_flags, creation_mode(mode));
  if (fd < 0) return -1;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return -1;
  }
  const int32_t handle = next_handle_++;
  const bool cut_reads =
      short_reads_only_.empty() || phone_path.find(short_reads_only_) != std::string_view::npos;
  handles_.emplace(handle, Handle{fd, access != 0, drive, cut_reads});
  return handle;
}

int32_t FileSystem::read(int32_t handle, std::span<std::byte> buffer) {
  auto found = handles_.find(handle);
  if (found == handles_.end()) return -1;
  std::size_t count = buffer.size();
  if (short_reads_ > 0 && found->second.cut_reads)
    count -= std::min<std::size_t>(count, static_cast<std::size_t>(short_reads_));
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::read(found->second.fd, buffer.data() + done, count - done);
    if (got < 0) return done > 0 ? static_cast<int32_t>(done) : -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<int32_t>(done);
}

int32_t FileSystem::write(int32_t handle, std::span<const std::byte> data) {
  auto found = handles_.find(handle);
  if (found == handles_.end() || !found->second.writable) return -1;
  std::size_t count = data.size();
  if (space_left_ >= 0) {
    count = std::min<std::size_t>(count, static_cast<std::size_t>(space_left_));
    space_left_ -= static_cast<int64_t>(count);
  }
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(found->second.fd, data.data() + done, count - done);
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
  return static_cast<int32_t>(done);
}

int32_t FileSystem::seek(int32_t handle, int32_t offset, int32_t origin) {
  auto found = handles_.find(handle);
  if (found == handles_.end()) return -1;
  const int whence = origin == FW_SEEK_START ? SEEK_SET
                     : origin == FW_SEEK_END ? SEEK_END
                                             : SEEK_CUR;
  const off_t position = ::lseek(found->second.fd, offset, whence);
  if (position < 0 || position > INT32_MAX) return -1;
  return static_cast<int32_t>(position);
}

int32_t FileSystem::close(int32_t handle) {
  auto found = handles_.find(handle);
  if (found == handles_.end()) return -1;
  ::close(found->second.fd);
  handles_.erase(found);
  return 0;
}

void FileSystem::set_read_only(int drive, bool read_only) {
  if (read_only)
    read_only_.insert(drive);
  else
    read_only_.erase(drive);
}

}  // namespace zefo::host
