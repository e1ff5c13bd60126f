// The zefo command: runs the applet on the host firmware, edits its settings
// and the organizer store of a phone folder.
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "tools/commands/commands.h"
#include "tools/common/colour.h"
#include "tools/common/errors.h"
#include "tools/common/usage.h"

#ifndef ZEFO_VERSION
#define ZEFO_VERSION "unknown"
#endif

namespace {

using namespace zefo::tool;

void print_error(std::string_view message, std::string_view hint = {}) {
  std::cerr << paint(STDERR_FILENO, "1;31", "zefo:") << " " << message << "\n";
  if (!hint.empty()) std::cerr << hint << "\n";
}

// The first word that is not an option (nor the value of --color): CLI11
// would only say that a subcommand is required, so name the word.
void check_command_word(const CLI::App& app, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--color") {
      ++i;
      continue;
    }
    if (word.starts_with("-")) continue;
    for (const CLI::App* sub : app.get_subcommands({}))
      if (sub->check_name(std::string(word))) return;
    throw UsageError(std::string("unknown command \"") + std::string(word) +
                     "\" (commands: demo, run, organizer, config, live)");
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "zefo: the Zefo applet (next appointments on the idle screen) on a host model of the phone.\n"
      "A phone is a folder: drive N: is its subfolder N/.",
      "zefo"};
  app.require_subcommand(1);
  app.fallthrough(false);
  app.set_version_flag("--version", "zefo " ZEFO_VERSION, "Print the version and exit");
  app.add_option_function<std::string>(
         "--color", [](const std::string& word) { set_colour_choice(*parse_colour_choice(word)); },
         "Colour in previews and messages: auto (on a terminal, unless NO_COLOR is set), always, "
         "never")
      ->type_name("WHEN")
      ->check(CLI::Validator(
          [](std::string& word) -> std::string {
            return parse_colour_choice(word) ? std::string()
                                             : "\"" + word + "\" is not auto, always or never";
          },
          ""));
  add_demo_command(app);
  add_run_command(app);
  add_organizer_command(app);
  add_config_command(app);
  add_live_command(app);
  finish_help(app);
  try {
    check_command_word(app, argc, argv);
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {
    return app.exit(done);
  } catch (const CLI::ParseError& error) {
    const std::string path = command_path(app);
    print_error(describe_parse_error(app, error),
                "Run `zefo" + (path.empty() ? "" : " " + path) + " --help` for the options.");
    return exit_usage;
  } catch (const UsageError& error) {
    const std::string message = error.what();
    const std::string path = command_path(app);
    print_error(message,
                "Run `zefo" + (path.empty() ? "" : " " + path) + " --help` for the options.");
    return exit_usage;
  } catch (const std::exception& error) {
    print_error(error.what());
    return exit_failure;
  }
  return exit_ok;
}
