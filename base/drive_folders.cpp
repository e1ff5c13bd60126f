/*
 * Opens the phone directory and each numbered drive folder beneath it once, and caches them as
 * directory handles. drive() returns a cached handle or opens one through open_drive, which opens
 * the phone directory first and records the folder's device and inode. reopen compares those
 * against a fresh open.
 */
#include "base/drive_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zefo::base {

int DriveFolders::open_phone(bool create) {
  if (phone_) return phone_.get();
  if (create) {
    std::error_code error;  // the open below reports a failure
    std::filesystem::create_directories(phone_dir_, error);
  }
  const int fd = ::open(phone_dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -errno;
  phone_ = Fd(fd);
  return fd;
}

int DriveFolders::open_drive(int number, bool create, Held& into) {
  const int phone = open_phone(create);
  if (phone < 0) return phone;
  // A one-digit name: drive 3 gives "3"; both callers limit the number to 0–9.
  const char name[2] = {static_cast<char>('0' + number), '\0'};
  int fd = open_beneath(phone, name, O_RDONLY | O_DIRECTORY);
  if (fd == -ENOENT && create) {
    // EEXIST means the folder appeared meanwhile, and the open below takes whatever is there.
    if (::mkdirat(phone, name, 0755) != 0 && errno != EEXIST) return -errno;
    fd = open_beneath(phone, name, O_RDONLY | O_DIRECTORY);
  }
  if (fd < 0) return fd;
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    const int error = errno;
    ::close(fd);
    return -error;
  }
  into = Held{Fd(fd), status.st_dev, status.st_ino};
  return fd;
}

int DriveFolders::drive(int number, bool create) {
  if (number < 0 || number >= drive_count) return -ENOENT;
  Held& held = drives_[static_cast<std::size_t>(number)];
  if (held.fd) return held.fd.get();
  return open_drive(number, create, held);
}

bool DriveFolders::reopen(int number) {
  if (number < 0 || number >= drive_count) return false;
  Held& held = drives_[static_cast<std::size_t>(number)];
  if (!held.fd) return false;
  // Cleared so open_phone opens the path anew instead of returning the old handle.
  phone_ = Fd();  // the phone folder may have been made again too
  Held fresh;
  if (open_drive(number, false, fresh) < 0) {
    // A failed open drops the held handle, so the next drive() call opens from scratch.
    held = Held{};
    return false;
  }
  // Same device and inode means the held handle still names that folder; fresh is then closed on
  // return.
  const bool other = fresh.device != held.device || fresh.inode != held.inode;
  if (other) held = std::move(fresh);
  return other;
}

}  // namespace zefo::base
