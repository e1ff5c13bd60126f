// Reading a file the user named on the command line, with messages that name
// it and say what to do (a folder where a file was expected, a missing file).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zefo::tool {

// The whole file. Failure "PATH: is a folder; give WANTED" for a folder,
// "PATH: cannot be read: REASON" otherwise. `wanted` names the kind of file
// ("a scenario script", "a settings file").
std::string read_whole_file(const std::filesystem::path& path, std::string_view wanted);

}  // namespace zefo::tool
