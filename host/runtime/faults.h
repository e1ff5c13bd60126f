// Misuse of the firmware's contract, as the phone noticed it: which service,
// with which arguments, at what virtual time, and what was wrong. A sound run
// has none; tests fail on any and `zefo run` prints them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zefo::host {

struct Fault {
  uint64_t t = 0;       // virtual ticks
  uint32_t svc = 0;     // service number; 0 when the phone itself noticed it
  std::string service;  // the service's role ("release", "timer_start"), or the phone's step
  std::string args;     // the arguments as text ("block=0x7f00..")
  std::string problem;  // what was wrong, in words
};

// "t=216 svc 0x15 release(block=0x1234): not the start of a live block".
std::string to_string(const Fault& fault);
std::ostream& operator<<(std::ostream& out, const Fault& fault);
// An address as the arguments show it.
std::string address_text(const void* address);

// Whatever stops an applet's run outright (its CPU stopped on a wild access,
// the watchdog ran out) throws this; the phone catches it where it called into
// the applet, reports it as a fault naming that entry, and calls the applet no
// more.
class AppletStopped : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Faults {
 public:
  void report(Fault fault) { list_.push_back(std::move(fault)); }
  bool empty() const { return list_.empty(); }
  std::size_t size() const { return list_.size(); }
  const Fault& front() const { return list_.front(); }
  const Fault& back() const { return list_.back(); }
  const Fault& operator[](std::size_t i) const { return list_[i]; }
  auto begin() const { return list_.begin(); }
  auto end() const { return list_.end(); }
  // Whether some fault's problem or service mentions `text`.
  bool mention(std::string_view text) const;
  // For tests that provoke a fault on purpose, once they have looked at it.
  void clear() { list_.clear(); }

 private:
  std::vector<Fault> list_;
};

}  // namespace zefo::host
