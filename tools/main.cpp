// The zefo command: runs the applet on the host firmware, edits its settings
// and the organizer store of a phone folder.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>
#include <string>

#include "tools/commands/commands.h"
#include "tools/common/errors.h"

int main(int argc, char** argv) {
  using namespace zefo::tool;
  CLI::App app{
      "zefo: the Zefo applet (next appointments on the idle screen) on a host model of the phone.\n"
      "A phone is a folder: drive N: is its subfolder N/."};
  app.require_subcommand(1);
  app.fallthrough(false);
  add_demo_command(app);
  add_run_command(app);
  add_organizer_command(app);
  add_config_command(app);
  try {
    // CLI11 would only say that a subcommand is required; name the word.
    if (argc > 1 && argv[1][0] != '-') {
      bool known = false;
      for (const CLI::App* sub : app.get_subcommands({})) known = known || sub->check_name(argv[1]);
      if (!known)
        throw UsageError(std::string("unknown command \"") + argv[1] + "\" (commands: demo, run, organizer, config)");
    }
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error);
    return status == 0 ? exit_ok : exit_usage;
  } catch (const UsageError& error) {
    std::cerr << "zefo: " << error.what() << "\nRun with --help for more information.\n";
    return exit_usage;
  } catch (const std::exception& error) {
    std::cerr << "zefo: " << error.what() << "\n";
    return exit_failure;
  }
  return exit_ok;
}
