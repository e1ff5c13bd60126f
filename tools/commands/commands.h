// One function per subcommand: each adds its subcommand, options and action
// to the command line.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>

#include "tools/common/files.h"

namespace zefo::tool {

void add_demo_command(CLI::App& app);
void add_run_command(CLI::App& app);
void add_organizer_command(CLI::App& app);
void add_config_command(CLI::App& app);
void add_live_command(CLI::App& app);  // tools/live/live_command.cpp

// An action as a subcommand's callback, then standard output flushed and
// checked: what it printed reached its reader, or the command fails.
template <typename Options>
std::function<void()> printing(const std::shared_ptr<Options>& options,
                               void (*action)(const Options&)) {
  return [options, action] {
    route_stdout();
    action(*options);
    flush_stdout();
  };
}

}  // namespace zefo::tool
