// Half-written files removed when a signal ends zefo (SIGTERM from a service
// manager or `kill`, SIGHUP when the terminal goes, SIGINT while nothing
// else handles Ctrl-C): a writer that puts its output under a temporary name
// registers that name for as long as the file is unfinished.
#pragma once

#include <filesystem>

namespace zefo::tool {

class RemovedOnSignal {
 public:
  // Registers `file` (at most a few at a time; more are not guarded).
  explicit RemovedOnSignal(const std::filesystem::path& file);
  // Unregisters it: the file was renamed into place or removed.
  ~RemovedOnSignal();
  RemovedOnSignal(const RemovedOnSignal&) = delete;
  RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

 private:
  int slot_ = -1;
};

}  // namespace zefo::tool
