#include "tools/settings/settings_file.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "settings/config.h"
#include "tools/common/errors.h"
#include "tools/settings/settings_block.h"

namespace zefo::tool::settings {

namespace fs = std::filesystem;

SettingsFile locate(const fs::path& phone_dir) {
  const fs::path on4 = phone_dir / "4" / "ZBin" / "etc" / "Zefo.bcfg";
  std::error_code error;
  if (fs::exists(on4, error) || fs::is_directory(on4.parent_path(), error))
    return {on4, "4:\\ZBin\\etc\\Zefo.bcfg", fs::exists(on4, error)};
  const fs::path on0 = phone_dir / "0" / "ZBin" / "etc" / "Zefo.bcfg";
  return {on0, "0:\\ZBin\\etc\\Zefo.bcfg", fs::exists(on0, error)};
}

std::vector<uint8_t> default_block() {
  static_assert(sizeof(zefo::CONFIG_C) == block_size);
  std::vector<uint8_t> bytes(block_size);
  std::memcpy(bytes.data(), &zefo::CONFIG_C, block_size);
  return bytes;
}

std::vector<uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure(path.string() + ": cannot be opened for reading");
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw Failure(path.string() + ": read failed");
  return bytes;
}

std::vector<uint8_t> read_bytes(const SettingsFile& file) {
  if (!file.exists) return default_block();
  return read_file(file.host_path);
}

void write_bytes(const SettingsFile& file, const std::vector<uint8_t>& bytes) {
  std::error_code error;
  fs::create_directories(file.host_path.parent_path(), error);
  if (error) throw Failure(file.host_path.parent_path().string() + ": cannot be created: " + error.message());
  const fs::path temporary = file.host_path.string() + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) throw Failure(temporary.string() + ": write failed");
  }
  fs::rename(temporary, file.host_path, error);
  if (error) throw Failure(file.host_path.string() + ": cannot be replaced: " + error.message());
}

}  // namespace zefo::tool::settings
