// The zefo command: runs the applet on the host firmware, edits its settings
// and the organizer store of a phone folder.
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <string_view>

#include "tools/commands/commands.h"
#include "tools/common/cli_docs.h"
#include "tools/common/colour.h"
#include "tools/common/errors.h"
#include "tools/common/files.h"
#include "tools/common/text.h"
#include "tools/common/usage.h"

#ifndef ZEFO_VERSION
#define ZEFO_VERSION "unknown"
#endif
#ifndef ZEFO_COPYRIGHT
#define ZEFO_COPYRIGHT "Copyright (c) the Zefo developers"
#endif

// As GNU tools print it: the version, who holds the copyright, the licence.
constexpr const char* version_text =
    "zefo " ZEFO_VERSION "\n" ZEFO_COPYRIGHT
    "\nLicence MIT: see share/doc/zefo/copyright beside bin/ (LICENSE in the sources).\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.";

namespace {

using namespace zefo::tool;

void print_error(std::string_view message, std::string_view hint = {}) {
  std::cerr << paint(STDERR_FILENO, "1;31", "zefo:") << " " << printable(message) << "\n";
  if (!hint.empty()) std::cerr << hint << "\n";
}

std::string help_hint(const CLI::App& app, const std::string& command = {}) {
  const std::string path = command.empty() ? command_path(app) : command;
  return "Run `zefo" + (path.empty() ? "" : " " + path) + " --help` for the options.";
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "zefo: the Zefo applet (next appointments on the idle screen) on a host model of the phone.\n"
      "A phone is a folder: drive N: is its subfolder N/.",
      "zefo"};
  add_top_level_options(app, version_text);
  // One function per command.
  add_demo_command(app);
  add_run_command(app);
  add_organizer_command(app);
  add_config_command(app);
  add_live_command(app);
  // After every command: `help` names them all.
  add_help_and_version_words(app, version_text);
  finish_help(app);
  try {
    // The build makes the man page and the shell completions from the
    // definitions above (hidden: no user needs it).
    // The man page takes its examples from README.md (the fourth word).
    if ((argc == 3 || argc == 4) && std::string_view(argv[1]) == "--generate-doc") {
      const std::string examples =
          argc == 4 ? read_whole_file(argv[3], "the README with the examples") : std::string();
      std::cout << generate_doc(app, argv[2], ZEFO_VERSION, examples);
      return exit_ok;
    }
    check_command_words(app, argc, argv);
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {
    return app.exit(done);
  } catch (const CLI::ParseError& error) {
    print_error(describe_parse_error(app, error), help_hint(app));
    return exit_usage;
  } catch (const UsageError& error) {
    print_error(error.what(), help_hint(app, error.command()));
    return exit_usage;
  } catch (const std::filesystem::filesystem_error& error) {
    // The library's own text ("filesystem error: ...") says less than this.
    print_error(error.path1().string() + ": " + error.code().message());
    return exit_failure;
  } catch (const std::bad_alloc&) {
    print_error("out of memory");
    return exit_failure;
  } catch (const std::exception& error) {
    print_error(error.what());
    return exit_failure;
  }
  return exit_ok;
}
