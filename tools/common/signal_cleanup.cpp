#include "tools/common/signal_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace zefo::tool {

namespace {

// The handler may only read memory that is complete when it runs: fixed
// buffers, published by an atomic flag after the name is written.
constexpr int slots = 8;
constexpr std::size_t longest = 4096;
struct Slot {
  std::atomic<bool> used{false};
  char path[longest] = {};
};
Slot registered[slots];

extern "C" void remove_and_die(int signal_number) {
  for (Slot& slot : registered)
    if (slot.used.load()) ::unlink(slot.path);
  // Ended by the signal as if never caught: the parent sees which one.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void install_once() {
  static const bool installed = [] {
    for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
      struct sigaction previous {};
      ::sigaction(signal_number, nullptr, &previous);
      // A handler someone else installed (Ctrl-C in an interactive script)
      // stays; so does an ignored signal (nohup).
      if (previous.sa_handler != SIG_DFL) continue;
      struct sigaction action {};
      action.sa_handler = remove_and_die;
      sigemptyset(&action.sa_mask);
      ::sigaction(signal_number, &action, nullptr);
    }
    return true;
  }();
  (void)installed;
}

}  // namespace

RemovedOnSignal::RemovedOnSignal(const std::filesystem::path& file) {
  const std::string& name = file.native();
  if (name.size() >= longest) return;
  install_once();
  for (int i = 0; i < slots; ++i) {
    Slot& slot = registered[i];
    if (slot.used.load()) continue;
    std::memcpy(slot.path, name.c_str(), name.size() + 1);
    slot.used.store(true);
    slot_ = i;
    return;
  }
}

RemovedOnSignal::~RemovedOnSignal() {
  if (slot_ >= 0) registered[slot_].used.store(false);
}

}  // namespace zefo::tool
