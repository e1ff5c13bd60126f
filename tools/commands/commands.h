// One function per subcommand: each adds its subcommand, options and action
// to the command line.
#pragma once

#include <CLI/CLI.hpp>

namespace zefo::tool {

void add_demo_command(CLI::App& app);
void add_run_command(CLI::App& app);
void add_organizer_command(CLI::App& app);
void add_config_command(CLI::App& app);
void add_live_command(CLI::App& app);  // tools/live/live_command.cpp

}  // namespace zefo::tool
