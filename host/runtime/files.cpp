/*
 * Maps phone paths such as 2:\a\b onto the numbered drive folders and serves the firmware's file
 * calls on integer handles. A path is parsed into a fixed buffer, then opened by descriptor
 * beneath its drive's folder, through the last folder kept open when that is on, with one retry if
 * the drive folder was made anew. Each handle keeps its own position and size, so reads and writes
 * are pread and pwrite at that position, and a shared write counter tells a handle when its cached
 * size may be stale.
 */
#include "host/runtime/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "base/beneath.h"
#include "firmware/runtime.h"

namespace zefo::host {

namespace {

// A phone path taken apart without allocating: its drive and the path beneath
// the drive's folder, '/' between components, "." and ".." already applied.
struct PhonePath {
  int drive = 0;
  std::size_t length = 0;
  char relative[PATH_MAX];  // null-terminated; "." for the drive itself
};

// Splits on either slash and skips empty and "." parts; for 2:\a\.\b\..\c the parts give a, then
// a/b, then a again, so relative ends as a/c with length 3.
bool parse_phone_path(std::string_view phone_path, PhonePath& out) {
  if (phone_path.size() < 2 || phone_path[1] != ':') return false;
  const char drive = phone_path[0];
  if (drive < '0' || drive > '9') return false;
  out.drive = drive - '0';
  std::size_t length = 0;
  std::string_view rest = phone_path.substr(2);
  while (!rest.empty()) {
    const std::size_t cut = rest.find_first_of("\\/");
    const std::string_view part = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (length == 0) return false;  // would leave the drive
      while (length > 0 && out.relative[length - 1] != '/') --length;
      if (length > 0) --length;
      continue;
    }
    // A zero byte inside a part would end the path early once relative is passed on as a C string.
    if (part.find('\0') != std::string_view::npos) return false;
    if (length + 1 + part.size() >= sizeof out.relative) return false;
    if (length > 0) out.relative[length++] = '/';
    std::memcpy(out.relative + length, part.data(), part.size());
    length += part.size();
  }
  out.length = length;
  // The drive itself, as in 3: alone, becomes "." for opening while length stays 0, so resolve
  // appends nothing.
  if (length == 0) out.relative[length++] = '.';
  out.relative[length] = '\0';
  return true;
}

}  // namespace

std::string RefusedPath::describe() const {
  return phone_path + " (" + host_path.string() + "): " + base::describe_open_error(error);
}

FileSystem::FileSystem(const std::filesystem::path& phone_dir) : drives_(phone_dir) {}

FileSystem::~FileSystem() {
  for (auto& [handle, open] : handles_) ::close(open.fd);
}

std::optional<std::filesystem::path> FileSystem::resolve(std::string_view phone_path) const {
  PhonePath where;
  if (!parse_phone_path(phone_path, where)) return std::nullopt;
  std::filesystem::path path = phone_dir() / std::string(1, static_cast<char>('0' + where.drive));
  if (where.length > 0) path /= std::string_view(where.relative, where.length);
  return path;
}

void FileSystem::keep_last_folder(bool keep) {
  keep_last_folder_ = keep;
  if (!keep) last_folder_ = LastFolder{};
}

// The file opened from the folder kept open; minus an error when it is not
// there. A link that leaves that folder (but maybe not the drive) fails here
// as well, and the caller then resolves the whole path from the drive.
int FileSystem::open_beside_last(int drive, std::string_view relative, int os_flags,
                                 mode_t permissions, struct stat& status) {
  const std::size_t cut = relative.rfind('/');
  // A file at the top of the drive has no folder to reuse; -ENOENT sends the caller on to the full
  // open.
  if (cut == std::string_view::npos) return -ENOENT;
  const std::string_view folder = relative.substr(0, cut);
  // The kept folder is reused only for the same drive and the same folder text; anything else
  // opens that folder afresh.
  if (!last_folder_.fd || last_folder_.drive != drive || last_folder_.relative != folder) {
    const int root = drives_.drive(drive);
    if (root < 0) return root;
    last_folder_ = LastFolder{};
    const int fd = base::open_beneath(root, std::string(folder).c_str(), O_PATH | O_DIRECTORY);
    if (fd < 0) return fd;
    last_folder_ = LastFolder{drive, std::string(folder), base::Fd(fd)};
  }
  return base::open_file_beneath(last_folder_.fd.get(), relative.data() + cut + 1, os_flags, permissions,
                           &status);
}

int FileSystem::open_in_drive(int drive, const char* relative, int os_flags, mode_t permissions,
                              struct stat& status) {
  if (keep_last_folder_) {
    // Any failure here, a real miss included, falls through to opening the whole path from the
    // drive.
    const int fd = open_beside_last(drive, relative, os_flags, permissions, status);
    if (fd >= 0) return fd;
  }
  const int root = drives_.drive(drive);
  if (root < 0) return root;
  const int fd = base::open_file_beneath(root, relative, os_flags, permissions, &status);
  // A miss may come from a drive folder made again since it was opened.
  if (fd == -ENOENT && drives_.reopen(drive))
    return base::open_file_beneath(drives_.drive(drive), relative, os_flags, permissions, &status);
  return fd;
}

