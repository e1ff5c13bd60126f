/*
 * Gives the host firmware plain C function pointers that run guest ARM functions. Three tables of
 * sixteen thunks, one per callback shape (no argument, one pointer, data plus a message), are
 * built at compile time. Thunk N of a kind reads slot N of that kind's row to find its bridge and
 * guest function. void_thunk, pointer_thunk and message_thunk claim or reuse a slot and hand out
 * its thunk. forget_thunks empties a bridge's slots, so a later call through those thunks reports
 * a fault instead of using the bridge. All slots live in one global table.
 */
#include "host/arm/thunks.h"

#include <array>
#include <utility>

#include "host/arm/bridge.h"
#include "host/phone/phone.h"

namespace zefo::host::arm {

namespace {

// Each kind has its own row, so at most sixteen live callbacks of each kind at once.
constexpr std::size_t slot_count = 16;

struct Slot {
  Bridge* bridge = nullptr;
  uint32_t function = 0;
};

enum Kind { void_kind, pointer_kind, message_kind, kind_count };
std::array<std::array<Slot, slot_count>, kind_count> slots;

// An emptied slot reports a fault through the current phone; callers still check for nullptr and
// skip the call.
Bridge* owner(Kind kind, std::size_t n) {
  Bridge* bridge = slots[kind][n].bridge;
  if (bridge == nullptr) Phone::current().fault("callback into an ARM applet that is unloaded");
  return bridge;
}

template <std::size_t N>
void void_call() {
  if (Bridge* bridge = owner(void_kind, N)) bridge->call_guest(slots[void_kind][N].function, {});
}

template <std::size_t N>
void pointer_call(void* pointer) {
  Bridge* bridge = owner(pointer_kind, N);
  if (bridge == nullptr) return;
  // A pointer inside the bridge's arena maps straight to its guest address; any other pointer goes
  // through process_data first.
  const uint32_t argument = bridge->arena().contains(pointer)
                                ? bridge->guest(pointer)
                                : bridge->guest(bridge->process_data(pointer));
  bridge->call_guest(slots[pointer_kind][N].function, {argument});
}

template <std::size_t N>
int message_call(void* data, const MessageRecord* message) {
  Bridge* bridge = owner(message_kind, N);
  if (bridge == nullptr) return 0;
  const uint32_t record = bridge->guest_message(*message);
  // The message record is placed in guest memory by guest_message; this guard gives it back to the
  // arena when the function leaves, including when call_guest throws.
  struct Free {
    Bridge& bridge;
    uint32_t record;
    ~Free() { bridge.arena().give_back(bridge.arena().host(record)); }
  } free{*bridge, record};
  return static_cast<int>(bridge->call_guest(slots[message_kind][N].function,
                                             {bridge->guest(bridge->process_data(data)), record}));
}

// Expands 0..15 into Make<0>::value through Make<15>::value, so entry N is a distinct function
// bound to slot N.
template <typename F, template <std::size_t> typename Make, std::size_t... N>
constexpr std::array<F, slot_count> table(std::index_sequence<N...>) {
  return {Make<N>::value...};
}
template <std::size_t N>
struct VoidThunk {
  static constexpr TimerCallback value = &void_call<N>;
};
template <std::size_t N>
struct PointerThunk {
  static constexpr ProcessHook value = &pointer_call<N>;
};
template <std::size_t N>
struct MessageThunk {
  static constexpr MessageHandler value = &message_call<N>;
};

constexpr auto void_thunks =
    table<TimerCallback, VoidThunk>(std::make_index_sequence<slot_count>());
constexpr auto pointer_thunks =
    table<ProcessHook, PointerThunk>(std::make_index_sequence<slot_count>());
constexpr auto message_thunks =
    table<MessageHandler, MessageThunk>(std::make_index_sequence<slot_count>());

// The same bridge and function pair reuses its slot, so registering one timer twice hands out the
// same pointer. Otherwise the first free slot is taken; with all sixteen in use it throws.
std::size_t slot_for(Kind kind, Bridge& bridge, uint32_t function) {
  auto& row = slots[kind];
  for (std::size_t n = 0; n < slot_count; ++n)
    if (row[n].bridge == &bridge && row[n].function == function) return n;
  for (std::size_t n = 0; n < slot_count; ++n)
    if (row[n].bridge == nullptr) {
      row[n] = Slot{&bridge, function};
      return n;
    }
  throw ArmFault("more guest callbacks than the ARM runner has slots for");
}

}  // namespace

// Guest address 0 becomes a null host pointer and takes no slot.
TimerCallback void_thunk(Bridge& bridge, uint32_t function) {
  return function == 0 ? nullptr : void_thunks[slot_for(void_kind, bridge, function)];
}

ProcessHook pointer_thunk(Bridge& bridge, uint32_t function) {
  return function == 0 ? nullptr : pointer_thunks[slot_for(pointer_kind, bridge, function)];
}

MessageHandler message_thunk(Bridge& bridge, uint32_t function) {
  return function == 0 ? nullptr : message_thunks[slot_for(message_kind, bridge, function)];
}

void forget_thunks(const Bridge& bridge) {
  for (auto& row : slots)
    for (Slot& slot : row)
      if (slot.bridge == &bridge) slot = Slot{};
}

}  // namespace zefo::host::arm
