// The applet as a session runs it, on either CPU: the host image through the
// host loader, or the phone's ARM image on the emulated ARM CPU. Both serve
// the applet from the same phone; only placing, calling and reading the
// image's globals differ.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "host/phone/phone.h"
#include "tools/session/lines.h"

namespace zefo::tool {

enum class Cpu { host, arm };
std::optional<Cpu> parse_cpu(std::string_view name);

class AppletRunner {
 public:
  virtual ~AppletRunner() = default;
  virtual void start() = 0;
  virtual void close() = 0;
  virtual bool loaded() const = 0;
  virtual uint32_t process_id() const = 0;
  virtual ScreenLines lines() const = 0;
  // A global by name, for data without pointers (their layout is the same on
  // both CPUs); nullptr when unknown.
  virtual const void* global(std::string_view name) const = 0;
  template <typename T>
  const T* global_as(std::string_view name) const {
    return static_cast<const T*>(global(name));
  }
};

// Throws std::runtime_error naming the image when it cannot be placed.
// check_accesses: see host::arm::ArmOptions.
std::unique_ptr<AppletRunner> load_applet(host::Phone& phone, Cpu cpu, bool check_accesses = false);

}  // namespace zefo::tool