void FileSystem::refuse(std::string_view phone_path, int error) {
  // Refusals are kept once per path and error pair; the same path refused for another reason is
  // recorded again.
  for (const RefusedPath& known : refused_)
    if (known.phone_path == phone_path && known.error == error) return;
  refused_.push_back(RefusedPath{std::string(phone_path), resolve(phone_path).value_or(""), error});
  if (refusal_sink_) refusal_sink_(refused_.back());
}

namespace {
// A created file gets the permissions the caller's mode asks for.
mode_t creation_mode(uint32_t mode) {
  // Asking for both read and write creates the file with 0666, asking for neither with no
  // permission bits.
  return ((mode & FW_MODE_READ) != 0 ? 0444 : 0) | ((mode & FW_MODE_WRITE) != 0 ? 0222 : 0);
}
}  // namespace

int32_t FileSystem::open(std::string_view phone_path, uint32_t flags, uint32_t mode) {
  ++opens_;
  PhonePath where;
  if (!parse_phone_path(phone_path, where)) return -1;
  // The low two bits give the access: 0 read only, 1 write only, 2 or 3 read and write.
  const uint32_t access = flags & 3u;
  const bool create = (flags & FW_OPEN_CREATE) != 0;
  const bool truncate = (flags & FW_OPEN_TRUNCATE) != 0;
  const bool writing = access != 0 || create || truncate;
  const int drive = where.drive;
  // A create or truncate on a read-only drive fails even when the access asked for is read only.
  if (writing && read_only_.contains(drive)) return -1;

  int os_flags = 0;
  os_flags |= access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
  if (create) os_flags |= O_CREAT;
  if (truncate) os_flags |= O_TRUNC;
  struct stat status {};
  const int fd = open_in_drive(drive, where.relative, os_flags, creation_mode(mode), status);
  if (fd < 0) {
    // Only errors that base::is_refusal counts as refusals are recorded; a plain miss just returns
    // -1.
    if (base::is_refusal(-fd)) refuse(phone_path, -fd);
    return -1;
  }
  // Truncating changes the size, so bumping the counter makes other handles on the file stat it
  // again at their next seek to the end.
  if (truncate) ++writes_;
  const int32_t handle = next_handle_++;
  // The path filter is judged once, here; the number of bytes to cut is read again at every read.
  const bool cut_reads =
      short_reads_only_.empty() || phone_path.find(short_reads_only_) != std::string_view::npos;
  handles_.emplace(handle, Handle{fd, access != 0, drive, 0, status.st_size, writes_, cut_reads});
  return handle;
}

int32_t FileSystem::read(int32_t handle, std::span<std::byte> buffer) {
  auto found = handles_.find(handle);
  if (found == handles_.end()) return -1;
  std::size_t count = buffer.size();
  // With short reads of 10 and a buffer of 4, count becomes 0 and the read returns 0.
  if (short_reads_ > 0 && found->second.cut_reads)
    count -= std::min<std::size_t>(count, static_cast<std::size_t>(short_reads_));
  std::size_t done = 0;
  while (done < count) {
    Handle& open = found->second;
    const ssize_t got = ::pread(open.fd, buffer.data() + done, count - done, open.position);
    if (got < 0 && errno == EINTR) continue;
    // A failure after some bytes reports those bytes; -1 only when nothing came in.
    if (got < 0) return done > 0 ? static_cast<int32_t>(done) : -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
    open.position += got;
  }
  return static_cast<int32_t>(done);
}

int32_t FileSystem::write(int32_t handle, std::span<const std::byte> data) {
  auto found = handles_.find(handle);
  if (found == handles_.end() || !found->second.writable) return -1;
  std::size_t count = data.size();
  if (space_left_ >= 0) {
    // Space is charged for the bytes asked, before writing: with 5 left, writing 8 puts 5 and
    // leaves 0, so later writes put nothing.
    count = std::min<std::size_t>(count, static_cast<std::size_t>(space_left_));
    space_left_ -= static_cast<int64_t>(count);
  }
  std::size_t done = 0;
  while (done < count) {
    Handle& open = found->second;
    const ssize_t put = ::pwrite(open.fd, data.data() + done, count - done, open.position);
    if (put < 0 && errno == EINTR) continue;
    // A failed pwrite ends the loop and returns what was done, which is 0 rather than -1 when
    // nothing was written.
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
    open.position += put;
    open.size = std::max(open.size, open.position);
    // This handle's stamp now matches the counter, while every other handle's falls behind and
    // makes it stat again.
    open.size_seen_at = ++writes_;
  }
  return static_cast<int32_t>(done);
}

int32_t FileSystem::seek(int32_t handle, int32_t offset, int32_t origin) {
  auto found = handles_.find(handle);
  if (found == handles_.end()) return -1;
  Handle& open = found->second;
  // Any origin other than start or end counts from the current position.
  int64_t base = open.position;
  if (origin == FW_SEEK_START) base = 0;
  if (origin == FW_SEEK_END) {
    if (open.size_seen_at != writes_) {  // written through another handle since
      struct stat status {};
      if (::fstat(open.fd, &status) != 0) return -1;
      open.size = status.st_size;
      open.size_seen_at = writes_;
    }
    base = open.size;
  }
  const int64_t position = base + offset;
  // A result below 0 or past INT32_MAX fails and leaves the position as it was; from 10, offset
  // -11 returns -1.
  if (position < 0 || position > INT32_MAX) return -1;
  open.position = position;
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
