/*
 * Places an applet's ELF image in the host process through the dynamic loader and ties it to a
 * Phone. The constructor reads the image's symbols and refuses an image that breaks the phone's
 * contract before any of its code can run. It then loads the image, from a private copy when the
 * same file is already loaded, and reports its ranges, a code namer and its settings block to the
 * phone. start calls main and remembers the process main made. close closes that process, and
 * unload runs either at once or from the phone's teardown hook, once the image has been marked
 * released.
 */
#include "host/loader/loader.h"

#include "firmware/services.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#ifndef ZEFO_IMAGE_DIR
#define ZEFO_IMAGE_DIR "images"
#endif
#ifndef ZEFO_INSTALLED_IMAGE_DIR
#define ZEFO_INSTALLED_IMAGE_DIR "../lib/zefo"
#endif

#if defined(__SANITIZE_ADDRESS__)
#define ZEFO_HOST_SANITIZED true
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEFO_HOST_SANITIZED true
#endif
#endif
#ifndef ZEFO_HOST_SANITIZED
#define ZEFO_HOST_SANITIZED false
#endif

namespace zefo::host {

namespace {

// What the phone's loader would refuse is refused before dlopen, so that no
// code of the image runs outside an entry (a constructor would run inside
// dlopen itself): no library it links against, no constructor or
// destructor, every import a firmware service, and the entry point main.
void check_image_contract(const std::filesystem::path& image, const ElfSymbols& symbols) {
  const ElfDynamicInfo& dynamic = symbols.dynamic();
  const auto refuse = [&](const std::string& why) {
    throw std::runtime_error(image.string() + ": " + why);
  };
  if (!dynamic.needed.empty()) refuse("links against a library (" + dynamic.needed.front() + ")");
  // A sanitizer build instruments the images too: their module constructors
  // and the runtime's entry points are the sanitizer's, not the applet's.
  constexpr bool sanitized = ZEFO_HOST_SANITIZED;
  // In a sanitizer build, a constructor finding is let through, since the instrumentation adds
  // module constructors of its own.
  if (!dynamic.constructors.empty() && !sanitized)
    refuse("has " + dynamic.constructors + ", which nothing on the phone runs");
  // The allowed imports are the names ZEFO_SERVICES lists, each turned into a string by the macro;
  // the set is built once, on first use.
  static const std::set<std::string_view> services = {
#define ZEFO_LOADER_SERVICE_NAME(number, name) #name,
      ZEFO_SERVICES(ZEFO_LOADER_SERVICE_NAME)
#undef ZEFO_LOADER_SERVICE_NAME
  };
  // (clang's check of calls through function pointers also names the C++
  // runtime's type information of function types)
  const auto sanitizer_entry = [](std::string_view name) {
    return name.starts_with("__asan_") || name.starts_with("__ubsan_") ||
           name.starts_with("__sanitizer_") || name == "_ZTVN10__cxxabiv120__function_type_infoE";
  };
  for (const std::string& name : dynamic.undefined)
    if (!services.contains(name) && !(sanitized && sanitizer_entry(name)))
      refuse("imports " + name + ", which is no firmware service");
  if (std::find(dynamic.exported.begin(), dynamic.exported.end(), "main") == dynamic.exported.end())
    refuse("exports no entry point main");
}

std::vector<Applet*>& live_applets() {
  // A function-local static, so the list exists before any Applet is constructed, whatever the
  // order of static initialization.
  static std::vector<Applet*> applets;
  return applets;
}
}  // namespace

std::filesystem::path image_dir() {
  const char* dir = std::getenv("ZEFO_IMAGE_DIR");
  if (dir != nullptr && *dir != '\0') return dir;
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const auto installed = self.parent_path() / ZEFO_INSTALLED_IMAGE_DIR;
    // The installed folder is taken only when it holds the nsg image; a failed readlink or a
    // failed check falls through to the build folder.
    if (std::filesystem::exists(installed / "Zefo_nsg.so", error))
      return installed.lexically_normal();
  }
  return ZEFO_IMAGE_DIR;
}

std::filesystem::path image_path(Family family) {
  return image_dir() / ("Zefo_" + std::string(family_name(family)) + ".so");
}

Applet::Applet(Phone& phone) : Applet(phone, image_path(phone.family())) {}

