#include "tools/common/phone_folder.h"

#include <system_error>

#include "tools/common/errors.h"

namespace zefo::tool {

namespace fs = std::filesystem;

void ensure_phone(const fs::path& phone, std::ostream& note) {
  static bool told = false;
  std::error_code error;
  if (fs::exists(phone, error)) {
    require_phone(phone);
    return;
  }
  for (const char* drive : {"0", "4"}) {
    fs::create_directories(phone / drive, error);
    if (error)
      throw Failure(phone.string() + ": the phone folder cannot be made: " + error.message());
  }
  if (!told) note << "zefo: made a new phone in " << phone.string() << " (drives 0: and 4:)\n";
  told = true;
}

void require_phone(const fs::path& phone) {
  std::error_code error;
  if (!fs::is_directory(phone, error)) {
    if (fs::exists(phone, error)) throw Failure(phone.string() + ": is not a folder");
    throw Failure(phone.string() + ": no such phone folder");
  }
}

}  // namespace zefo::tool
