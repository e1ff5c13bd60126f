// `zefo run`: the applet on a phone folder through virtual time, with a
// scenario script or for a duration, writing what was asked at the end.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "tools/commands/commands.h"
#include "tools/common/colour.h"
#include "tools/common/errors.h"
#include "tools/common/files.h"
#include "tools/common/gif_output.h"
#include "tools/common/phone_folder.h"
#include "tools/common/progress.h"
#include "tools/common/text.h"
#include "tools/common/usage.h"
#include "tools/scenario/runner.h"
#include "tools/session/preview.h"
#include "tools/session/session.h"
#include "tools/usecases/run_cases.h"

namespace zefo::tool {

namespace {

struct RunOptions {
  std::optional<std::string> phone;
  std::string family = "nsg", cpu = "host", now, duration, script, png, gif, log, preview_mode = "auto";
  int scale = 1;
  int gif_speed = 4;
  bool lines = false;
  bool preview = false;
  bool check_accesses = false;
};

// Virtual time in slices, so that a long run can show how far it got.
void advance_with_progress(Session& session, uint64_t ticks) {
  constexpr uint64_t slice = 10 * host::ticks_per_minute;
  constexpr uint64_t ticks_per_day = 24 * 60 * host::ticks_per_minute;
  Progress progress("zefo: running");
  for (uint64_t done = 0; done < ticks;) {
    const uint64_t step = std::min(slice, ticks - done);
    session.advance(step);
    done += step;
    progress.update(done, ticks,
                    "day " + std::to_string(done / ticks_per_day + (done % ticks_per_day != 0)) +
                        " of " + std::to_string((ticks + ticks_per_day - 1) / ticks_per_day));
  }
}

// Two outputs on one file would leave only the one written last; an output
// on the script would overwrite it.
void check_outputs_apart(const RunOptions& options) {
  namespace fs = std::filesystem;
  const std::pair<const char*, const std::string*> files[] = {
      {"--png", &options.png}, {"--gif", &options.gif}, {"--log", &options.log},
      {"--script", &options.script}};
  auto same = [](const std::string& a, const std::string& b) {
    std::error_code error;
    if (fs::equivalent(a, b, error)) return true;
    const fs::path first = fs::weakly_canonical(fs::absolute(a), error);
    const fs::path second = fs::weakly_canonical(fs::absolute(b), error);
    return first.empty() || second.empty() ? a == b : first == second;
  };
  for (std::size_t i = 0; i < std::size(files); ++i)
    for (std::size_t j = i + 1; j < std::size(files); ++j) {
      const std::string& a = *files[i].second;
      const std::string& b = *files[j].second;
      if (a.empty() || b.empty() || a == "-" || b == "-" || !same(a, b)) continue;
      throw UsageError("run: " + std::string(files[i].first) + " and " + files[j].first +
                       " both name " + printable(a) + "; give each its own file");
    }
}

// Bytes a day of virtual time writes at scale 1, from a still screen (the
// idle redraws only) to the demo's phone with its rows scrolling all day:
// the animation takes a frame at every idle redraw that changes the screen,
// the log a line for every display call. Measured with
// `zefo run --phone DEMO/phone --for 1d --gif d.gif --log d.log`.
struct DailyBytes {
  double still, scrolling;
};
constexpr DailyBytes gif_per_day{2.0e6, 70e6};
constexpr DailyBytes log_per_day{7.5e6, 360e6};
constexpr double announce_above_bytes = 500e6;

std::string size_text(double bytes) {
  const char* units[] = {"bytes", "kB", "MB", "GB", "TB"};
  int unit = 0;
  while (bytes >= 1000 && unit < 4) {
    bytes /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, bytes < 10 ? "%.1f %s" : "%.0f %s", bytes, units[unit]);
  return text;
}

// A long run with --gif or --log says before it starts what it may write.
void announce_output_size(const RunOptions& options, uint64_t ticks) {
  const double days = static_cast<double>(ticks) / (24.0 * 60 * host::ticks_per_minute);
  std::string what;
  double most = 0;
  auto add = [&](const char* option, const std::string& file, DailyBytes rate, double factor) {
    if (file.empty()) return;
    most += rate.scrolling * days * factor;
    what += (what.empty() ? "" : ", ") + std::string(option) + " " + printable(file) + " " +
            size_text(rate.still * days * factor) + " to " + size_text(rate.scrolling * days * factor);
  };
  add("--gif", options.gif, gif_per_day, static_cast<double>(options.scale) * options.scale);
  add("--log", options.log, log_per_day, 1);
  if (most < announce_above_bytes) return;
  notes() << "zefo: run: --for " << options.duration << " will write " << what
          << " (a still screen to rows scrolling all day; Ctrl-C stops it)\n";
}

void run(const RunOptions& options) {
  const auto [family, cpu, start] =
      usecases::read_phone_start("run", options.family, options.cpu, options.now);
  if (options.check_accesses && cpu != Cpu::arm)
    throw UsageError("run: --check-accesses: only the ARM image's CPU checks them (--cpu arm)");
  const auto preview_mode = parse_preview_mode(options.preview_mode);
  if (!preview_mode)
    throw UsageError("run: --preview-mode: \"" + options.preview_mode +
                     "\" is not auto, symbols, sixels, kitty or iterm");
  std::optional<uint64_t> duration;
  if (!options.duration.empty()) {
    duration = parse_duration_ticks(options.duration);
    if (!duration)
      throw UsageError("run: --for: \"" + printable(options.duration) + "\" " +
                       duration_problem(options.duration));
  }
  check_outputs_apart(options);
  // A script file is read and checked whole before anything runs.
  std::vector<scenario::Command> commands;
  if (!options.script.empty() && options.script != "-") {
    const std::string text = read_whole_file(options.script, "a scenario script (docs/scenarios.md)");
    try {
      commands = scenario::parse_script(text);
    } catch (const scenario::ScriptError& error) {
      throw Failure(options.script + ": " + error.what());
    }
  }
  // Where the pictures go is checked now, not after a long run.
  if (!options.png.empty()) check_destination(options.png, "run: --png");
  if (!options.gif.empty()) check_destination(options.gif, "run: --gif");
  // The log goes through the same writer as the pictures: an earlier log
  // stays until this run's is whole, and a failed write (a full disk) ends
  // the run with status 1.
  std::optional<FileWriter> log_writer;
  std::optional<WriterBuf> log_buffer;
  std::optional<std::ostream> log_file;
  if (!options.log.empty()) {
    log_writer.emplace(options.log);
    log_buffer.emplace(*log_writer);
    log_file.emplace(&*log_buffer);
  }

  const PhoneFolder phone = resolve_phone(options.phone, "run");
  ensure_phone(phone, notes());
  if (duration) announce_output_size(options, *duration);
  Session session(
      SessionOptions{phone.path, family, start, log_file ? &*log_file : nullptr, cpu,
                     options.check_accesses});
  session.start();
  if (!options.gif.empty()) session.start_animation(options.gif, options.scale, options.gif_speed);
  try {
    if (options.script == "-" && isatty(STDIN_FILENO) != 0)
      scenario::run_terminal(session, std::cout, std::cerr);
    else if (options.script == "-")
      scenario::run_stream(session, std::cin, std::cout, std::cerr, false);
    else
      scenario::run_all(session, commands, std::cout);
  } catch (const std::exception& error) {
    throw Failure((options.script == "-" ? "standard input: " : options.script + ": ") + error.what());
  }
  advance_with_progress(session,
                        duration.value_or(options.script.empty() ? host::ticks_per_minute : 0));

  if (!options.gif.empty()) session.stop_animation(notes());
  if (!options.png.empty()) session.write_png(options.png, options.scale);
  if (options.lines) std::cout << to_json_lines(session.lines());
  if (options.preview) {
    // Beside --lines' JSON the preview goes to standard error, so that the
    // JSON can be piped on its own.
    const int fd = options.lines ? STDERR_FILENO : STDOUT_FILENO;
    std::ostream& out = options.lines ? std::cerr : std::cout;
    const char* stream = options.lines ? "standard error" : "standard output";
    if (colour_refused()) {
      notes() << "zefo: run: --preview left out: it is drawn in colour, and colour is off ("
              << colour_refusal() << ")\n";
    } else if (colour_choice() != ColourChoice::always && isatty(fd) == 0) {
      notes() << "zefo: run: --preview left out: " << stream
              << " is no terminal (--color=always draws it anyway)\n";
    } else {
      if (const auto warning = preview_mode_warning(*preview_mode))
        std::cerr << "zefo: run: --preview-mode " << options.preview_mode << ": " << *warning << "\n";
      out << terminal_preview(session.phone().display.screen(), {*preview_mode}) << std::flush;
    }
  }
  if (const auto hint = session.drawing_hint()) notes() << *hint << "\n";
  session.close();
  if (log_writer) {
    log_buffer->check();
    log_writer->commit();
  }
  flush_stdout();
  // The applet broke the firmware's contract: a phone would not forgive it.
  const auto& faults = session.phone().faults;
  if (!faults.empty()) {
    for (const auto& fault : faults) std::cerr << "fault: " << fault << "\n";
    throw Failure(std::to_string(faults.size()) + " fault(s) in how the applet used the firmware");
  }
}

}  // namespace

void add_run_command(CLI::App& app) {
  auto options = std::make_shared<RunOptions>();
  CLI::App* command = app.add_subcommand(
      "run",
      "Load the applet on a phone folder, call its main, run virtual time (timers, the idle\n"
      "screen's messages once a second) through a script or for a duration, then write what\n"
      "was asked. Without --script and --for it runs one minute.");
  add_phone_option(*command, options->phone,
                   "The phone folder (default: ZEFO_PHONE, else ~/.local/share/zefo/phone; made\n"
                   "when missing)");
  add_image_options(*command, options->family, options->cpu);
  command
      ->add_option("--now", options->now,
                   "The phone's clock at the start (default: this computer's)")
      ->type_name("\"YYYY-MM-DD HH:MM\"");
  command
      ->add_option(
          "--for", options->duration,
          "Virtual time to run after the script: a number with s, m, h, d or t (ticks, 216 a\n"
          "second), or a sum such as 1h30m; a bare number is seconds")
      ->type_name("DURATION");
  command->add_option("--script", options->script,
                      "Scenario script (docs/scenarios.md); - reads commands from standard input")
      ->type_name("FILE|-")
      ->check(not_empty("file name"));
  command->add_option("--png", options->png, "Write the screen at the end as PNG")
      ->type_name("FILE")
      ->check(not_empty("file name"));
  command->add_option("--gif", options->gif, "Write an animation of the whole run as GIF")
      ->type_name("FILE")
      ->check(not_empty("file name"));
  command
      ->add_option("--gif-speed", options->gif_speed,
                   "Play the animation N times faster (1..100, default 4)")
      ->type_name("N")
      ->check(in_range(1, 100));
  command
      ->add_option("--scale", options->scale,
                   "Each screen pixel as N x N pixels in PNG and GIF (1..16, default 1)")
      ->type_name("N")
      ->check(in_range(1, 16));
  command
      ->add_option("--log", options->log,
                   "Write display calls, timer armings, messages and message boxes as JSON lines")
      ->type_name("FILE")
      ->check(not_empty("file name"));
  command->add_flag("--check-accesses", options->check_accesses,
                    "With --cpu arm: stop at the applet's first unaligned access or store past the end\n"
                    "of a block, at the instruction (slower)");
  command->add_flag("--lines", options->lines,
                    "Print the five screen lines and three globals as JSON lines");
  command->add_flag("--preview", options->preview,
                    "Print a preview of the screen: an image on terminals that show them, else coloured\n"
                    "cells; on standard error with --lines. Left out when colour is off, and when\n"
                    "the stream is no terminal unless --color=always");
  command->add_option("--preview-mode", options->preview_mode,
                      "How --preview draws: auto (default), symbols, sixels, kitty or iterm")
      ->type_name("MODE");
  command->callback([options] { run(*options); });
}

}  // namespace zefo::tool
