// The man page zefo(1) and the bash, zsh and fish completions, made from the
// command line's own definitions (CLI11), so that they cannot drift from the
// options the binary takes. The build calls `zefo --generate-doc KIND`.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <string_view>

namespace zefo::tool {

// "man" (roff), "bash", "zsh" or "fish"; UsageError for another kind. The
// man page's EXAMPLES are the ```sh examples of `examples` (README.md's
// Markdown) that run the installed `zefo`.
std::string generate_doc(const CLI::App& app, std::string_view kind, std::string_view version,
                         std::string_view examples = {});

// The setting names `config get` and `config set` take, for completion.
std::vector<std::string> setting_names();

}  // namespace zefo::tool
