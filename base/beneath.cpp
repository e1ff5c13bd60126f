#include "base/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace zefo::base {

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// As the kernel counts: more links than this in one resolution is a loop.
constexpr int max_links = 40;

std::atomic<bool> walk_forced{false};
// Set once a call shows the kernel lacks openat2; every later open walks.
std::atomic<bool> openat2_missing{false};

// The kernel's resolution: -ENOSYS where openat2 does not exist.
int openat2_beneath(int root, const char* relative, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  // EAGAIN: a rename elsewhere in the tree raced the resolution; try again.
  for (int attempt = 0;; ++attempt) {
    const long fd = ::syscall(SYS_openat2, root, relative, &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno == EINTR || (errno == EAGAIN && attempt < 8)) continue;
    return -errno;
  }
}

int openat_retrying(int dir, const char* name, int flags, mode_t mode) {
  for (;;) {
    const int fd = ::openat(dir, name, flags | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EINTR) return fd >= 0 ? fd : -errno;
  }
}

// The walk for kernels without openat2 (see the header). `rest` is what is
// left to resolve; a link's target is put in front of it.
int walk_beneath(int root, std::string_view relative, int flags, mode_t mode) {
  std::vector<Fd> folders;  // the folders below root on the way, innermost last
  std::string rest(relative);
  int links = 0;
  const auto here = [&] { return folders.empty() ? root : folders.back().get(); };
  for (;;) {
    const std::size_t start = rest.find_first_not_of('/');
    if (start == std::string::npos) return openat_retrying(here(), ".", flags, mode);
    const std::size_t end = rest.find('/', start);
    const std::string name = rest.substr(start, end - start);
    rest = end == std::string::npos ? std::string() : rest.substr(end);
    const bool last = rest.find_first_not_of('/') == std::string::npos;
    if (name == ".") continue;
    if (name == "..") {
      if (folders.empty()) return -EXDEV;
      folders.pop_back();
      continue;
    }
    const int fd =
        last ? openat_retrying(here(), name.c_str(), flags | O_NOFOLLOW, mode)
             : openat_retrying(here(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW, 0);
    if (fd >= 0) {
      if (last) return fd;
      folders.emplace_back(fd);
      continue;
    }
    // O_NOFOLLOW met a link (ELOOP, or ENOTDIR where a folder was asked for):
    // read it and resolve its target in its place.
    if (fd != -ELOOP && fd != -ENOTDIR) return fd;
    char target[PATH_MAX];
    const ssize_t length = ::readlinkat(here(), name.c_str(), target, sizeof target);
    if (length < 0) return fd;  // no link: the error stands
    if (++links > max_links) return -ELOOP;
    if (length == 0 || static_cast<std::size_t>(length) == sizeof target) return -ENOENT;
    if (target[0] == '/') return -EXDEV;
    rest = std::string(target, static_cast<std::size_t>(length)) + "/" + rest;
  }
}

}  // namespace

bool kernel_resolves_beneath() {
  if (openat2_missing.load()) return false;
  const int fd = openat2_beneath(AT_FDCWD, ".", O_PATH, 0);
  if (fd == -ENOSYS) openat2_missing.store(true);
  if (fd >= 0) ::close(fd);
  return fd != -ENOSYS;
}

void use_component_walk(bool walk) {
  walk_forced.store(walk);
}

int open_beneath(int root, const char* relative, int flags, mode_t mode) {
  if (*relative == '/') return -EXDEV;
  if (!walk_forced.load(std::memory_order_relaxed) &&
      !openat2_missing.load(std::memory_order_relaxed)) {
    const int fd = openat2_beneath(root, relative, flags, mode);
    if (fd != -ENOSYS) return fd;
    openat2_missing.store(true);
  }
  return walk_beneath(root, relative, flags, mode);
}

int open_file_beneath(int root, const char* relative, int flags, mode_t mode, struct stat* status) {
  // Non-blocking, so a FIFO opens (or fails) at once instead of waiting for
  // a writer; regular files ignore the flag.
  const int fd = open_beneath(root, relative, flags | O_NONBLOCK | O_NOCTTY, mode);
  // A folder opened for writing, a FIFO without a reader, a socket.
  if (fd == -EISDIR || fd == -ENXIO) return -not_a_regular_file;
  if (fd < 0) return fd;
  struct stat own {};
  if (status == nullptr) status = &own;
  if (::fstat(fd, status) != 0 || !S_ISREG(status->st_mode)) {
    ::close(fd);
    return -not_a_regular_file;
  }
  return fd;
}

int open_folder_beneath(int root, std::string_view relative, bool create) {
  const std::string whole = relative.empty() ? std::string(".") : std::string(relative);
  int fd = open_beneath(root, whole.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd != -ENOENT || !create) return fd;
  // Made one folder at a time, each in the handle of its resolved parent:
  // mkdirat never follows a link, so a dangling one stays missing.
  Fd parent;
  std::size_t from = 0;
  while (from < relative.size()) {
    std::size_t cut = relative.find('/', from);
    if (cut == std::string_view::npos) cut = relative.size();
    const std::string name(relative.substr(from, cut - from));
    const std::string prefix(relative.substr(0, cut));
    from = cut + 1;
    if (name.empty() || name == ".") continue;
    fd = open_beneath(root, prefix.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd == -ENOENT) {
      if (::mkdirat(parent ? parent.get() : root, name.c_str(), 0755) != 0 && errno != EEXIST)
        return -errno;
      fd = open_beneath(root, prefix.c_str(), O_RDONLY | O_DIRECTORY);
    }
    if (fd < 0) return fd;
    parent = Fd(fd);
  }
  return parent ? parent.release() : open_beneath(root, ".", O_RDONLY | O_DIRECTORY);
}

std::string describe_open_error(int error) {
  switch (error) {
    case EXDEV:
      return "refused: a link leads out of the drive's folder";
    case ELOOP:
      return "refused: a link loop, too many links, or a link into a process's own files";
    case not_a_regular_file:
      return "refused: not a regular file";
    case ENOENT:
      return "no such file";
    default:
      return std::strerror(error);
  }
}

bool is_refusal(int error) {
  return error == EXDEV || error == ELOOP || error == not_a_regular_file;
}

}  // namespace zefo::base
