// Reading a file the user named on the command line, with messages that name
// it and say what to do (a folder where a file was expected, a missing file).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zefo::tool {

// The whole file. Failure "PATH: is a folder; give WANTED" for a folder,
// "PATH: cannot be read: REASON" otherwise. `wanted` names the kind of file
// ("a scenario script", "a settings file").
std::string read_whole_file(const std::filesystem::path& path, std::string_view wanted);

}  // namespace zefo::tool

#include <cstdint>
#include <optional>
#include <span>
#include <streambuf>

#include "base/beneath.h"
#include "tools/common/signal_cleanup.h"

namespace zefo::tool {

// The one way a file is written whole, on a phone or where the user asked:
// the bytes go to a hidden temporary file beside the target
// (".NAME.XXXXXX.part"), which is synced, renamed over the target and its
// folder synced. A reader sees the old file or the new one; a failed or
// abandoned write removes the temporary file and leaves an earlier file as
// it was, and so does SIGTERM, SIGHUP or Ctrl-C while it is being written
// (unless a handler of zefo's own takes the signal). A target that exists and is not a regular file (a terminal, a
// pipe, /dev/null, /dev/full) is written in place: there is nothing to
// replace. Every failure is a Failure naming the target, never the
// temporary file.
class FileWriter {
 public:
  // A target the user named.
  explicit FileWriter(const std::filesystem::path& target);
  // `name` inside the already open folder `folder` (a phone's drive folder,
  // opened beneath the drive); `shown` names the file in messages.
  FileWriter(int folder, const std::string& name, const std::filesystem::path& shown,
             mode_t mode = 0644);
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  void write(std::span<const uint8_t> bytes);
  void write(std::string_view text);
  // The same without throwing: 0, or the errno of the failed write.
  int write_some(std::span<const uint8_t> bytes) noexcept;
  // The descriptor being written, for a library that writes on its own.
  int fd() const { return file_.get(); }
  // Syncs and puts the file in place. Nothing may be written after it.
  void commit();
  const std::filesystem::path& target() const { return shown_; }
  // Failure "TARGET: write failed: REASON" for an errno.
  [[noreturn]] void fail(const char* what, int error) const;

 private:
  void open_in(int folder, mode_t mode);
  base::Fd folder_;
  base::Fd file_;
  std::string name_, temporary_;
  std::filesystem::path shown_;
  bool in_place_ = false;
  bool done_ = false;
  // The temporary file, removed if a signal ends zefo before it is in place.
  std::optional<RemovedOnSignal> on_signal_;
};

// The whole file at once, through a FileWriter.
void write_whole_file(const std::filesystem::path& target, std::span<const uint8_t> bytes);

// A stream buffer over a FileWriter, for text written as it comes (the
// event log). A failed write is kept and reported by check(); later writes
// are dropped.
class WriterBuf : public std::streambuf {
 public:
  explicit WriterBuf(FileWriter& writer) : writer_(writer) { setp(buffer_, buffer_ + sizeof buffer_); }
  // Flushes; Failure naming the file when any write failed.
  void check();

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  bool flush_buffer();
  FileWriter& writer_;
  char buffer_[65536];
  int error_ = 0;
};

// Flushes standard output: Failure "standard output: write failed: REASON"
// when anything written to it was lost (a full disk, a closed pipe with
// SIGPIPE ignored). Every command that prints calls it before it ends.
void flush_stdout();
// Sends std::cout straight to file descriptor 1 through a buffer that keeps
// the reason of the first failed write, for flush_stdout to name it.
void route_stdout();

}  // namespace zefo::tool
