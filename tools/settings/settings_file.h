// Where a phone keeps the applet's settings file, and reading and writing it
// whole. The applet tries drive 4 first and creates the file there when it
// can; the editor picks the same file. The file is opened beneath its drive's
// folder, as the phone opens it: a link in the phone folder that leads out of
// the drive is refused with a Failure naming the path and the reason.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zefo::tool::settings {

struct SettingsFile {
  std::filesystem::path phone_dir;
  int drive = 0;
  std::filesystem::path host_path;
  std::string phone_path;  // as the settings-changed message names it
  bool exists = false;
};

// The drive-4 file when it exists or drive 4 has a ZBin\etc folder, else the
// drive-0 file. Throws Failure when the way to either is refused.
SettingsFile locate(const std::filesystem::path& phone_dir);

// The default block, byte for byte the one in the applet image.
std::vector<uint8_t> default_block();

// The file's bytes, or the defaults when it does not exist. Throws Failure
// naming the file when it cannot be read.
std::vector<uint8_t> read_bytes(const SettingsFile& file);
// Any file the user names (not one inside a phone folder).
std::vector<uint8_t> read_file(const std::filesystem::path& path);
// Writes the whole file (through a temporary file and a rename), creating
// the folders when missing. Throws Failure naming the file.
void write_bytes(const SettingsFile& file, const std::vector<uint8_t>& bytes);

}  // namespace zefo::tool::settings
