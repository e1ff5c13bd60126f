// Files beneath a folder, resolved by the kernel. A phone folder is outside
// input (shared, unpacked from archives), so a link inside it must never lead
// to a file of the user's: every path is opened relative to a directory
// handle and no step of its resolution may leave that directory.
//
// Where the kernel has openat2, it does the whole resolution with
// RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS. Where it has not, a walk opens each
// component with O_NOFOLLOW relative to the handle of its parent and follows
// a link only by reading it and resolving its target the same way: relative
// targets are followed while they stay beneath the root, absolute ones are
// refused, ".." is taken from the walk's own stack of handles (never from the
// file system), and more than 40 links in one path is a loop. Both ways give
// the same answers, so a link that stays inside keeps working either way.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>

namespace zefo::base {

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// The error a file that is not a regular file (a folder, a FIFO, a device)
// is refused with; beside the errno values of open.
inline constexpr int not_a_regular_file = 4096;

// Opens `relative` beneath the directory `root`. `relative` uses '/' between
// components and must not start with '/'. The open never blocks (a FIFO opens
// without waiting for its other end). Returns the descriptor, or minus the
// error: ENOENT, EXDEV (a link leads out of `root`), ELOOP (a link loop, too
// many links, or a link into a process's own files), ENOTDIR and the like.
int open_beneath(int root, const char* relative, int flags, mode_t mode = 0);

// A regular file beneath `root`: open_beneath, then anything else is closed
// and refused with not_a_regular_file. The file's status is left in `status`
// when given (its size saves the phone a seek to the end).
int open_file_beneath(int root, const char* relative, int flags, mode_t mode = 0,
                      struct stat* status = nullptr);

// The folder `relative` beneath `root`, created with its missing parents when
// `create` is set. Returns the descriptor or minus the error.
int open_folder_beneath(int root, std::string_view relative, bool create);

// Why a path was refused or could not be opened, in words, for an error
// message naming the path ("a link leads out of the drive folder"...).
std::string describe_open_error(int error);

// True for the errors that mean a path was refused, not merely absent.
bool is_refusal(int error);

// Whether the kernel resolves beneath (openat2). Tests switch to the walk to
// hold both ways to the same answers.
bool kernel_resolves_beneath();
void use_component_walk(bool walk);

}  // namespace zefo::base
