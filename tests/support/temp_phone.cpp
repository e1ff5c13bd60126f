/*
 * Gives each test a throwaway phone: a uniquely named temporary folder, optional drive folders in
 * it, and a host::Phone built on that folder with its event recorder on. Small helpers read and
 * write whole binary files, and events picks out one kind of recorded event.
 */
#include "tests/support/temp_phone.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>

namespace zefo::test {

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  // Process id plus a per-process counter keeps folders distinct across parallel test programs and
  // within one; any leftover of the same name is removed first.
  path_ = std::filesystem::temp_directory_path() /
          ("zefo-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // The error_code overload reports failure instead of throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void make_drive(const std::filesystem::path& phone_dir, int drive, bool settings_folder) {
  const auto root = phone_dir / std::to_string(drive);
  std::filesystem::create_directories(settings_folder ? root / "ZBin" / "etc" : root);
}

std::vector<std::byte> read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened reads as an empty vector.
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::byte> out(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<std::byte>(bytes[i]);
  return out;
}

void write_file(const std::filesystem::path& file, const std::vector<std::byte>& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<host::Recorded> events(const host::Phone& phone, std::string_view what) {
  std::vector<host::Recorded> out;
  for (const auto& event : phone.recorder.events())
    if (event.what == what) out.push_back(event);
  return out;
}

TestPhone::TestPhone(host::Family family, base::DateTime start, bool drives,
                     host::ScreenSize screen) {
  // dir is declared before phone, so the folder already exists here; drives 0 and 4 get their
  // settings folders before the Phone is built on it.
  if (drives) {
    make_drive(dir.path(), 0);
    make_drive(dir.path(), 4);
  }
  host::PhoneOptions options;
  options.phone_dir = dir.path();
  options.family = family;
  options.start = start;
  options.screen = screen;
  phone = std::make_unique<host::Phone>(options);
  phone->recorder.set_enabled(true);
}

}  // namespace zefo::test

namespace zefo::test {

TestPhone::~TestPhone() {
  if (phone == nullptr) return;
  for (const auto& fault : phone->faults) ADD_FAILURE() << "the phone noticed a fault: " << fault;
}

}  // namespace zefo::test
