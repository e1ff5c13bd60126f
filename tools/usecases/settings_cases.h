// What a person can do with a phone's settings file, from the command line,
// a scenario script or the live page: each checked once, with one set of
// messages; the writes under the phone's lock.
//
// A name or value the file has no place for is a UsageError (status 2 on the
// command line, 400 on the page); a file the editor does not understand, or
// cannot read or write, is a Failure naming it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/settings/settings_block.h"
#include "tools/settings/settings_file.h"

namespace zefo::tool::usecases {

// The file as it is (the defaults when it is missing) and what parsing it
// found, problems included.
struct SettingsNow {
  settings::SettingsFile file;
  std::vector<uint8_t> bytes;
  settings::Block block;
};
SettingsNow read_settings(const std::filesystem::path& phone);

// One object a setting, in menu order: item, name (null when the setting
// has none), menu, type, value, and min/max or choices.
std::vector<nlohmann::ordered_json> settings_lines(const SettingsNow& now);

// One setting's value (one part of a position, for TXT_X or TXT_Y).
std::string get_setting(const std::filesystem::path& phone, const std::string& name);

// Checks and writes one setting; "Item text = value" as it now stands.
struct ChangedSetting {
  settings::SettingsFile file;
  std::string said;
};
ChangedSetting set_setting(const std::filesystem::path& phone, const std::string& name,
                           const std::string& value);
// Writes the default block.
settings::SettingsFile reset_settings(const std::filesystem::path& phone);

}  // namespace zefo::tool::usecases
