// `zefo live`: the phone in a browser page, served on the loopback address
// until Ctrl-C.
#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/beneath.h"
#include "tools/commands/commands.h"
#include "tools/common/errors.h"
#include "tools/common/phone_folder.h"
#include "tools/common/text.h"
#include "tools/common/usage.h"
#include "tools/live/live_phone.h"
#include "tools/live/security.h"
#include "tools/live/server.h"
#include "tools/usecases/clock_cases.h"
#include "tools/usecases/run_cases.h"

extern char** environ;

namespace zefo::tool {

namespace {

struct LiveOptions {
  std::optional<std::string> phone;
  std::string family = "nsg", cpu = "host", now, listen = "127.0.0.1";
  int port = 0;
  int speed = 0;
  bool open = false;
};

// Hands the address to the desktop's browser through a file only this user
// can read, a page that sends the browser on: the login code never appears
// on a command line, where every user of the computer could read it. The
// file goes when the server does; the code works once anyway.
class BrowserOpener {
 public:
  explicit BrowserOpener(const std::string& url) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zefo-live-open.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::cerr << "zefo: live: --open: no temporary folder for the page; open the address by hand\n";
      return;
    }
    folder_ = pattern;
    const auto file = folder_ / "open.html";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const std::string page = "<!DOCTYPE html><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"0;url=" +
                             url + "\"><title>zefo live</title><p><a href=\"" + url + "\">Open zefo live</a></p>\n";
    const bool written = fd >= 0 && ::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
    if (fd >= 0) ::close(fd);
    if (!written) {
      std::cerr << "zefo: live: --open: cannot write " << file.string() << "; open the address by hand\n";
      return;
    }
    const std::string target = file.string();
    pid_t pid = 0;
    const char* argv[] = {"xdg-open", target.c_str(), nullptr};
    if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
      std::cerr << "zefo: live: --open: xdg-open cannot be started; open the address by hand\n";
      return;
    }
    std::thread([pid] {
      int status = 0;
      ::waitpid(pid, &status, 0);
    }).detach();
  }
  ~BrowserOpener() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  BrowserOpener(const BrowserOpener&) = delete;
  BrowserOpener& operator=(const BrowserOpener&) = delete;

 private:
  std::filesystem::path folder_;
};

// The applet writes its settings file at its start only where a settings
// folder exists, and heeds the settings-changed message only for the file it
// read or wrote then. A phone without either folder gets drive 0's, so that
// the form's first change reaches the applet.
void ensure_settings_folder(const std::filesystem::path& phone) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (fs::is_directory(phone / "4" / "ZBin" / "etc", error) || fs::is_directory(phone / "0" / "ZBin" / "etc", error))
    return;
  const int drive = ::open((phone / "0").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (drive < 0) return;  // a phone without drive 0 keeps its shape; the applet says what it misses
  const int folder = base::open_folder_beneath(drive, "ZBin/etc", true);
  ::close(drive);
  if (folder < 0)
    throw Failure((phone / "0" / "ZBin" / "etc").string() + ": cannot be made: " + base::describe_open_error(-folder));
  ::close(folder);
  std::cerr << "zefo: live: made the settings folder " << (phone / "0" / "ZBin" / "etc").string() << "\n";
}

// A numeric IPv4 or IPv6 address (bare or in brackets), or localhost: what
// the page's Host check can name. A host name is refused before anything is
// made, as a wrong command line.
bool is_address(std::string address) {
  if (address == "localhost") return true;
  if (address.size() > 2 && address.front() == '[' && address.back() == ']')
    address = address.substr(1, address.size() - 2);
  unsigned char bytes[16];
  return inet_pton(AF_INET, address.c_str(), bytes) == 1 || inet_pton(AF_INET6, address.c_str(), bytes) == 1;
}

