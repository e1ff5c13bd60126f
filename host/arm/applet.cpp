#include "host/arm/applet.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "host/loader/loader.h"

namespace zefo::host::arm {

std::filesystem::path image_path(Family family) {
  // Beside the host images, wherever the loader finds those (installed or built).
  return image_dir() / ("Zefo_" + std::string(family_name(family)) + ".elf");
}

ArmApplet::ArmApplet(Phone& phone, ArmOptions options)
    : ArmApplet(phone, arm::image_path(phone.family()), options) {}

ArmApplet::ArmApplet(Phone& phone, const std::filesystem::path& image, ArmOptions options)
    : phone_(phone), image_(image), elf_(ElfImage::read(image)) {
  arena_ = std::make_shared<Arena>(options.memory_size, options.stack_size);
  cpu_ = std::make_unique<Cpu>(*arena_, options.count_instructions, options.check_accesses);
  if (options.check_accesses)
    cpu_->check_store = [this](uint32_t address, int size) -> std::string {
      const auto bytes = static_cast<std::size_t>(size);
      if (!arena_->contains(address, bytes)) return {};
      const BlockAt block = phone_.memory.guard_touched(arena_->host(address), bytes);
      if (block.info == nullptr) return {};
      return "past the end of " + Phone::block_origin(*block.info) + ", into the " +
             std::to_string(Memory::guard_size) + " bytes after it";
    };
  bridge_ = std::make_unique<Bridge>(
      phone_, *arena_, *cpu_,
      Bridge::ImageHooks{[this](uint32_t address) { return release_image(address); },
                         [this](uint32_t address) {
                           return loaded_ && address > block_ && address < block_ + block_size_;
                         },
                         [this](uint32_t function) {
                           return loaded_ && function >= block_ && elf_.callable(function - block_);
                         }});

  // No code, or an entry point outside it, would only fault at the first call.
  if (!elf_.callable(elf_.entry))
    throw std::runtime_error(image.string() + ": its entry point main is not in its code");

  // One block: the file's bytes, the zero-filled rest, the relocations. The
  // block starts where its code ends on a page boundary, so that the pages
  // of code can be read-only and the rest not executable; its first word
  // lies at least 8-byte aligned (the image asks word alignment of a phone).
  // Sized in 64 bits: a segment size near 4 GiB must not wrap round to a
  // small block that the file's bytes and the relocations then run past.
  const uint64_t code_end = (uint64_t{elf_.text_end} + 7) / 8 * 8;
  const uint64_t lead = (Arena::page - code_end % Arena::page) % Arena::page;
  const uint64_t pages_size =
      (lead + uint64_t{elf_.memory_size} + Arena::page - 1) / Arena::page * Arena::page;
  const auto too_big = [&] {
    return std::runtime_error(image.string() + ": its block of " +
                              std::to_string(elf_.memory_size) +
                              " bytes does not fit the ARM memory of " +
                              std::to_string(arena_->size()) + " bytes");
  };
  if (pages_size > arena_->size()) throw too_big();
  std::byte* pages = nullptr;
  try {
    pages = static_cast<std::byte*>(arena_->take_pages(pages_size));
  } catch (const std::bad_alloc&) {
    throw too_big();
  }
  pages_ = arena_->guest(pages);
  pages_size_ = static_cast<uint32_t>(pages_size);
  std::byte* const block = pages + lead;
  block_size_ = static_cast<uint32_t>(pages_size - lead);
  std::memset(block, 0, block_size_);
  std::memcpy(block, elf_.contents.data(), elf_.contents.size());
  block_ = arena_->guest(block);
  for (uint32_t offset : elf_.relative)
    arena_->write32(block_ + offset, arena_->read32(block_ + offset) + block_);
  cpu_->place_image(block_, block_ + static_cast<uint32_t>(code_end), block_ + block_size_);
  loaded_ = true;

  phone_.set_applet_name(image.stem().string().substr(0, image.stem().string().find('_')));
  // From here on the phone's heap is the applet's memory.
  phone_.memory.use_source(arena_);
  phone_.set_image_range(block, block + block_size_);
  // The firmware's stores are judged against the code as the applet's are.
  phone_.set_code_range(block + elf_.text_begin, block + elf_.text_end);
  if (auto settings = elf_.find("zefo::CONFIG_C"))
    phone_.set_settings_block({block + settings->value, settings->size});
}

ArmApplet::~ArmApplet() {
  phone_.on_teardown = nullptr;
  if (loaded_) {
    if (Process* process = phone_.processes.find(process_id_)) process->closed = true;
    unload();
  }
  phone_.memory.use_source(nullptr);
}

int ArmApplet::start() {
  if (!loaded_) throw std::logic_error("the ARM applet is not loaded");
  const auto before = phone_.processes.applet_processes();
  int32_t result = 0;
  phone_.enter("main", [&] {
    result = static_cast<int32_t>(bridge_->call_guest(block_ + elf_.entry, {}));
  });
  for (Process* process : phone_.processes.applet_processes())
    if (std::find(before.begin(), before.end(), process) == before.end()) process_id_ = process->id;
  return result;
}

void ArmApplet::close() {
  phone_.on_teardown = [this] {
    if (released_ && loaded_) unload();
  };
  if (process_id_ != 0) {
    const uint32_t id = process_id_;
    process_id_ = 0;
    phone_.close_process(id);
  }
  if (released_ && loaded_) unload();
}

bool ArmApplet::release_image(uint32_t address) {
  if (!loaded_ || address != block_) return false;
  released_ = true;
  // From now on any instruction or access of the image faults.
  cpu_->revoke(pages_, pages_size_);
  return true;
}

void ArmApplet::unload() {
  phone_.forget_image();
  loaded_ = false;
}

std::optional<uint32_t> ArmApplet::global(std::string_view name) const {
  auto symbol = elf_.find(name);
  if (!symbol) symbol = elf_.find("zefo::" + std::string(name));
  if (!symbol) return std::nullopt;
  return block_ + symbol->value;
}

const void* ArmApplet::host_address(uint32_t guest) const {
  return arena_->contains(guest, 1) ? arena_->host(guest) : nullptr;
}

uint32_t ArmApplet::read32(uint32_t guest) const {
  return arena_->contains(guest, 4) ? arena_->read32(guest) : 0;
}

std::u16string ArmApplet::wide_text(uint32_t guest_string) const {
  if (!arena_->contains(guest_string, 20)) return {};
  const uint32_t body = read32(guest_string);
  const uint32_t capacity = read32(guest_string + 16);
  if (!arena_->contains(body, 2)) return {};
  uint16_t length = 0;
  std::memcpy(&length, arena_->host(body), 2);
  const uint32_t count = std::min<uint32_t>(length, capacity);
  if (!arena_->contains(body, 2 + 2 * std::size_t{count})) return {};
  std::u16string text(count, u'\0');
  std::memcpy(text.data(), arena_->host(body + 2), 2 * std::size_t{count});
  return text;
}

uint32_t ArmApplet::call(uint32_t function, std::initializer_list<uint32_t> args) {
  return bridge_->call_guest(function, args);
}

uint32_t ArmApplet::service_routine(uint32_t service) {
  auto [at, made] = service_routines_.try_emplace(service, 0);
  if (made) at->second = cpu_->service_routine(service);
  return at->second;
}

}  // namespace zefo::host::arm
#include "host/loader/loader.h"
