// The man page zefo(1) and the bash and zsh completions, made from the
// command line's own definitions (CLI11), so that they cannot drift from the
// options the binary takes. The build calls `zefo --generate-doc KIND`.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <string_view>

namespace zefo::tool {

// "man" (roff), "bash" or "zsh"; UsageError for another kind.
std::string generate_doc(const CLI::App& app, std::string_view kind, std::string_view version);

// The setting names `config get` and `config set` take, for completion.
std::vector<std::string> setting_names();

}  // namespace zefo::tool
