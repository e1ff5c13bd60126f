// `zefo demo`: a phone with sample appointments around now, the display
// switched on, run for a simulated minute and rendered.
#include <fstream>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "host/organizer/store.h"
#include "tools/commands/commands.h"
#include "tools/common/colour.h"
#include "tools/common/errors.h"
#include "tools/common/files.h"
#include "tools/common/shell.h"
#include "tools/common/text.h"
#include "tools/common/usage.h"
#include "tools/session/demo_layout.h"
#include "tools/session/preview.h"
#include "tools/session/session.h"
#include "tools/settings/settings_block.h"
#include "tools/settings/settings_file.h"
#include "tools/usecases/run_cases.h"

namespace zefo::tool {

namespace fs = std::filesystem;
namespace org = host::organizer;

namespace {

// The defaults also appear in the help: nsg family, host CPU, output folder zefo-demo and scale 3.
// An empty now leaves the clock to read_phone_start.
struct DemoOptions {
  std::string family = "nsg";
  std::string cpu = "host";
  std::string out = "zefo-demo";
  std::string now;
  int scale = 3;
};

base::DateTime shifted(const base::DateTime& moment, int64_t minutes) {
  return add_minutes(moment, minutes);
}

// One in progress, two later today (one too long for the screen), one
// tomorrow, one next week (past the five-day horizon) and one far beyond it.
std::vector<org::Appointment> sample_appointments(const base::DateTime& now) {
  // Midnight of the phone's day. at(days, hour, minute) adds days*1440 + hour*60 + minute minutes
  // to it, e.g. at(1, 9, 30) adds 1440 + 570 = 2010 minutes, giving 09:30 tomorrow.
  const base::DateTime today{now.year, now.month, now.day, 0, 0, 0};
  auto at = [&](int days, int hour, int minute) { return shifted(today, days * 1440 + hour * 60 + minute); };
  auto make = [](base::DateTime start, base::DateTime end, std::string text, uint8_t type) {
    org::Appointment a;
    a.start = start;
    a.end = end;
    a.text = std::move(text);
    a.type_code = type;
    return a;
  };
  // The first three are relative to now: from 20 minutes ago to 25 ahead, +50 to +65, and +95 to
  // +155. The last ends 155 minutes after now, which is why demo() caps the clock at 21:00.
  return {
      make(shifted(now, -20), shifted(now, 25), "Design review", org::type::meeting),
      make(shifted(now, 50), shifted(now, 65), "Call Ana", org::type::call),
      make(shifted(now, 95), shifted(now, 155),
           "Pick up the bike from the repair shop and bring the spare key", org::type::reminder),
      make(at(1, 9, 30), at(1, 10, 0), "Dentist", org::type::reminder),
      make(at(7, 19, 0), at(7, 22, 0), "Sam's birthday", org::type::birthday),
      make(at(40, 0, 0), at(40, 23, 59), "Summer holiday", org::type::holiday),
  };
}

void demo(const DemoOptions& options) {
  auto [family, cpu, now] =
      usecases::read_phone_start("demo", options.family, options.cpu, options.now);
  // Seconds are zeroed so the clock printed and the one passed to --now in the rerun line agree.
  now.second = 0;
  // Two appointments must still fit into today.
  const bool moved_back = now.hour * 60 + now.minute > 21 * 60;
  if (moved_back) now = base::DateTime{now.year, now.month, now.day, 21, 0, 0};

  const fs::path out = options.out;
  const fs::path phone_dir = out / "phone";
  std::error_code error;
  // Only a folder an earlier demo made (and marked) is rebuilt: anything else
  // under that name is somebody's data.
  const fs::path marker = phone_dir / ".zefo-demo";
  // The error_code overloads make a failed check count as absent. A folder with the marker file is
  // an earlier demo and is rebuilt; any other existing folder is refused.
  if (fs::exists(phone_dir, error) && !fs::exists(marker, error))
    throw Failure(phone_dir.string() + ": exists and was not made by zefo demo; choose another --out");
  // Any error from removal is not checked here; the error from creating the folders is checked
  // just below.
  fs::remove_all(phone_dir, error);
  fs::create_directories(phone_dir / "0" / "ZBin" / "etc", error);
  if (error) throw Failure(phone_dir.string() + ": cannot be created: " + error.message());
  // The marker is written into the fresh folder so the next demo may rebuild it.
  std::ofstream(marker) << "made by zefo demo; rebuilt by the next demo run\n";

  // The settings file, written through the settings editor.
  const auto file = settings::locate(phone_dir);
  // Starts from the default block; parse is used only to find items by setting name, and the edits
  // go into bytes.
  auto bytes = settings::default_block();
  const auto block = settings::parse(bytes);
  for (const auto& [name, value] : std::vector<std::pair<const char*, const char*>>{
           {"ENA_START_DMN", "on"},
           {"MAX_APP_SHOWED", "5"},
           {"ENA_SHOW_CUR_APP", "on"},
           {"ENA_SHOW_RMT_APP", "on"},
           {"MAX_DAY_BEFORE", "5"},
           {"ENA_SCROLL_TEXT", "on"}})
    settings::set_value(bytes, settings::find(block, name), value);
  // The block ends just above the soft keys, clear of the clock and date.
  settings::set_value(bytes, settings::find(block, "TXT_Y"),
                      std::to_string(demo_block_bottom(host::default_screen(family).height)));
  settings::write_bytes(file, bytes);

  // The organizer store is created fresh in the new phone folder before the sample appointments
  // are added.
  org::OrganizerStore store(phone_dir, org::StoreOptions{false});
  store.create();
  store.add_all(sample_appointments(now));

  Session session(SessionOptions{phone_dir, family, now, nullptr, cpu});
  session.start();
  // The animation records while the session advances one simulated minute, and stop_animation
  // returns the number of frames written to the GIF.
  session.start_animation(out / "idle.gif", options.scale, 4);
  session.advance(host::ticks_per_minute);
  const std::size_t frames = session.stop_animation();
  session.write_png(out / "idle.png", options.scale);

  const std::string clock = base::to_string(now).substr(0, 16);  // YYYY-MM-DD HH:MM
  std::cout << "Zefo demo (" << host::family_name(family) << "), phone clock " << clock
            << (moved_back
                    ? " (moved back to 21:00 so that two appointments still fit into the day)"
                    : "")
            << "\n"
            << "phone folder: " << phone_dir.string() << "\n\n"
            << to_text(session.lines()) << "\n";
  // The terminal preview is printed only when colour is on for standard output.
  if (colour_on(STDOUT_FILENO))
    std::cout << terminal_preview(session.phone().display.screen()) << "\n";
  // The rerun command leaves out --family and --cpu when they are the defaults, and quotes the
  // folder and clock for the shell.
  std::cout << "wrote " << (out / "idle.png").string() << " and " << (out / "idle.gif").string()
            << " (" << frames << " frames)\n"
            << "again with: " << own_command_name() << " run --phone "
            << shell_quote(phone_dir.string())
            << (family == host::Family::nsg
                    ? ""
                    : " --family " + std::string(host::family_name(family)))
            << (options.cpu == "host" ? "" : " --cpu " + options.cpu) << " --now " << shell_quote(clock) << " --lines --preview\n";
  // When the settings keep the applet from drawing, the hint goes to standard error after
  // everything else.
  if (const auto hint = session.drawing_hint()) std::cerr << *hint << "\n";
  session.close();
}

}  // namespace

void add_demo_command(CLI::App& app) {
  auto options = std::make_shared<DemoOptions>();
  CLI::App* command = app.add_subcommand(
      "demo",
      "Build a phone in OUT/phone with appointments around now (one in progress, two today,\n"
      "one tomorrow, one next week, one far ahead, one too long for the screen), switch the\n"
      "display on, run a simulated minute, write OUT/idle.png and OUT/idle.gif (the scrolling)\n"
      "and print the five screen lines, with a colour preview on a terminal.");
  add_image_options(*command, options->family, options->cpu);
  command->add_option("--out", options->out, "Output folder (its phone/ subfolder is rebuilt)")
      ->capture_default_str()
      ->type_name("DIR");
  command
      ->add_option("--now", options->now,
                   "The phone's clock (default: now); a clock after 21:00 moves back to 21:00")
      ->type_name("\"YYYY-MM-DD HH:MM\"");
  command
      ->add_option("--scale", options->scale,
                   "Each screen pixel as N x N pixels (1..16, default 3)")
      ->type_name("N")
      ->check(in_range(1, 16));
  // The callback runs demo directly and then flushes standard output.
  command->callback([options] {
    demo(*options);
    flush_stdout();
  });
}

}  // namespace zefo::tool
