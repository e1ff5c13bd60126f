// Why the applet draws nothing, when a setting is the reason: a phone starts
// with its display switched off ("Show Zefo" is off by default), and a run
// that shows an empty idle screen should say so and how to change it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "settings/config.h"

namespace zefo::tool {

// One line naming the setting and the `zefo config set` command that changes
// it, or nothing when the settings let the applet draw. `config` is the block
// the applet works with; `keypad_locked` the phone's keypad as it is now.
std::optional<std::string> drawing_hint(const ConfigBlock& config, bool keypad_locked,
                                        const std::filesystem::path& phone_dir);

}  // namespace zefo::tool
