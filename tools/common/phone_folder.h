// The phone folder a command is about to write into: a missing one is made
// with its two drives (0: and 4:), and the user is told once.
#pragma once

#include <filesystem>
#include <ostream>

namespace zefo::tool {

// Makes `phone/0` and `phone/4` when `phone` does not exist and says so on
// `note` ("zefo: made a new phone in DIR (drives 0: and 4:)"), once per
// process. A phone that exists is left as it is. Throws Failure naming the
// folder when it cannot be made or is not a folder.
void ensure_phone(const std::filesystem::path& phone, std::ostream& note);

// For commands that only read: Failure when the folder is missing.
void require_phone(const std::filesystem::path& phone);

}  // namespace zefo::tool
