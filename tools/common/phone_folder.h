// The phone folder a command works on: the one given with --phone, else
// ZEFO_PHONE, else the default under the XDG data folder. A missing one is
// made, for commands that write, with every folder the applet expects.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace zefo::tool {

// Where the phone is, and whether it is the default one (so that messages
// can say so).
struct PhoneFolder {
  std::filesystem::path path;
  bool chosen = true;  // false: neither --phone nor ZEFO_PHONE named it
};

// `option` is --phone's value when it was given. An empty --phone is a
// UsageError naming `command`; without it ZEFO_PHONE (when not empty), else
// $XDG_DATA_HOME/zefo/phone (an absolute XDG_DATA_HOME only), else
// $HOME/.local/share/zefo/phone. Failure when there is no HOME to put it in.
PhoneFolder resolve_phone(const std::optional<std::string>& option, const std::string& command);

// Makes a missing phone: drives 0: and 4:, and 0:\ZBin\etc where the applet
// writes its settings file; says so on `note` once per process ("zefo: made a
// new phone in DIR ..."). A phone that exists is left as it is. Throws
// Failure naming the folder when it cannot be made or is not a folder.
void ensure_phone(const PhoneFolder& phone, std::ostream& note);
void ensure_phone(const std::filesystem::path& phone, std::ostream& note);

// For commands that only read: Failure when the folder is missing (for the
// default phone, with a word on how to make it).
void require_phone(const PhoneFolder& phone);
void require_phone(const std::filesystem::path& phone);

// Held by everything that writes a phone (the organizer commands, the
// settings commands, `zefo live` while it writes): an exclusive flock on
// ".zefo-lock" in the phone folder, which also holds the holder's pid. A
// second writer waits up to `wait` (ZEFO_LOCK_WAIT seconds when set, else
// 10 s), then fails with "another zefo is writing this phone (pid N)".
// Released when destroyed; the kernel releases it when the process ends.
class PhoneLock {
 public:
  explicit PhoneLock(const std::filesystem::path& phone);
  PhoneLock(const std::filesystem::path& phone, std::chrono::milliseconds wait);
  ~PhoneLock();
  PhoneLock(const PhoneLock&) = delete;
  PhoneLock& operator=(const PhoneLock&) = delete;

  // The wait when none is given: ZEFO_LOCK_WAIT (seconds), else 10 s.
  static std::chrono::milliseconds default_wait();

 private:
  int fd_ = -1;
};

}  // namespace zefo::tool
