/*
 * Reads a named file whole, writes files atomically through a hidden temporary that is synced and
 * renamed over the target, and buffers streamed text while keeping the first write error. A
 * FileWriter is opened by a constructor, fed by write or write_some, then finished by commit;
 * destroying it uncommitted removes the temporary. WriterBuf and the standard output buffer hold
 * 64 KiB each and report a lost write only through check and flush_stdout.
 */
#include "tools/common/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <random>

#include "tools/common/errors.h"
#include "tools/common/text.h"

namespace zefo::tool {

std::string read_whole_file(const std::filesystem::path& path, std::string_view wanted) {
  const std::string name = printable(path.string());
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Failure(name + ": cannot be read: " + std::strerror(errno));
  // Closes the descriptor on every exit from the function, the throws included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  // A failed fstat is passed over; the read loop then reports any real fault.
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode))
    throw Failure(name + ": is a folder; give " + std::string(wanted));
  std::string text;
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Failure(name + ": cannot be read: " + std::strerror(errno));
    // A read of 0 bytes is end of file.
    if (got == 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace zefo::tool

namespace zefo::tool {

namespace {

std::string reason(int error) { return std::strerror(error); }

}  // namespace

FileWriter::FileWriter(const std::filesystem::path& target) : shown_(target) {
  if (target.empty()) throw Failure("no file name given");
  name_ = target.filename().string();
  // A bare name such as "out.txt" has an empty parent, so its folder is ".".
  const std::filesystem::path folder =
      target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  struct stat info {};
  // A missing target fails stat and takes the temporary-file path, like an existing regular file.
  if (::stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    if (S_ISDIR(info.st_mode)) throw Failure(printable(target.string()) + ": is a folder");
    // A device or pipe is written as it is.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) fail("cannot be opened for writing", errno);
    file_ = base::Fd(fd);
    // in_place_ makes commit only close and the destructor remove nothing.
    in_place_ = true;
    return;
  }
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0)
    throw Failure(printable(target.string()) + ": cannot be written: the folder " +
                  printable(folder.string()) + ": " + reason(errno));
  folder_ = base::Fd(folder_fd);
  open_in(folder_fd, 0666);
}

FileWriter::FileWriter(int folder, const std::string& name, const std::filesystem::path& shown,
                       mode_t mode)
    : name_(name), shown_(shown) {
  // A private copy of the descriptor, so this writer can close its own while the caller keeps
  // `folder`.
  const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) fail("cannot be written", errno);
  folder_ = base::Fd(copy);
  open_in(copy, mode);
}

void FileWriter::open_in(int folder, mode_t mode) {
  // A fresh name each time (O_EXCL): a leftover, or a link put in its place,
  // is never followed, and two writers never share one.
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temporary = "." + name_ + ".";
    // Six picks from 36 characters, giving a name such as ".log.txt.k3x9a0.part".
    for (int i = 0; i < 6; ++i) temporary += letters[random() % (sizeof letters - 1)];
    temporary += ".part";
    const int fd = ::openat(folder, temporary.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      file_ = base::Fd(fd);
      temporary_ = std::move(temporary);
      on_signal_.emplace(shown_.parent_path() / temporary_);
      return;
    }
    // Only a name collision tries again; any other error fails at once, and 100 collisions fail as
    // EEXIST.
    if (errno != EEXIST) fail("cannot be written", errno);
  }
  fail("cannot be written", EEXIST);
}

FileWriter::~FileWriter() {
  if (done_ || in_place_) return;
  // Closed before the temporary name is removed.
  file_ = base::Fd();
  if (!temporary_.empty()) ::unlinkat(folder_.get(), temporary_.c_str(), 0);
}

void FileWriter::fail(const char* what, int error) const {
  throw Failure(printable(shown_.string()) + ": " + what + ": " + reason(error));
}

// Loops over partial writes; a write of 0 bytes is taken as EIO so the loop cannot spin.
int FileWriter::write_some(std::span<const uint8_t> bytes) noexcept {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(file_.get(), bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    if (put == 0) return EIO;
    done += static_cast<std::size_t>(put);
  }
  return 0;
}

