/*
 * Sets up and tears down the fuzz phone, and checks its block ledger. The constructor turns the
 * recorder off, creates the store, makes the start-up allocation, initialises both apps and finds
 * the idle process. The destructor undoes this in reverse. settle stores the applet and firmware
 * block counts, and check_balance compares later counts against them.
 */
#include "fuzz/support/harness.h"

#include <fstream>

#include "base/utf.h"
#include "core/trace.h"
#include "display/lines.h"
#include "firmware/display.h"
#include "firmware/runtime.h"
#include "host/runtime/wide_string.h"
#include "store/chain.h"

namespace zefo::fuzz {

Harness::Harness(host::Family family, base::DateTime start)
    : phone_(family, start), store_(phone_.dir.path(), {.sync = false}) {
  phone().recorder.set_enabled(false);
  store_.create();
  // What start-up allocates before the first load.
  res = static_cast<char*>(fw_alloc(100));
  InitTopApp();
  InitMSApp();
  idle_ = fw_find_process(fw_root()->idle_process_id);
  check(idle_ != nullptr, "the phone has no idle screen process");
}

Harness::~Harness() {
  // The frees run in the reverse order of the constructor's setup, with the start-up block
  // released last.
  FreeMsApp();
  FreeTopApp();
  fw_release(res);
  res = nullptr;
}

void Harness::write(const std::filesystem::path& relative, std::span<const uint8_t> bytes) {
  const auto file = dir() / relative;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // out.good() turns false if the open or the write failed, so a file that was not written aborts
  // the run.
  check(out.good(), "cannot write " + file.string());
}

std::vector<std::string> Harness::slot_texts() const {
  std::vector<std::string> out;
  // A null slot reads as an empty string, so the result has exactly one element per slot.
  for (const MsLine* line : ms_app)
    out.push_back(line != nullptr ? base::utf16_to_utf8(host::wide_view(line->text)) : "");
  return out;
}

void Harness::settle() {
  applet_blocks_ = phone_->memory.outstanding(host::Owner::applet);
  firmware_blocks_ = phone_->memory.outstanding(host::Owner::firmware);
}

void Harness::check_balance(const char* after) {
  auto& memory = phone_->memory;
  const std::string where = std::string(" after ") + after;
  // Only the first memory report or fault is named in the message.
  if (!memory.reports().empty())
    fail("the phone's memory reports " + memory.reports().front() + where);
  if (!phone_->faults.empty()) fail("the phone noticed a fault: " + zefo::host::to_string(phone_->faults.front()) + where);
  const auto applet = memory.outstanding(host::Owner::applet);
  // Any difference fails, more blocks or fewer: settled at 3, a load that leaves 4 means one block
  // is still held.
  if (applet != applet_blocks_)
    fail("the applet holds " + std::to_string(applet) + " blocks instead of " +
         std::to_string(applet_blocks_) + where);
  const auto firmware = memory.outstanding(host::Owner::firmware);
  if (firmware != firmware_blocks_)
    fail("the firmware holds " + std::to_string(firmware) + " blocks instead of " +
         std::to_string(firmware_blocks_) + where);
}

}  // namespace zefo::fuzz
