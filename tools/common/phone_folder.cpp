/*
 * Finds the phone folder, makes or checks it, and guards writes with a lock file. resolve_phone
 * picks --phone, then ZEFO_PHONE, then a default under XDG_DATA_HOME or HOME, and records whether
 * the user chose it; ensure_phone and require_phone use that flag for their messages. PhoneLock
 * opens .zefo-lock inside the folder and retries a non-blocking exclusive flock every 10 ms until
 * its wait runs out. It then writes its pid into the file so that a blocked second process can
 * name the holder. The folder must exist before locking, because open creates only the file.
 */
#include "tools/common/phone_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "tools/common/errors.h"

namespace zefo::tool {

namespace fs = std::filesystem;

namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable and an empty one both read as "", and callers treat them alike.
  return value != nullptr ? value : "";
}

fs::path default_phone() {
  // The XDG base directory rules: a relative XDG_DATA_HOME is invalid and
  // ignored.
  const std::string data = environment("XDG_DATA_HOME");
  if (!data.empty() && fs::path(data).is_absolute()) return fs::path(data) / "zefo" / "phone";
  const std::string home = environment("HOME");
  if (home.empty())
    throw Failure(
        "no phone folder: give --phone DIR, or set ZEFO_PHONE, XDG_DATA_HOME or HOME");
  return fs::path(home) / ".local" / "share" / "zefo" / "phone";
}

}  // namespace

PhoneFolder resolve_phone(const std::optional<std::string>& option, const std::string& command) {
  if (option) {
    if (option->empty())
      throw UsageError(command + ": --phone: the folder name is empty; give a folder, or leave "
                                 "--phone out for the default phone");
    return {*option, true};
  }
  const std::string from_environment = environment("ZEFO_PHONE");
  // An empty ZEFO_PHONE falls through to the default, which is marked as not chosen.
  if (!from_environment.empty()) return {from_environment, true};
  return {default_phone(), false};
}

void ensure_phone(const PhoneFolder& phone, std::ostream& note) {
  // Per process, so the note is printed at most once even when several phones are made.
  static bool told = false;
  std::error_code error;
  // An existing path still goes through require_phone, so a file in its place fails as "is not a
  // folder".
  if (fs::exists(phone.path, error)) {
    require_phone(phone);
    return;
  }
  // Drive 4: stays empty, so that the settings file lives on 0: where the
  // applet looks when 4:\ZBin\etc is missing.
  for (const fs::path& folder : {phone.path / "0" / "ZBin" / "etc", phone.path / "4"}) {
    // create_directories also makes the parents, so phone.path and drive 0 come into being here.
    fs::create_directories(folder, error);
    if (error)
      throw Failure(phone.path.string() + ": the phone folder cannot be made: " + error.message());
  }
  if (!told) {
    note << "zefo: made a new phone in " << phone.path.string() << " (drives 0: and 4:)";
    if (!phone.chosen) note << "; it is the default phone: --phone DIR or ZEFO_PHONE choose another";
    note << "\n";
  }
  told = true;
}

void ensure_phone(const fs::path& phone, std::ostream& note) {
  ensure_phone(PhoneFolder{phone, true}, note);
}

void require_phone(const PhoneFolder& phone) {
  std::error_code error;
  if (fs::is_directory(phone.path, error)) return;
  if (fs::exists(phone.path, error)) throw Failure(phone.path.string() + ": is not a folder");
  if (!phone.chosen)
    throw Failure(phone.path.string() +
                  ": the default phone is not made yet (a command that writes makes it, e.g. "
                  "`zefo run`); or give --phone DIR");
  throw Failure(phone.path.string() + ": no such phone folder");
}

void require_phone(const fs::path& phone) { require_phone(PhoneFolder{phone, true}); }

}  // namespace zefo::tool

namespace zefo::tool {

namespace {

constexpr const char* lock_name = ".zefo-lock";

}  // namespace

std::chrono::milliseconds PhoneLock::default_wait() {
  const std::string text = environment("ZEFO_LOCK_WAIT");
  char* end = nullptr;
  const double seconds = text.empty() ? 10.0 : std::strtod(text.c_str(), &end);
  // Bad text falls back to 10 s: no number ("abc"), trailing text ("5s"), NaN or negatives (the
  // negated >= also catches NaN), or more than an hour. "2.5" gives 2500 ms.
  if (!text.empty() && (end == text.c_str() || *end != '\0' || !(seconds >= 0) || seconds > 3600))
    return std::chrono::seconds(10);
  return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
}

PhoneLock::PhoneLock(const fs::path& phone) : PhoneLock(phone, default_wait()) {}

PhoneLock::PhoneLock(const fs::path& phone, std::chrono::milliseconds wait) {
  const fs::path file = phone / lock_name;
  // O_NOFOLLOW makes a symbolic link at the lock name fail to open instead of being followed.
  // O_CREAT makes the file on first use.
  fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd_ < 0)
    throw Failure(file.string() + ": the phone cannot be locked for writing: " +
                  std::strerror(errno));
  const auto give_up = std::chrono::steady_clock::now() + wait;
  // Non-blocking, so this loop decides how long to wait and can give up at give_up. An interrupted
  // call retries at once.
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= give_up) {
      char text[32] = {};
      // Reads the holder's pid before closing. An empty or unreadable file gives 0, and the
      // message then leaves out the pid; strtol stops at the newline.
      const ssize_t got = ::pread(fd_, text, sizeof text - 1, 0);
      const long pid = got > 0 ? std::strtol(text, nullptr, 10) : 0;
      ::close(fd_);
      fd_ = -1;
      if (error != EWOULDBLOCK)
        throw Failure(file.string() + ": the phone cannot be locked for writing: " +
                      std::strerror(error));
      throw Failure(phone.string() + ": another zefo is writing this phone" +
                    (pid > 0 ? " (pid " + std::to_string(pid) + ")" : std::string()));
    }
    ::usleep(10000);
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Truncating first removes the previous holder's pid. A failed write only leaves the file empty,
  // so a waiter's message would lack the pid.
  if (::ftruncate(fd_, 0) == 0) {
    [[maybe_unused]] const ssize_t put = ::pwrite(fd_, pid.data(), pid.size(), 0);
  }
}

PhoneLock::~PhoneLock() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
}

}  // namespace zefo::tool
