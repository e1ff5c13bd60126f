// The seam between the emulated applet and the host firmware. Every software
// interrupt is handed, by its number, to the same service functions that the
// host images call; the bridge only translates what differs on the 32-bit
// phone: pointers (guest addresses in the arena), records that hold pointers
// (wide strings, decoded entries, GUI item data, the root and queue), and
// callbacks (host function pointers that run guest code).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <list>
#include <map>
#include <string>
#include <string_view>

#include "firmware/records.h"
#include "firmware/services.h"
#include "host/arm/arena.h"
#include "host/arm/cpu.h"
#include "host/phone/phone.h"

namespace zefo::host::arm {

// The firmware routine behind the release routine's address (not a service
// the applet may call by number).
inline constexpr uint32_t release_routine_service = 0xF08015;

class Bridge final : public CodeRunner {
 public:
  // Told when the release routine is handed the image block's start; answers
  // whether that address is the image (and the image then counts released).
  struct ImageHooks {
    std::function<bool(uint32_t address)> release_image;
    std::function<bool(uint32_t address)> inside_image;
    // Whether a function address (its bit 0 the Thumb bit) is code of the
    // image in that state.
    std::function<bool(uint32_t function)> inside_text;
  };

  Bridge(Phone& phone, Arena& arena, Cpu& cpu, ImageHooks hooks);
  ~Bridge() override;
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Calls guest code from the host (a handler, a timer, a routine).
  uint32_t call_guest(uint32_t function, std::initializer_list<uint32_t> args);
  void* process_data(void* host_data);
  // A guest-layout copy of a host message, freed by the caller.
  uint32_t guest_message(const MessageRecord& message);

  std::string last_service() const;
  Arena& arena() { return arena_; }

  // CodeRunner: the phone calls guest code behind the tokens the bridge
  // hands the firmware for guest functions.
  void run_void(uint32_t function) override;
  void run_pointer(uint32_t function, void* argument) override;
  int run_message(uint32_t function, void* data, const MessageRecord& message) override;
  const void* code_address(uint32_t function) const override;
  bool is_code(uint32_t function) const override;

  // Translations only: an address the applet cannot own is handed on as it
  // is, and the firmware's checks (runtime/bounds.h) judge it as they judge
  // the host image's.
  // A firmware record the applet hands back (a GUI, a canvas, a colour): the
  // firmware's own record when `guest` is the copy the bridge made of it,
  // else pointer().
  const void* record(uint32_t guest);
  uint32_t guest(const void* host) const;
  // The host view of a guest address in the applet's memory, or the address
  // itself outside it (no block, image or stack of the phone lies there).
  void* pointer(uint32_t guest);
  // A host-layout copy of a guest wide string that the phone takes for the
  // guest's own record while the service runs; get() is nullptr for 0.
  class WideView {
   public:
    WideView(Bridge& bridge, uint32_t at);
    ~WideView();
    WideView(const WideView&) = delete;
    WideView& operator=(const WideView&) = delete;
    WString* get() {
      if (at_ == 0) return nullptr;
      return untranslated_ != nullptr ? untranslated_ : &view_;
    }

   private:
    Phone& phone_;
    uint32_t at_;
    WString view_{};
    WString* untranslated_ = nullptr;
  };

 private:
  bool classify(uint32_t number, Cpu::Placement& placement) const;
  void perform(const Cpu::ServiceCall& call);
  void sync_queue_to_host();
  uint32_t shadow(const void* host_record, std::size_t size);
  struct Service;
  static const Service* service(uint32_t number);  // nullptr for an unknown one

#define ZEFO_BRIDGE_DECLARE(number, name) void name();
  ZEFO_SERVICES(ZEFO_BRIDGE_DECLARE)
#undef ZEFO_BRIDGE_DECLARE
  void release_routine();
  void wide_to_guest(uint32_t at);
  // A token only for the applet's code: any other value is handed on as it
  // is, for the gate to refuse (no host code lies at a 32-bit address), so a
  // stream of stray callbacks leaves no tokens behind. Only for services that
  // judge their callbacks with callback_ok().
  template <typename F>
  F checked_code(uint32_t function) {
    if (function == 0 || is_code(function)) return code<F>(function);
    return reinterpret_cast<F>(static_cast<uintptr_t>(function));
  }
  template <typename F>
  F code(uint32_t function) {
    if (function == 0) return nullptr;
    return reinterpret_cast<F>(const_cast<void*>(phone_.code_tokens.token(*this, function)));
  }

  Phone& phone_;
  Arena& arena_;
  Cpu& cpu_;
  ImageHooks hooks_;
  uint32_t last_number_ = 0;
  uint32_t release_routine_ = 0;
  uint32_t root_ = 0;                             // guest RootRecord
  uint32_t queue_ = 0;                            // guest QueueRecord
  std::map<const void*, uint32_t> shadows_;       // host record -> guest copy
  struct Shadow {
    const void* record;
    std::size_t size;
  };
  std::map<uint32_t, Shadow> shadow_hosts_;  // guest copy -> host record
  std::map<const void*, uint32_t> process_data_;
  std::list<ProcessDescriptor> descriptors_;  // host views of guest descriptors
};

}  // namespace zefo::host::arm
