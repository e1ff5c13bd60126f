// The command line's conventions, shared by every subcommand: values checked
// with messages in the command's own style, parser errors rewritten into that
// style, and the exit status listed in every --help.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zefo::tool {

// A whole number within low..high. Its help text is left to the option's
// description; its error reads "20 is not in 1..16".
CLI::Validator in_range(int low, int high);

// Refuses an empty value: "the file name is empty" (`what` is "file name").
CLI::Validator not_empty(std::string_view what);

// The chosen subcommands as typed, "organizer add"; "" for the top level.
std::string command_path(const CLI::App& app);

// A parser error as one line without the "zefo: " prefix:
// "run: --scale: 20 is not in 1..16".
std::string describe_parse_error(const CLI::App& app, const CLI::ParseError& error);

// The exit statuses, as every --help ends (and the man page and
// docs/zefo-command.md list).
std::string_view exit_status_help();

// zefo's own options: --color (also spelt --colour), -q/--quiet, -V/--version.
void add_top_level_options(CLI::App& app, const std::string& version);

// `zefo help [COMMAND [ACTION]]` and `zefo version`, the words peers take
// besides --help and --version; call after every command is added.
void add_help_and_version_words(CLI::App& app, const std::string& version);

// The command words as typed, checked level by level before CLI11 parses:
// UsageError naming a word that is no command ("organizer: unknown action
// \"bogus\" (add, list, remove, import)"), an option no command on the path
// takes ("run: unknown option --phnoe; did you mean --phone?"), or a
// single-value option given twice. Both kinds of mistake come with the
// nearest word when one is close.
void check_command_words(const CLI::App& app, int argc, const char* const* argv);

// Gives the app and all its subcommands the shared footer and the help
// wrapped to the terminal, and lets every command take the options of the
// commands above it; call after every subcommand is added.
void finish_help(CLI::App& app);

// The columns help is wrapped to: the terminal's when standard output is
// one, else 80.
std::size_t help_width();

// The words of `text` in lines of at most `width` columns, every line after
// the first indented by `indent` spaces (the first is placed by the caller).
std::string reflow(std::string_view text, std::size_t width, std::size_t indent);

// --phone DIR: `target` holds the folder only when the option was given (see
// resolve_phone for the default).
CLI::Option* add_phone_option(CLI::App& command, std::optional<std::string>& target,
                              std::string_view description);

// --family and --cpu: which image runs, and on which CPU (run and demo).
void add_image_options(CLI::App& command, std::string& family, std::string& cpu);

}  // namespace zefo::tool
