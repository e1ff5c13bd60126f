/*
 * Puts two applet hosts behind the AppletRunner interface: HostRunner forwards each call to a
 * host::Applet, and ArmRunner to a host::arm::ArmApplet built with the check_accesses option.
 * parse_cpu reads the names "host" and "arm" as a Cpu, and load_applet builds the runner for the
 * Cpu it is given.
 */
#include "tools/session/applet_runner.h"

#include "host/arm/applet.h"
#include "host/loader/loader.h"

namespace zefo::tool {

namespace {

class HostRunner final : public AppletRunner {
 public:
  explicit HostRunner(host::Phone& phone) : applet_(phone) {}
  void start() override { applet_.start(); }
  void close() override { applet_.close(); }
  bool loaded() const override { return applet_.loaded(); }
  uint32_t process_id() const override { return applet_.process_id(); }
  ScreenLines lines() const override { return read_lines(applet_); }
  const void* global(std::string_view name) const override { return applet_.global(name); }

 private:
  host::Applet applet_;
};

class ArmRunner final : public AppletRunner {
 public:
  ArmRunner(host::Phone& phone, bool check_accesses)
      : applet_(phone, host::arm::ArmOptions{.check_accesses = check_accesses}) {}
  void start() override { applet_.start(); }
  void close() override { applet_.close(); }
  bool loaded() const override { return applet_.loaded(); }
  uint32_t process_id() const override { return applet_.process_id(); }
  ScreenLines lines() const override { return read_lines(applet_); }
  const void* global(std::string_view name) const override {
    // The ARM applet reports a global as an optional address in its own memory, which host_address
    // turns into a host pointer; a name it does not know gives null.
    const auto at = applet_.global(name);
    return at ? applet_.host_address(*at) : nullptr;
  }

 private:
  host::arm::ArmApplet applet_;
};

}  // namespace

std::optional<Cpu> parse_cpu(std::string_view name) {
  // The names are exact and case-sensitive; any other name gives nothing.
  if (name == "host") return Cpu::host;
  if (name == "arm") return Cpu::arm;
  return std::nullopt;
}

std::unique_ptr<AppletRunner> load_applet(host::Phone& phone, Cpu cpu, bool check_accesses) {
  // Any Cpu other than arm gets the host runner, and check_accesses is used only by ArmRunner.
  if (cpu == Cpu::arm) return std::make_unique<ArmRunner>(phone, check_accesses);
  return std::make_unique<HostRunner>(phone);
}

}  // namespace zefo::tool
