// The ARM runner: the image contract it enforces, the image's release, a
// clean phone after start and close, and runs stopped with the reason named.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

// The process descriptor as the firmware reads it from the image: 40 bytes
// of process data, one state of -11, a name of capacity 139 over a body of
// 140 units (32-bit layout: the data size is word 7, the state count word 8,
// the state table word 9, the name words 10 to 14).
TEST_P(ArmImage, ProcessDescriptorAsTheFirmwareReadsIt) {
  const ElfImage image = ElfImage::read(zefo::host::arm::image_path(GetParam()));
  const auto descriptor = image.find("zefo::main_csm_desc");
  const auto body = image.find("zefo::main_csm_name_body");
  ASSERT_TRUE(descriptor && body);
  auto word = [&](uint32_t at) {
    uint32_t value = 0;
    if (at + 4 <= image.contents.size()) std::memcpy(&value, image.contents.data() + at, 4);
    return value;
  };
  EXPECT_EQ(word(descriptor->value + 4 * 7), 40u);
  EXPECT_EQ(word(descriptor->value + 4 * 8), 1u);
  EXPECT_EQ(static_cast<int32_t>(word(word(descriptor->value + 4 * 9))), -11);
  EXPECT_EQ(word(descriptor->value + 4 * 10), body->value);
  EXPECT_EQ(word(descriptor->value + 4 * 14), 139u);
  EXPECT_EQ(body->size, 140u * 2);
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

// Crafted images: the real one with one 32-bit field of its headers changed
// so that a size or an address would wrap round in 32 bits. Each is refused
// with its reason before anything is placed.
uint32_t field(const std::vector<char>& bytes, std::size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}
void set_field(std::vector<char>& bytes, std::size_t at, uint32_t value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}
// Where the loadable segment's header and the first code section's header lie
// (ELF32: e_phoff at 0x1C, e_shoff at 0x20, e_shnum at 0x30; 32-byte program
// headers, 40-byte section headers, sh_flags at 8).
std::size_t load_header(const std::vector<char>& bytes) {
  for (std::size_t at = field(bytes, 0x1C);; at += 32)
    if (field(bytes, at) == 1) return at;  // PT_LOAD
}
std::size_t code_section_header(const std::vector<char>& bytes) {
  const std::size_t count = field(bytes, 0x30) & 0xFFFF;
  for (std::size_t i = 0, at = field(bytes, 0x20); i < count; ++i, at += 40)
    if ((field(bytes, at + 8) & 0x4) != 0) return at;  // SHF_EXECINSTR
  return 0;
}

TEST_P(ArmImage, CraftedSizesAreRefusedNotWrapped) {
  struct Case {
    const char* name;
    void (*craft)(std::vector<char>&);
    const char* reason;
  };
  const Case cases[] = {
      {"a block of nearly 4 GiB",
       [](std::vector<char>& bytes) { set_field(bytes, load_header(bytes) + 20, 0xFFFFF001); },
       "its block of 4294963201 bytes does not fit the ARM memory"},
      {"a block larger than the ARM memory",
       [](std::vector<char>& bytes) { set_field(bytes, load_header(bytes) + 20, 64u << 20); },
       "does not fit the ARM memory"},
      {"a segment's bytes far past the file",
       [](std::vector<char>& bytes) { set_field(bytes, load_header(bytes) + 4, 0xFFFFFF00); },
       "its block lies outside the file"},
      {"code at an address that wraps round",
       [](std::vector<char>& bytes) {
         set_field(bytes, code_section_header(bytes) + 12, 0xFFFFFF00);
       },
       "lies outside its block"},
      {"no code at all (its code section's execute flag cleared)",
       [](std::vector<char>& bytes) {
         const std::size_t at = code_section_header(bytes);
         set_field(bytes, at + 8, field(bytes, at + 8) & ~0x4u);
       },
       "its entry point main is not in its code"},
  };
  const auto file = zefo::host::arm::image_path(GetParam());
  std::ifstream in(file, std::ios::binary);
  const std::vector<char> original((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  ASSERT_NE(code_section_header(original), 0u);
  zefo::test::TempDir dir;
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    std::vector<char> bytes = original;
    one.craft(bytes);
    const auto crafted = dir.path() / "crafted.elf";
    std::ofstream(crafted, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    TestPhone phone;
    try {
      ArmApplet applet(*phone, crafted);
      ADD_FAILURE() << "placed";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(one.reason), std::string::npos) << error.what();
      EXPECT_EQ(std::string(error.what()).rfind(crafted.string() + ": ", 0), 0u) << error.what();
    }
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
  // Appended to the reason: where in the code, as an address (-1: nothing).
  int code_offset = -1;
};

// Guest code on pages of its own, which the CPU makes code.
uint32_t put_code(Arena& arena, Cpu& cpu, const std::vector<uint32_t>& words) {
  const auto size = static_cast<uint32_t>((words.size() * 4 + Arena::page - 1) / Arena::page *
                                          Arena::page);
  auto* at = static_cast<uint32_t*>(arena.take_pages(size));
  std::memcpy(at, words.data(), words.size() * 4);
  cpu.protect_code(arena.guest(at), arena.guest(at) + size);
  return arena.guest(at);
}

void PrintTo(const Stop& stop, std::ostream* out) {
  *out << stop.name;
}

class StoppedRun : public testing::TestWithParam<Stop> {};

TEST_P(StoppedRun, NamesTheReasonAndTheLastService) {
  TestPhone phone;
  Arena arena(1u << 20, 64u << 10);
  Cpu cpu(arena, false, true);
  Bridge bridge(*phone, arena, cpu, {});
  const Stop& stop = GetParam();
  const uint32_t code = put_code(arena, cpu, stop.code);
  std::string reason = stop.reason;
  if (stop.code_offset >= 0) {
    char at[16];
    std::snprintf(at, sizeof at, "0x%08x", code + static_cast<uint32_t>(stop.code_offset));
    reason += at;
  }
  try {
    bridge.call_guest(code, {stop.r0});
    FAIL() << "the run went on";
  } catch (const ArmFault& fault) {
    const std::string text = fault.what();
    EXPECT_NE(text.find(reason), std::string::npos) << text;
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
                                              "jump to unmapped address 0x20000000"},
                                         // ldr r0, [sp, #-7]
                                         Stop{"UnalignedWordLoad",
                                              {screen_width, 0xE51D0007, bx_lr},
                                              0,
                                              "unaligned 4-byte read at "},
                                         // strh r0, [sp, #-3]
                                         Stop{"UnalignedHalfwordStore",
                                              {screen_width, 0xE14D00B3, bx_lr},
                                              0,
                                              "unaligned 2-byte write at "},
                                         // sub r1, pc, #8; str r0, [r1]: a store
                                         // into the code itself.
                                         Stop{"StoreIntoItsCode",
                                              {screen_width, 0xE24F1008, 0xE5810000, bx_lr},
                                              0,
                                              "write to the applet's code at ",
                                              4},
                                         // sub r4, sp, #16; bx r4: into the stack.
                                         Stop{"JumpIntoTheStack",
                                              {0xE24D4010, screen_width, 0xE12FFF14},
                                              0,
                                              "in the applet's stack, which holds no code"},
                                         Stop{"JumpIntoTheFirmwarePage",
                                              {0xE1A04000, screen_width, 0xE12FFF14},
                                              Arena::guest_base + 0x800,
                                              "jump to 0x10000800 in the firmware page, to no "
                                              "routine handed out"},
                                         // mov r4, r0; str r0, [r4]
                                         Stop{"StoreIntoTheFirmwarePage",
                                              {0xE1A04000, screen_width, 0xE5840000, bx_lr},
                                              Arena::guest_base + 4,
                                              "write to the firmware page at 0x10000004"},
                                         // push {lr}; bl back to the push: the
                                         // stack's last word, then the guard.
                                         Stop{"RecursionOverflowsTheStack",
                                              {screen_width, 0xE52DE004, 0xEBFFFFFD},
                                              0,
                                              "the applet's stack overflowed: 4-byte write at "
                                              "0x10010ffc"},
                                         // sub sp, sp, #0x100000; str r0, [sp]:
                                         // a frame larger than the stack and
                                         // the guard together.
                                         Stop{"HugeFrameOverflowsTheStack",
                                              {screen_width, 0xE24DD601, 0xE58D0000, bx_lr},
                                              0,
                                              "the applet's stack overflowed (sp 0x0ff21000, "
                                              "below its end at 0x10011000): 4-byte write at "
                                              "0x0ff21000"},
                                         // The same frame, then a service call:
                                         // stopped before the service reads a word.
                                         Stop{"ServiceCallWithTheStackOverflowed",
                                              {screen_width, 0xE24DD601, screen_width, bx_lr},
                                              0,
                                              "the applet's stack overflowed (sp 0x0ff21000, "
                                              "below its end at 0x10011000) at a service call"},
                                         // An instruction of a later CPU than
                                         // the phone's ARMv5TE stops the run.
                                         Stop{"ArmV6Rev",
                                              {screen_width, 0xE6BF0F30, bx_lr},  // rev r0, r0
                                              0,
                                              "undefined instruction"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Guest code run on a phone whose heap is the applet's memory, as an image's
// would be, each call an entry of the phone.
class Guest {
 public:
  Guest()
      : arena_(std::make_shared<Arena>(8u << 20, 64u << 10)),
        cpu_(*arena_, false),
        bridge_(*phone, *arena_, cpu_, {}) {
    phone->memory.use_source(arena_);
  }
  ~Guest() { phone->memory.use_source(nullptr); }
  uint32_t put(const std::vector<uint32_t>& words) { return put_code(*arena_, cpu_, words); }
  // Runs `function` as the applet's main would run.
  void enter(uint32_t function, std::initializer_list<uint32_t> args = {}) {
    phone->enter("main", [&] { bridge_.call_guest(function, args); });
  }
  Arena& arena() { return *arena_; }

  TestPhone phone;

 private:
  std::shared_ptr<Arena> arena_;
  Cpu cpu_;
  Bridge bridge_;
};

constexpr uint32_t swi(uint32_t service) {
  return 0xEF000000u | service;
}

TEST(ArmContainment, StoppedEntryIsAFaultNamingItAndTheRunGoesOn) {
  Guest guest;
  // A timer callback that reads unmapped memory.
  const uint32_t wild = guest.put({0xE3A00040, 0xE5900000, bx_lr});  // mov r0,#0x40; ldr r0,[r0]
  const uint32_t arm = guest.put({swi(0x4D), bx_lr});
  auto* timer = static_cast<std::byte*>(guest.arena().take(16));
  std::memset(timer, 0, 16);
  guest.enter(arm, {guest.arena().guest(timer), 10, wild});
  guest.phone->advance(20);
  ASSERT_EQ(guest.phone->faults.size(), 1u);
  const auto& fault = guest.phone->faults[0];
  EXPECT_EQ(fault.service, "timer_callback");
  EXPECT_NE(fault.problem.find("read of unmapped address 0x00000040"), std::string::npos)
      << fault;
  EXPECT_NE(fault.problem.find("last service: fw_timer_start"), std::string::npos) << fault;
  EXPECT_TRUE(guest.phone->applet_stopped());
  // The phone calls a stopped applet no more, and its time goes on.
  guest.phone->advance(216 * 5);
  EXPECT_EQ(guest.phone->faults.size(), 1u);
  guest.phone->faults.clear();
}

TEST(ArmContainment, CallbacksHaveNoSmallFixedCap) {
  Guest guest;
  constexpr int count = 40;
  // Each callback its own function: one byte allocated, then return.
  std::vector<uint32_t> callbacks;
  for (int i = 0; i < count; ++i) callbacks.push_back(guest.put({0xE3A00001, swi(0x14), bx_lr}));
  const uint32_t arm = guest.put({swi(0x4D), bx_lr});
  auto* timers = static_cast<std::byte*>(guest.arena().take(16 * count));
  std::memset(timers, 0, 16 * count);
  for (int i = 0; i < count; ++i)
    guest.enter(arm, {guest.arena().guest(timers + 16 * i), static_cast<uint32_t>(i + 1),
                      callbacks[i]});
  guest.phone->advance(count + 1);
  EXPECT_EQ(guest.phone->memory.outstanding(zefo::host::Owner::applet), std::size_t{count});
  EXPECT_TRUE(guest.phone->faults.empty()) << guest.phone->faults.front();
}

TEST(ArmContainment, CallbacksNestedTooDeepStopTheRun) {
  Guest guest;
  // A release routine that hands its own entry back with itself as routine.
  auto* entry = static_cast<std::byte*>(guest.arena().take(28));
  std::memset(entry, 0, 28);
  const uint16_t marker = 0x5A45;
  std::memcpy(entry, &marker, 2);
  const uint32_t items = guest.arena().guest(guest.arena().take(16));
  std::memcpy(entry + 12, &items, 4);
  const uint32_t routine = guest.put({0xE59F0008, 0xE59F1008, swi(0x16E), bx_lr, 0, 0});
  guest.arena().write32(routine + 16, guest.arena().guest(entry));
  guest.arena().write32(routine + 20, routine);
  guest.enter(routine);
  ASSERT_EQ(guest.phone->faults.size(), 1u);
  EXPECT_EQ(guest.phone->faults[0].service, "main");
  EXPECT_TRUE(guest.phone->faults.mention("callbacks nested more than 8 deep"))
      << guest.phone->faults[0];
  guest.phone->faults.clear();
}

TEST(ArmContainment, DecodeWithNoItemsZeroesTheRecordAsOnTheHost) {
  Guest guest;
  auto* entry = static_cast<std::byte*>(guest.arena().take(28));
  std::memset(entry, 0x5C, 28);
  const uint32_t data = guest.arena().guest(guest.arena().take(8));
  const uint32_t decode = guest.put({swi(0x16D), bx_lr});
  guest.enter(decode, {guest.arena().guest(entry), data, 0, 8});
  EXPECT_TRUE(std::all_of(entry, entry + 28, [](std::byte b) { return b == std::byte{0}; }));
}

TEST(ArmContainment, SizesBeyondThirtyTwoBitsGetNothing) {
  Arena arena(1u << 20, 64u << 10);
  EXPECT_EQ(arena.take(0xFFFFFFF9u), nullptr);
  EXPECT_EQ(arena.take(std::size_t{1} << 33), nullptr);
  void* first = arena.take(16);
  void* second = arena.take(16);
  EXPECT_NE(first, second);
}

}  // namespace