Applet::Applet(Phone& phone, const std::filesystem::path& image) : phone_(phone), image_(image) {
  symbols_ = ElfSymbols::read(image);
  check_image_contract(image, symbols_);
  // A second placement of an image that is still loaded would share its
  // globals: place a private copy instead, so every load starts fresh.
  std::filesystem::path place = image;
  // RTLD_NOLOAD only asks whether the file is already loaded; the extra reference it returns is
  // dropped at once.
  if (void* already = dlopen(image.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    dlclose(already);
    // The copy's name holds the process id and this object's address, so two live applets in one
    // process never share a copy.
    place = std::filesystem::temp_directory_path() /
            ("zefo-image-" + std::to_string(::getpid()) + "-" +
             std::to_string(reinterpret_cast<uintptr_t>(this)) + ".so");
    std::filesystem::copy_file(image, place, std::filesystem::copy_options::overwrite_existing);
    copy_ = place;
  }
  handle_ = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* error = dlerror();
    // The copy is removed here, because the destructor returns early when no handle was ever set.
    if (!copy_.empty()) std::filesystem::remove(copy_);
    throw std::runtime_error(image.string() +
                             ": cannot be loaded: " + (error ? error : "unknown error"));
  }
  link_map* map = nullptr;
  dlinfo(handle_, RTLD_DI_LINKMAP, &map);
  // l_addr is the offset between link-time and run-time addresses, so the base plus a symbol's
  // value is its address in this process.
  base_ = map != nullptr ? map->l_addr : 0;
  end_ = base_ + symbols_.load_span();
  live_applets().push_back(this);
  // The applet name is the stem up to its first underscore: Zefo_nsg.so gives Zefo.
  phone_.set_applet_name(image.stem().string().substr(0, image.stem().string().find('_')));
  phone_.set_image_range(reinterpret_cast<void*>(base_), reinterpret_cast<void*>(end_));
  phone_.set_code_range(reinterpret_cast<void*>(base_ + symbols_.code_begin()),
                        reinterpret_cast<void*>(base_ + symbols_.code_end()));
  // The phone passes an absolute program counter; subtracting the base gives the image offset that
  // name_at expects.
  phone_.name_code = [this](uintptr_t pc) { return symbols_.name_at(pc - base_); };
  if (auto block = symbols_.find("zefo::CONFIG_C"))
    phone_.set_settings_block({static_cast<const std::byte*>(global("CONFIG_C")), block->size});
}

Applet::~Applet() {
  // The hook that close sets captures this, so it is cleared first.
  phone_.on_teardown = nullptr;
  if (handle_ == nullptr) return;
  // Torn down without a close: the process must not outlive its code.
  if (Process* process = phone_.processes.find(process_id_)) process->closed = true;
  unload(released_);
}

int Applet::start() {
  if (handle_ == nullptr) throw std::logic_error("the applet is not loaded");
  using Entry = int (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(handle_, "main"));
  if (entry == nullptr) throw std::runtime_error(image_.string() + ": has no entry point");
  // The processes that exist before main are remembered, so that only a process created during
  // main is taken as the applet's; if several are new, the last one listed wins.
  const auto before = phone_.processes.applet_processes();
  int result = 0;
  phone_.enter("main", [&] { result = entry(); });
  for (Process* process : phone_.processes.applet_processes())
    if (std::find(before.begin(), before.end(), process) == before.end()) process_id_ = process->id;
  return result;
}

void Applet::close() {
  // The hook covers a release that happens during or after close_process; the check at the end
  // covers a release that came before.
  phone_.on_teardown = [this] {
    if (released_ && handle_ != nullptr) unload(true);
  };
  if (process_id_ != 0) {
    const uint32_t id = process_id_;
    // The id is cleared before close_process, so process_id() already reads 0 during anything
    // close_process calls back.
    process_id_ = 0;
    phone_.close_process(id);
  }
  if (released_ && handle_ != nullptr) unload(true);
}

void* Applet::global(std::string_view name) const {
  if (handle_ == nullptr) return nullptr;
  auto symbol = symbols_.find(name);
  // A bare name such as CONFIG_C is retried with the zefo:: prefix that the demangled keys carry.
  if (!symbol) symbol = symbols_.find("zefo::" + std::string(name));
  if (!symbol) return nullptr;
  return reinterpret_cast<void*>(base_ + symbol->value);
}

bool Applet::owns_address(const void* address) const {
  const auto at = reinterpret_cast<uintptr_t>(address);
  return handle_ != nullptr && at >= base_ && at < end_;
}

Applet* Applet::find_by_address(const void* address) {
  for (Applet* applet : live_applets())
    if (applet->owns_address(address)) return applet;
  return nullptr;
}

void Applet::unload(bool released_by_applet) {
  // The name hook reaches symbols_ and base_ through this, so it is dropped before the image goes.
  phone_.name_code = nullptr;
  phone_.forget_image(reinterpret_cast<void*>(base_), reinterpret_cast<void*>(end_),
                      released_by_applet);
  dlclose(handle_);
  // Cleared so that loaded() reports false and a later close or destructor does not unload again.
  handle_ = nullptr;
  auto& applets = live_applets();
  applets.erase(std::remove(applets.begin(), applets.end(), this), applets.end());
  if (!copy_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(copy_, ignored);
  }
}

}  // namespace zefo::host