void FileWriter::write(std::span<const uint8_t> bytes) {
  if (const int error = write_some(bytes)) fail("write failed", error);
}

void FileWriter::write(std::string_view text) {
  write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void FileWriter::commit() {
  if (done_) return;
  // Set before the work, so after a throw the destructor returns early; give_up therefore removes
  // the temporary itself.
  done_ = true;
  if (in_place_) {
    if (::close(file_.release()) != 0) fail("write failed", errno);
    return;
  }
  const auto give_up = [this](const char* what, int error) {
    ::unlinkat(folder_.get(), temporary_.c_str(), 0);
    fail(what, error);
  };
  // Synced before the rename, so the target's name never points at data not yet on disk.
  if (::fsync(file_.get()) != 0) give_up("write failed", errno);
  if (::close(file_.release()) != 0) give_up("write failed", errno);
  if (::renameat(folder_.get(), temporary_.c_str(), folder_.get(), name_.c_str()) != 0)
    give_up("cannot be replaced", errno);
  // The rename itself outlives a crash once the folder is synced.
  if (::fsync(folder_.get()) != 0 && errno != EINVAL) fail("cannot be synced", errno);
}

void write_whole_file(const std::filesystem::path& target, std::span<const uint8_t> bytes) {
  FileWriter writer(target);
  writer.write(bytes);
  writer.commit();
}

bool WriterBuf::flush_buffer() {
  // Measured before setp resets the put pointers.
  const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
  setp(buffer_, buffer_ + sizeof buffer_);
  // Once a write has failed, later buffered text is dropped and false returned.
  if (error_ != 0 || size == 0) return error_ == 0;
  error_ = writer_.write_some(std::span(reinterpret_cast<const uint8_t*>(buffer_), size));
  return error_ == 0;
}

WriterBuf::int_type WriterBuf::overflow(int_type c) {
  if (!flush_buffer()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int WriterBuf::sync() { return flush_buffer() ? 0 : -1; }

void WriterBuf::check() {
  flush_buffer();
  if (error_ != 0) writer_.fail("write failed", error_);
}

namespace {

// Standard output with the reason of its first failure kept.
class StdoutBuf : public std::streambuf {
 public:
  StdoutBuf() { setp(buffer_, buffer_ + sizeof buffer_); }
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  bool drain() {
    const char* at = pbase();
    while (error_ == 0 && at < pptr()) {
      const ssize_t put = ::write(STDOUT_FILENO, at, static_cast<std::size_t>(pptr() - at));
      if (put < 0 && errno == EINTR) continue;
      // A write of 0 bytes counts as EIO; a set error_ ends the loop.
      if (put <= 0) error_ = put < 0 ? errno : EIO;
      else at += put;
    }
    // Reset even after a failure, which drops the bytes not sent.
    setp(buffer_, buffer_ + sizeof buffer_);
    return error_ == 0;
  }
  char buffer_[65536];
  int error_ = 0;
};

StdoutBuf* routed = nullptr;

}  // namespace

void route_stdout() {
  // A second call changes nothing.
  if (routed != nullptr) return;
  // Earlier output in the old buffer goes out first, so nothing is lost or reordered.
  std::cout.flush();
  // Never destroyed: std::cout is flushed once more after static objects go.
  routed = new StdoutBuf;
  std::cout.rdbuf(routed);
}

void flush_stdout() {
  // Cleared so a stale errno is not blamed when the stream fails.
  errno = 0;
  std::cout.flush();
  if (routed != nullptr && routed->error() != 0)
    throw Failure(std::string("standard output: write failed: ") + reason(routed->error()));
  // The stream failed with no error kept by the routed buffer (or none routed): errno if set, else
  // EIO.
  if (!std::cout) {
    const int error = errno != 0 ? errno : EIO;
    throw Failure(std::string("standard output: write failed: ") + reason(error));
  }
}

}  // namespace zefo::tool
