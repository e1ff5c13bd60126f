// What happened on the phone, in order, with the virtual time: service calls
// of interest (display calls, timer armings), messages, message boxes, file
// opens. Written as JSON lines for tests and for users.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zefo::host {

struct ColourArg {
  std::array<uint8_t, 4> rgba{};
  bool in_settings = false;  // the reference points into the applet's settings block
};

using ArgValue = std::variant<int64_t, std::string, ColourArg>;

struct Recorded {
  uint64_t t = 0;    // virtual ticks
  uint32_t svc = 0;  // service number, or 0 for an event that is not a service call
  std::string what;  // "message", "message_box", "open", or the service's role
  using Args = std::vector<std::pair<std::string, ArgValue>>;
  Args args;

  const ArgValue* find(std::string_view name) const;
  int64_t num(std::string_view name, int64_t fallback = -1) const;
  std::string str(std::string_view name) const;
  ColourArg colour(std::string_view name) const;
};

// The event as one line of JSON (base/json_line.h).
std::string to_json_line(const Recorded& event);

class Recorder {
 public:
  bool enabled() const { return enabled_; }
  // Whether anything listens: build events only then.
  bool active() const { return enabled_ || static_cast<bool>(sink_); }
  void set_enabled(bool on) { enabled_ = on; }
  void record(Recorded event);
  const std::vector<Recorded>& events() const { return events_; }
  void clear() { events_.clear(); }
  // Events of one service number, in order.
  std::vector<Recorded> calls(uint32_t svc) const;
  // Also hand every event to a sink as it happens (for --log), even when the
  // list is not kept.
  void set_sink(std::function<void(const Recorded&)> sink) { sink_ = std::move(sink); }

 private:
  bool enabled_ = false;
  std::vector<Recorded> events_;
  std::function<void(const Recorded&)> sink_;
};

}  // namespace zefo::host
