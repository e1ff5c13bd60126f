// The drive folders of a phone directory, each opened once and kept as a
// directory handle that every file of the drive is opened beneath. The phone
// directory is the one the user named; a drive's folder inside it may be a
// link only when the link stays inside the phone directory.
#pragma once

#include <sys/types.h>

#include <array>
#include <filesystem>

#include "base/beneath.h"

namespace zefo::base {

inline constexpr int drive_count = 10;

class DriveFolders {
 public:
  explicit DriveFolders(std::filesystem::path phone_dir) : phone_dir_(std::move(phone_dir)) {}

  const std::filesystem::path& phone_dir() const { return phone_dir_; }

  // The handle of drive `number`'s folder (0 to 9), or minus the error:
  // ENOENT for a phone without that drive, EXDEV for a drive folder that is
  // a link out of the phone directory. With `create`, a missing drive folder
  // (and phone directory) is made: the tools do, the phone never does.
  int drive(int number, bool create = false);

  // After a miss beneath a drive: opens its folder again and tells whether
  // it is another folder than the one held (the folder was removed and made
  // again since), in which case the new one is held from now on.
  bool reopen(int number);

 private:
  struct Held {
    Fd fd;
    dev_t device = 0;
    ino_t inode = 0;
  };
  int open_phone(bool create);
  int open_drive(int number, bool create, Held& into);

  std::filesystem::path phone_dir_;
  Fd phone_;
  std::array<Held, drive_count> drives_;
};

}  // namespace zefo::base
