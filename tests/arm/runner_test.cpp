// The ARM runner: the image contract it enforces, the image's release, a
// clean phone after start and close, and runs stopped with the reason named.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "host/arm/applet.h"
#include "host/arm/arena.h"
#include "host/arm/bridge.h"
#include "host/arm/cpu.h"
#include "host/arm/elf_image.h"
#include "tests/support/temp_phone.h"

namespace {

using namespace zefo::host::arm;
using zefo::host::Family;
using zefo::test::TestPhone;

class ArmImage : public testing::TestWithParam<Family> {};

TEST_P(ArmImage, IsOneRelocatableBlockStartingAtElfBegin) {
  const ElfImage image = ElfImage::read(zefo::host::arm::image_path(GetParam()));
  EXPECT_FALSE(image.relative.empty());
  EXPECT_NE(image.entry, 0u);
  const auto begin = image.find("zefo::ELF_BEGIN");
  ASSERT_TRUE(begin.has_value());
  EXPECT_EQ(begin->value, 0u);
  EXPECT_GE(image.memory_size, image.contents.size());
}

TEST_P(ArmImage, AnyOtherRelocationIsRefusedWithItsType) {
  const auto file = zefo::host::arm::image_path(GetParam());
  const ElfImage image = ElfImage::read(file);
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The first relocation record: its offset, then R_ARM_RELATIVE (23).
  char record[8];
  const uint32_t words[2] = {image.relative.front(), 23};
  std::memcpy(record, words, sizeof record);
  auto at = std::search(bytes.begin(), bytes.end(), record, record + 8);
  ASSERT_NE(at, bytes.end());
  at[4] = 2;  // R_ARM_ABS32
  zefo::test::TempDir dir;
  const auto broken = dir.path() / "broken.elf";
  std::ofstream(broken, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  try {
    ElfImage::read(broken);
    FAIL() << "a relocation of type 2 was accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("other than R_ARM_RELATIVE (type 2)"),
              std::string::npos)
        << error.what();
  }
}

TEST_P(ArmImage, StartAndCloseLeaveNothingOfTheApplet) {
  TestPhone phone(GetParam());
  ArmApplet applet(*phone);
  EXPECT_EQ(applet.start(), 0);
  EXPECT_NE(applet.process_id(), 0u);
  EXPECT_GT(phone->timers.armed_count(), 0u);
  phone->advance(3 * 216);
  applet.close();
  EXPECT_TRUE(applet.released());
  EXPECT_FALSE(applet.loaded());
  EXPECT_TRUE(phone->faults.empty()) << phone->faults.front();
  EXPECT_TRUE(phone->memory.reports().empty()) << phone->memory.reports().front();
  EXPECT_EQ(phone->memory.outstanding(zefo::host::Owner::applet), 0u);
  EXPECT_EQ(phone->timers.armed_count(), 0u);
  EXPECT_TRUE(phone->processes.applet_processes().empty());
}

TEST_P(ArmImage, OnlyTheBlockStartReleasesTheImage) {
  TestPhone phone(GetParam());
  ArmApplet applet(*phone);
  const uint32_t routine = applet.call(*applet.global("fw_release_routine"), {});
  applet.call(routine, {applet.block_start() + 4});
  EXPECT_FALSE(applet.released());
  ASSERT_EQ(phone->faults.size(), 1u);
  EXPECT_TRUE(phone->faults.mention("not its block start")) << phone->faults[0];
  phone->faults.clear();

  applet.call(routine, {applet.block_start()});
  EXPECT_TRUE(applet.released());
  // Its code is gone: running any of it stops the run at that address.
  const uint32_t main = *applet.global("main");
  try {
    applet.call(main, {});
    FAIL() << "a released image ran";
  } catch (const ArmFault& fault) {
    char address[16];
    std::snprintf(address, sizeof address, "0x%08x", main & ~1u);
    EXPECT_NE(std::string(fault.what()).find(std::string("jump to released memory at ") + address),
              std::string::npos)
        << fault.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Families, ArmImage, testing::Values(Family::nsg, Family::el),
                         [](const auto& info) {
                           return std::string(zefo::host::family_name(info.param));
                         });

// Guest code written straight into the applet's memory, served by the bridge.
struct Stop {
  const char* name;
  std::vector<uint32_t> code;
  uint32_t r0;
  const char* reason;
};

void PrintTo(const Stop& stop, std::ostream* out) {
  *out << stop.name;
}

class StoppedRun : public testing::TestWithParam<Stop> {};

TEST_P(StoppedRun, NamesTheReasonAndTheLastService) {
  TestPhone phone;
  Arena arena(1u << 20, 64u << 10);
  Cpu cpu(arena, false);
  Bridge bridge(*phone, arena, cpu, {});
  const Stop& stop = GetParam();
  auto* code = static_cast<uint32_t*>(arena.take(stop.code.size() * 4));
  std::memcpy(code, stop.code.data(), stop.code.size() * 4);
  try {
    bridge.call_guest(arena.guest(code), {stop.r0});
    FAIL() << "the run went on";
  } catch (const ArmFault& fault) {
    const std::string text = fault.what();
    EXPECT_NE(text.find(stop.reason), std::string::npos) << text;
    EXPECT_NE(text.find("last service: fw_screen_width (0x8188)"), std::string::npos) << text;
  }
}

constexpr uint32_t screen_width = 0xEF008188;  // swi #0x8188
constexpr uint32_t bx_lr = 0xE12FFF1E;

INSTANTIATE_TEST_SUITE_P(Faults, StoppedRun,
                         testing::Values(Stop{"UnknownService",
                                              {screen_width, 0xEF007777, bx_lr},
                                              0,
                                              "unknown service 0x7777"},
                                         Stop{"WildRead",
                                              {0xE1A04000, screen_width, 0xE5940000, bx_lr},
                                              0x40,
                                              "read of unmapped address 0x00000040"},
                                         Stop{"WildJump",
                                              {0xE1A04000, screen_width, 0xE12FFF14},
                                              0x20000000,
                                              "jump to unmapped address 0x20000000"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
