// A phone in a fresh temporary folder, for tests.
#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/loader/loader.h"
#include "host/phone/phone.h"

namespace zefo::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Creates the drive folders (and the settings folder) of a phone.
void make_drive(const std::filesystem::path& phone_dir, int drive, bool settings_folder = true);
std::vector<std::byte> read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, const std::vector<std::byte>& bytes);

// The recorded events of one kind ("open", "message_box", ...), in order.
std::vector<host::Recorded> events(const host::Phone& phone, std::string_view what);

// Fails the running test if the phone noticed any fault by the time it goes:
// a test that provokes one on purpose looks at it and clears the list.
struct TestPhone {
  explicit TestPhone(host::Family family = host::Family::nsg,
                     base::DateTime start = {2026, 3, 3, 10, 15, 0}, bool drives = true,
                     host::ScreenSize screen = {});
  ~TestPhone();
  TestPhone(const TestPhone&) = delete;
  TestPhone& operator=(const TestPhone&) = delete;
  TempDir dir;
  std::unique_ptr<host::Phone> phone;
  host::Phone& operator*() const { return *phone; }
  host::Phone* operator->() const { return phone.get(); }
};

}  // namespace zefo::test
