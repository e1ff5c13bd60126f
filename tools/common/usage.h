// The command line's conventions, shared by every subcommand: values checked
// with messages in the command's own style, parser errors rewritten into that
// style, and the exit status listed in every --help.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <string_view>

namespace zefo::tool {

// A whole number within low..high. Its help text is left to the option's
// description; its error reads "20 is not in 1..16".
CLI::Validator in_range(int low, int high);

// The chosen subcommands as typed, "organizer add"; "" for the top level.
std::string command_path(const CLI::App& app);

// A parser error as one line without the "zefo: " prefix:
// "run: --scale: 20 is not in 1..16".
std::string describe_parse_error(const CLI::App& app, const CLI::ParseError& error);

// The exit statuses, as every --help ends.
std::string_view exit_status_help();

// Gives the app and all its subcommands the shared footer; call after every
// subcommand is added.
void finish_help(CLI::App& app);

// --family and --cpu: which image runs, and on which CPU (run and demo).
void add_image_options(CLI::App& command, std::string& family, std::string& cpu);

}  // namespace zefo::tool