void live_command(const LiveOptions& options) {
  const auto [family, cpu, start] =
      usecases::read_phone_start("live", options.family, options.cpu, options.now);
  usecases::check_speed("live: --speed", options.speed);
  if (options.listen.empty()) throw UsageError("live: --listen: an address is required");
  if (!is_address(options.listen))
    throw UsageError("live: --listen: \"" + options.listen +
                     "\" is not an IP address (for example 127.0.0.1, ::1 or this computer's 192.168.1.20)");
  // The page answers only to the name it is opened with (against DNS
  // rebinding), so "every address" would refuse every request.
  if (options.listen == "0.0.0.0" || options.listen == "::" || options.listen == "[::]")
    throw UsageError("live: --listen " + options.listen +
                     ": give one of this computer's addresses instead (for example --listen 192.168.1.20), "
                     "the one the other computer opens the page with");
  const PhoneFolder phone_folder = resolve_phone(options.phone, "live");
  ensure_phone(phone_folder, std::cerr);
  ensure_settings_folder(phone_folder.path);

  // Ctrl-C and kill are taken by this thread alone: every thread started from
  // here on inherits the blocked mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  int signal_number = 0;
  {
    live::LivePhone phone(SessionOptions{phone_folder.path, family, start, nullptr, cpu});
    live::ServerOptions server_options;
    server_options.address = options.listen;
    server_options.port = options.port;
    live::LiveServer server(phone, server_options);
    if (options.speed != 0) phone.set_speed(options.speed);
    if (!live::is_loopback(options.listen))
      std::cerr << "zefo: live: warning: listening on " << options.listen
                << ": anyone who can reach that address and learns the token can read and change "
                   "the phone folder, and the connection is not encrypted\n";
    std::cout << "zefo live: the phone " << phone_folder.path.string() << " (" << options.family << ", "
              << options.cpu << " CPU), clock "
              << (options.speed == 0 ? "paused" : "running at " + std::to_string(options.speed) + "x from")
              << " " << base::to_string(start) << ", at\n  "
              << server.url() << "\nCtrl-C stops it." << std::endl;
    std::optional<BrowserOpener> opener;
    if (options.open) opener.emplace(server.url());
    std::thread serving([&server] { server.run(); });
    sigwait(&stop_signals, &signal_number);
    // Stopping cuts every connection and wakes every waiter; should some
    // work of the phone still hold on, the process ends regardless.
    std::thread([signal_number] {
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      static constexpr char said[] = "zefo: live: stopped (work in progress abandoned)\n";
      [[maybe_unused]] const auto ignored = ::write(2, said, sizeof said - 1);
      ::_exit(128 + signal_number);
    }).detach();
    server.stop();
    serving.join();
  }
  std::cerr << "zefo: live: stopped\n";
  std::cout.flush();
  std::exit(128 + signal_number);
}

}  // namespace

void add_live_command(CLI::App& app) {
  auto options = std::make_shared<LiveOptions>();
  CLI::App* command = app.add_subcommand(
      "live",
      "Serve the phone in a browser page: its screen as the applet paints it, the keypad lock\n"
      "and a GUI over the idle screen, the clock (paused, 1x to 3600x, steps, jumps to the next\n"
      "appointment), the settings form, the organizer with calendar import, the log, and\n"
      "exports as PNG and GIF. Listens on 127.0.0.1 only; the printed address carries a random\n"
      "login code that works once. Ctrl-C stops it (status 130; SIGTERM: 143). See docs/live.md.");
  add_phone_option(*command, options->phone,
                   "The phone folder (default: ZEFO_PHONE, else ~/.local/share/zefo/phone; made\n"
                   "when missing)");
  add_image_options(*command, options->family, options->cpu);
  command->add_option("--now", options->now, "The phone's clock at the start (default: this computer's)")
      ->type_name("\"YYYY-MM-DD HH:MM\"");
  command->add_option("--speed", options->speed, "Start the clock running at this speed: 1, 10, 60 or 3600\n"
                      "virtual seconds a second (default: 0, paused)")
      ->type_name("N");
  command->add_option("--port", options->port, "The port to listen on (default: any free one)")
      ->type_name("N")
      ->check(in_range(0, 65535));
  command
      ->add_option("--listen", options->listen,
                   "Listen on this address of this computer instead of 127.0.0.1, the one other\n"
                   "computers open the page with (prints a warning: they may then reach the page;\n"
                   "0.0.0.0 is refused)")
      ->type_name("ADDR");
  command->add_flag("--open", options->open, "Open the page in the desktop's browser (xdg-open)");
  command->callback([options] { live_command(*options); });
}

}  // namespace zefo::tool
