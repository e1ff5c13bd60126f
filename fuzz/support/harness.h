// A phone for in-process fuzz targets and their replay in the test suite: one
// phone in a temporary folder for the whole process, with the applet's
// resident records set up as start-up leaves them (trace buffer, head record,
// line slots), so that each input is one store load, paint or settings load
// on the applet's static library.
//
// The harness is also the oracle for what sanitizers cannot see: the phone's
// own ledger of blocks. After every input the applet must hold exactly what it
// held before, the firmware nothing it did not hold, and the phone must have
// noticed no double release or misuse. A breach aborts, so libFuzzer reports
// it like a crash and the replay test fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "firmware/records.h"
#include "fuzz/support/check.h"
#include "host/organizer/store.h"
#include "host/phone/family.h"
#include "host/phone/phone.h"
#include "tests/support/temp_phone.h"

namespace zefo::fuzz {

class Harness {
 public:
  Harness(host::Family family, base::DateTime start);
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  host::Phone& phone() { return *phone_.phone; }
  const std::filesystem::path& dir() const { return phone_.dir.path(); }
  host::organizer::OrganizerStore& store() { return store_; }
  const ProcessRecord* idle() const { return idle_; }

  // Writes a file under the phone folder ("0/System/apo/app/main").
  void write(const std::filesystem::path& relative, std::span<const uint8_t> bytes);
  // The applet's five line slots: their texts as UTF-8.
  std::vector<std::string> slot_texts() const;

  // Takes the current ledger as the one every later input must return to.
  void settle();
  // Aborts when the ledger differs from the settled one.
  void check_balance(const char* after);

 private:
  test::TestPhone phone_;
  host::organizer::OrganizerStore store_;
  const ProcessRecord* idle_ = nullptr;
  std::size_t applet_blocks_ = 0;
  std::size_t firmware_blocks_ = 0;
};

}  // namespace zefo::fuzz
