/*
 * Connects the emulated ARM applet to the firmware's service functions. The CPU gets callbacks
 * that classify a service number and perform it. Most handlers read the call's words from the CPU,
 * turn guest addresses into host pointers with pointer() or record(), call the firmware function
 * of the same name, and return its value with set_result. Records that hold pointers are rebuilt
 * in the host layout as views aliased to the guest bytes while the firmware runs, then written
 * back in the 32-bit layout. Firmware records the applet only reads are copied once into the arena
 * as shadows, tracked in two maps, one for each direction. The queue record is copied back to the
 * firmware's after each outermost guest call and before each scheduler lock or unlock.
 */
#include "host/arm/bridge.h"

#include "host/runtime/bounds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "firmware/display.h"
#include "firmware/runtime.h"
#include "host/organizer/decoder.h"
#include "host/organizer/format.h"
#include "host/runtime/bounds.h"
#include "host/runtime/format.h"
#include "host/runtime/format_services.h"
#include "host/runtime/wide_string.h"

namespace zefo::host::arm {

// One row of the dispatch table: a name for last_service(), the member that handles the number,
// and whether it runs inside the interrupt or after the CPU stops.
struct Bridge::Service {
  const char* name;
  void (Bridge::*perform)();
  Cpu::Placement placement;
};

namespace {

// The 32-bit layouts of the records that hold pointers (firmware/records.h).
struct GuestWString {
  // Five words, 20 bytes. body is a guest address that WideView turns into a host pointer with
  // pointer().
  uint32_t body, marker1, marker2, reserved, capacity;
};
// Twelve bytes. data is the item's guest address, written by fw_entry_decode from the host item's
// pointer.
struct GuestEntryItem {
  uint16_t decoder_word;
  uint8_t skip, tag;
  uint32_t length, data;
};
// items is the guest address of the item array. host_entry rebuilds a DecodedEntry from these
// fields, with items translated.
struct GuestDecodedEntry {
  uint16_t decoder_word;
  int16_t count;
  uint32_t decoder_data[2];
  uint32_t items;
  uint32_t decoder_tail[3];
};
// Written by guest_message. data is the guest address of the path copied just after the record, or
// 0 when there is none.
struct GuestMessage {
  uint32_t sender, code, param, data;
};
// The arena offsets and contains() sizes used below depend on these exact sizes.
static_assert(sizeof(GuestWString) == 20 && sizeof(GuestEntryItem) == 12 &&
              sizeof(GuestDecodedEntry) == 28 && sizeof(GuestMessage) == 16);

// memcpy reads guest bytes that may not be aligned for T, and does so without breaking aliasing
// rules.
template <typename T>
T load(const void* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

template <typename T>
void store(void* at, const T& value) {
  std::memcpy(at, &value, sizeof value);
}

// Fault details show a block as ten characters, e.g. 0x8000 as "0x00008000", which fits the
// 16-byte buffer with its terminator.
std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

// The variadic arguments of a format service, word by word from `first`.
class GuestArguments final : public FormatArguments {
 public:
  // next_ is the index of the next CPU argument word. Each next_* call consumes one word, so
  // fw_format starts at 2, past the buffer and the format.
  GuestArguments(Bridge& bridge, Cpu& cpu, int first) : bridge_(bridge), cpu_(cpu), next_(first) {}
  int next_int() override { return static_cast<int>(cpu_.arg(next_++)); }
  unsigned next_unsigned() override { return cpu_.arg(next_++); }
  // Translated only: the format checks each text as the host's does.
  const char* next_string() override {
    return static_cast<const char*>(bridge_.pointer(cpu_.arg(next_++)));
  }

 private:
  Bridge& bridge_;
  Cpu& cpu_;
  int next_;
};

}  // namespace

// Installs the CPU callbacks and registers a halt stopper keyed by this; the destructor removes
// that stopper. Then it takes the release routine's address and builds the root and queue records
// in the arena.
Bridge::Bridge(Phone& phone, Arena& arena, Cpu& cpu, ImageHooks hooks)
    : phone_(phone), arena_(arena), cpu_(cpu), hooks_(std::move(hooks)) {
  // The CPU asks this first. A false answer means the bridge has no service for that number.
  cpu_.classify = [this](uint32_t number, Cpu::Placement& placement) {
    return classify(number, placement);
  };
  cpu_.perform = [this](const Cpu::ServiceCall& call) { perform(call); };
  cpu_.describe_last_service = [this] { return last_service(); };
  // An entry that keeps the CPU too long is stopped from the watchdog's
  // thread; the stop then becomes the phone's watchdog fault.
  cpu_.check_halt = [this] { phone_.check_time_watch(); };
  phone_.time_watch().add_stopper(this, [&cpu] { cpu.halt(); });
  // The guest address the CPU gives the release-routine service. fw_release_routine hands it to
  // the applet, and fw_entry_release compares routines against it.
  release_routine_ = cpu_.service_routine(release_routine_service);
  // The root and queue records live in the applet's memory with their
  // 32-bit layouts; the queue's words are copied to the firmware's record
  // whenever the firmware reads them.
  root_ = guest(arena_.take(sizeof(uint32_t) * 3));
  queue_ = guest(arena_.take(sizeof(uint32_t) * 3));
  // Queue offsets are 0 reserved, 4 current and 8 first, the same offsets sync_queue_to_host reads
  // back. Root word 8 holds the queue's guest address, and word 4 is filled by fw_root.
  const QueueRecord& queue = *phone_.processes.queue();
  arena_.write32(queue_, queue.reserved);
  arena_.write32(queue_ + 4, static_cast<uint32_t>(queue.current));
  arena_.write32(queue_ + 8, static_cast<uint32_t>(queue.first));
  arena_.write32(root_, phone_.processes.root()->reserved);
  arena_.write32(root_ + 8, queue_);
  // The end is the host address of the last stack byte plus one, so host() is only asked to
  // translate an address inside the stack.
  phone_.set_stack_range(arena_.host(arena_.stack_bottom()), arena_.host(arena_.stack_top() - 1) + 1);
}

// After this, neither the watchdog nor the phone's code tokens can call back into a destroyed
// bridge.
Bridge::~Bridge() {
  phone_.time_watch().remove_stopper(this);
  phone_.code_tokens.forget(*this);
}

void Bridge::run_void(uint32_t function) {
  call_guest(function, {});
}

void Bridge::run_pointer(uint32_t function, void* argument) {
  // Null becomes 0 and an arena pointer becomes its own guest address. Any other pointer is taken
  // as process data and replaced by its arena copy, so guest code never receives a host address.
  const uint32_t guest_argument =
      argument == nullptr || arena_.contains(argument) ? guest(argument)
                                                       : guest(process_data(argument));
  call_guest(function, {guest_argument});
}

int Bridge::run_message(uint32_t function, void* data, const MessageRecord& message) {
  // The Free guard returns the message block to the arena on every exit, including a throw out of
  // the guest call.
  const uint32_t record = guest_message(message);
  struct Free {
    Arena& arena;
    uint32_t record;
    ~Free() { arena.give_back(arena.host(record)); }
  } free{arena_, record};
  return static_cast<int>(call_guest(function, {guest(process_data(data)), record}));
}

const void* Bridge::code_address(uint32_t function) const {
  // Clears the Thumb bit, e.g. 0x1001 becomes 0x1000. The two bytes there must lie in the arena,
  // otherwise the result is nullptr.
  const uint32_t at = function & ~1u;
  return arena_.contains(at, 2) ? arena_.host(at) : nullptr;
}

bool Bridge::is_code(uint32_t function) const {
  // Guest code placed without an image (the runner's own tests) has nothing
  // to check against.
  if (!hooks_.inside_text) return true;
  return hooks_.inside_text(function);
}

const Bridge::Service* Bridge::service(uint32_t number) {
  // Services that may run guest code run once the CPU has stopped. Sorted by
  // number: looked up twice on every service call.
  static const std::vector<std::pair<uint32_t, Service>> table = [] {
    // Built once, on first use. Every ZEFO_SERVICES entry starts as in_interrupt, the release
    // routine starts as after_stop, and the two numbers below are then moved to after_stop.
    std::vector<std::pair<uint32_t, Service>> out;
#define ZEFO_BRIDGE_ENTRY(number, name) \
  out.emplace_back(number, Service{#name, &Bridge::name, Cpu::Placement::in_interrupt});
    ZEFO_SERVICES(ZEFO_BRIDGE_ENTRY)
#undef ZEFO_BRIDGE_ENTRY
    out.emplace_back(release_routine_service,
                     Service{"release routine", &Bridge::release_routine, Cpu::Placement::after_stop});
    // lower_bound below needs the table ordered by number.
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [number, entry] : out)
      if (number == 0x0107 || number == 0x016E)  // the create handler, a guest release routine
        entry.placement = Cpu::Placement::after_stop;
    return out;
  }();
  // Binary search: lower_bound gives the first row whose number is not below the one asked for,
  // and the equality test turns a near miss into nullptr.
  const auto found = std::lower_bound(table.begin(), table.end(), number,
                                      [](const auto& entry, uint32_t n) { return entry.first < n; });
  return found != table.end() && found->first == number ? &found->second : nullptr;
}

bool Bridge::classify(uint32_t number, Cpu::Placement& placement) const {
  const Service* found = service(number);
  if (found == nullptr) return false;
  placement = found->placement;
  return true;
}

void Bridge::perform(const Cpu::ServiceCall& call) {
  const Service* found = service(call.number);
  // Stored before the handler runs, so a fault raised inside the handler can name this service
  // through last_service().
  last_number_ = call.number;
  (this->*found->perform)();
}

std::string Bridge::last_service() const {
  // Zero means no service has run yet. Otherwise the result reads like "name (0x0107)".
  if (last_number_ == 0) return "none";
  char number[16];
  std::snprintf(number, sizeof number, "0x%04X", last_number_);
  return std::string(service(last_number_)->name) + " (" + number + ")";
}

uint32_t Bridge::call_guest(uint32_t function, std::initializer_list<uint32_t> args) {
  const uint32_t result = cpu_.call(function, std::span(args.begin(), args.size()));
  // Depth 0 means the outermost guest call has returned. Nested calls made from inside a service
  // leave the copy-back to the outer one.
  if (cpu_.depth() == 0) sync_queue_to_host();
  return result;
}

void Bridge::sync_queue_to_host() {
  // Only current and first are copied back; the reserved word stays as the firmware has it.
  QueueRecord& queue = *phone_.processes.queue();
  queue.current = arena_.read32(queue_ + 4);
  queue.first = arena_.read32(queue_ + 8);
}

void* Bridge::process_data(void* host_data) {
  // A host block keeps one arena copy for the bridge's life. Later calls return that copy from
  // process_data_.
  auto found = process_data_.find(host_data);
  if (found != process_data_.end()) return arena_.host(found->second);
  std::size_t size = 4;
  // The copy's size is the owning process's data size, or 4 bytes when no process owns the
  // pointer.
  for (const Process& process : phone_.processes.all())
    if (process.data.data() == host_data) size = process.data.size();
  void* copy = arena_.take(size);
  if (copy == nullptr) throw ArmFault("no room for a process's data in the applet's memory");
  // The copy starts zeroed rather than holding the host bytes.
  std::memset(copy, 0, size);
  process_data_.emplace(host_data, guest(copy));
  // The phone is told the copy is lent as process data.
  phone_.lend(copy, size, "process data");
  return copy;
}

uint32_t Bridge::guest_message(const MessageRecord& message) {
  // message.data is read as a NUL-terminated path.
  const char* path = static_cast<const char*>(message.data);
  const std::size_t extra = path != nullptr ? std::strlen(path) + 1 : 0;
  // One block holds the record followed by the path. For "a.txt" that is 16 + 6 = 22 bytes, and
  // data points at offset 16.
  auto* block = static_cast<std::byte*>(arena_.take(sizeof(GuestMessage) + extra));
  if (block == nullptr) throw ArmFault("no room for a message in the applet's memory");
  GuestMessage copy{message.sender, message.code, message.param, 0};
  if (path != nullptr) {
    std::memcpy(block + sizeof copy, path, extra);
    copy.data = guest(block + sizeof copy);
  }
  store(block, copy);
  return guest(block);
}

const void* Bridge::record(uint32_t address) {
  // A shadow address gives back the firmware record it stands for. Zero and every other address go
  // through pointer().
  auto shadow = shadow_hosts_.find(address);
  if (shadow == shadow_hosts_.end() || address == 0) return pointer(address);
  return shadow->second.record;
}

uint32_t Bridge::guest(const void* pointer) const {
  // Checked in order: null gives 0, an arena pointer gives its guest address, and a shadowed
  // firmware record gives its copy. Any other host pointer throws and names the last service.
  if (pointer == nullptr) return 0;
  if (arena_.contains(pointer)) return arena_.guest(pointer);
  auto shadow = shadows_.find(pointer);
  if (shadow != shadows_.end()) return shadow->second;
  throw ArmFault("the firmware handed the ARM applet a host address (in " + last_service() + ")");
}

// A guest copy of a firmware record the applet may read; the copy stands for
// the record when the applet hands it back.
uint32_t Bridge::shadow(const void* record, std::size_t size) {
  if (record == nullptr) return 0;
  auto found = shadows_.find(record);
  // A record shadowed once keeps its first copy and size. Callers refill the copy's bytes
  // themselves when it must be current.
  if (found != shadows_.end()) return found->second;
  void* copy = arena_.take(size);
  if (copy == nullptr) throw ArmFault("no room for a firmware record in the applet's memory");
  std::memset(copy, 0, size);
  const uint32_t at = guest(copy);
  shadows_.emplace(record, at);
  shadow_hosts_.emplace(at, Shadow{record, size});
  return at;
}

void* Bridge::pointer(uint32_t address) {
  // Only the first byte is checked against the arena; the firmware's bounds checks judge the rest.
  if (address == 0) return nullptr;
  if (arena_.contains(address, 1)) return arena_.host(address);
  // Outside the applet's memory: the value itself, which the firmware's
  // check refuses before touching (no block, image or stack lies there).
  return reinterpret_cast<void*>(uintptr_t{address});
}

Bridge::WideView::WideView(Bridge& bridge, uint32_t at) : phone_(bridge.phone_), at_(at) {
  if (at_ == 0) return;
  // Translation needs the whole 20-byte header inside the arena. Otherwise the raw address is
  // passed on.
  if (!bridge.arena_.contains(at, sizeof(GuestWString))) {
    // Not the applet's to hand over: the firmware's check says why.
    untranslated_ = static_cast<WString*>(bridge.pointer(at));
    return;
  }
  const auto header = load<GuestWString>(bridge.arena_.host(at));
  // body is set separately because it needs translating through pointer().
  view_ = WString{nullptr, header.marker1, header.marker2, header.reserved, header.capacity};
  view_.body = static_cast<uint16_t*>(bridge.pointer(header.body));
  // Aliasing lets the phone's checks take &view_ as the guest's own header for as long as the view
  // lives.
  phone_.alias(&view_, bridge.arena_.host(at), sizeof(GuestWString));
}

Bridge::WideView::~WideView() {
  // Unaliases only in the case where the constructor aliased: a nonzero address whose header was
  // inside the arena.
  if (at_ != 0 && untranslated_ == nullptr) phone_.unalias(&view_);
}

// A wide string the firmware built with the host layout, rewritten in place
// with the 32-bit one (which is shorter).
void Bridge::wide_to_guest(uint32_t at) {
  const auto* host_string = reinterpret_cast<const WString*>(arena_.host(at));
  // The host struct is copied out first, because the 20-byte guest layout overwrites its start.
  const WString copy = *host_string;
  store(arena_.host(at),
        GuestWString{guest(copy.body), copy.marker1, copy.marker2, copy.reserved, copy.capacity});
}

// --- Memory -----------------------------------------------------------------

void Bridge::fw_alloc() {
  // guest() throws if the firmware's block lies outside the arena.
  cpu_.set_result(guest(::fw_alloc(cpu_.arg(0))));
}

void Bridge::fw_release() {
  // Zero becomes nullptr. Any other address is translated only when its first byte is in the
  // arena.
  const uint32_t block = cpu_.arg(0);
  // A foreign address goes through unchanged, so the firmware reports it.
  void* host_block =
      arena_.contains(block, 1) ? arena_.host(block) : reinterpret_cast<void*>(uintptr_t{block});
  ::fw_release(block == 0 ? nullptr : host_block);
}

void Bridge::fw_release_routine() {
  // Guest calls to this address reach release_routine() through the service table.
  cpu_.set_result(release_routine_);
}

void Bridge::release_routine() {
  // Checked in order: the image's own start is released through the hook and recorded, any other
  // address inside the image raises a fault, and every other block goes to the firmware's release
  // routine.
  const uint32_t block = cpu_.arg(0);
  if (hooks_.release_image && hooks_.release_image(block)) {
    if (phone_.recorder.active())
      phone_.recorder.record(Recorded{phone_.now_ticks(), 0x8015, "release_image", {}});
    return;
  }
  if (hooks_.inside_image && hooks_.inside_image(block)) {
    phone_.fault(0x8015, "release_routine", "block=" + hex(block),
                 "an address inside the ARM image that is not its block start");
    return;
  }
  void* host_block =
      arena_.contains(block, 1) ? arena_.host(block) : reinterpret_cast<void*>(uintptr_t{block});
  ::fw_release_routine()(block == 0 ? nullptr : host_block);
}

// The count is passed as signed, e.g. 0xFFFFFFFF becomes -1, for the firmware to judge.
void Bridge::fw_zero() {
  ::fw_zero(pointer(cpu_.arg(0)), static_cast<int32_t>(cpu_.arg(1)));
}

void Bridge::fw_copy() {
  ::fw_copy(pointer(cpu_.arg(0)), pointer(cpu_.arg(1)), static_cast<int32_t>(cpu_.arg(2)));
}

// --- Files ------------------------------------------------------------------

void Bridge::fw_open() {
  // Arguments 0 and 3 are translated with pointer(); arguments 1 and 2 pass as plain words.
  cpu_.set_result(
      static_cast<uint32_t>(::fw_open(static_cast<const char*>(pointer(cpu_.arg(0))), cpu_.arg(1), cpu_.arg(2),
                                      static_cast<uint32_t*>(pointer(cpu_.arg(3))))));
}

void Bridge::fw_read() {
  // The count is signed, so a huge word reaches the firmware as a negative count.
  const auto count = static_cast<int32_t>(cpu_.arg(2));
  cpu_.set_result(static_cast<uint32_t>(::fw_read(
      static_cast<int32_t>(cpu_.arg(0)), pointer(cpu_.arg(1)), count,
      static_cast<uint32_t*>(pointer(cpu_.arg(3))))));
}

void Bridge::fw_write() {
  const auto count = static_cast<int32_t>(cpu_.arg(2));
  cpu_.set_result(static_cast<uint32_t>(::fw_write(
      static_cast<int32_t>(cpu_.arg(0)), pointer(cpu_.arg(1)), count,
      static_cast<uint32_t*>(pointer(cpu_.arg(3))))));
}

void Bridge::fw_close() {
  cpu_.set_result(static_cast<uint32_t>(
      ::fw_close(static_cast<int32_t>(cpu_.arg(0)),
                 static_cast<uint32_t*>(pointer(cpu_.arg(1))))));
}

// Offset and origin pass as signed words. The last two arguments are output words translated with
// pointer().
void Bridge::fw_seek() {
  cpu_.set_result(static_cast<uint32_t>(::fw_seek(
      static_cast<int32_t>(cpu_.arg(0)), static_cast<int32_t>(cpu_.arg(1)),
      static_cast<int32_t>(cpu_.arg(2)), static_cast<uint32_t*>(pointer(cpu_.arg(3))),
      static_cast<uint32_t*>(pointer(cpu_.arg(4))))));
}

// --- Formatting: the guest's arguments are read from its registers and stack
// by the same formatting services the host image calls, which check and count
// each format.

void Bridge::fw_format() {
  // The variadic words start at index 2, after the buffer and the format.
  GuestArguments args(*this, cpu_, 2);
  cpu_.set_result(static_cast<uint32_t>(format_service(
      static_cast<char*>(pointer(cpu_.arg(0))), static_cast<const char*>(pointer(cpu_.arg(1))),
      args)));
}

void Bridge::fw_format_bounded() {
  // Starts at 3, because the buffer size sits between the buffer and the format.
  GuestArguments args(*this, cpu_, 3);
  cpu_.set_result(static_cast<uint32_t>(format_bounded_service(
      static_cast<char*>(pointer(cpu_.arg(0))), static_cast<int32_t>(cpu_.arg(1)),
      static_cast<const char*>(pointer(cpu_.arg(2))), args)));
}

void Bridge::fw_ws_format() {
  // The string's header is aliased for the call, so the service writes through a host-layout view.
  WideView string(*this, cpu_.arg(0));
  GuestArguments args(*this, cpu_, 2);
  cpu_.set_result(static_cast<uint32_t>(
      ws_format_service(string.get(), static_cast<const char*>(pointer(cpu_.arg(1))), args)));
}

// --- Wide strings -----------------------------------------------------------

void Bridge::fw_ws_create() {
  // The firmware builds the string in the host layout inside the arena, since guest() would throw
  // otherwise. It is rewritten to the guest layout before the address is returned.
  WString* string = ::fw_ws_create(static_cast<int32_t>(cpu_.arg(0)));
  if (string == nullptr) {
    cpu_.set_result(0);
    return;
  }
  const uint32_t at = guest(string);
  wide_to_guest(at);
  cpu_.set_result(at);
}

void Bridge::fw_ws_release() {
  const uint32_t string = cpu_.arg(0);
  // Zero releases nothing.
  if (string == 0) return;
  ::fw_ws_release(static_cast<WString*>(pointer(string)));
}

void Bridge::fw_ws_length() {
  WideView string(*this, cpu_.arg(0));
  cpu_.set_result(static_cast<uint32_t>(::fw_ws_length(string.get())));
}

void Bridge::fw_ws_copy() {
  const uint32_t to = cpu_.arg(0), from = cpu_.arg(1);
  WideView destination(*this, to);
  WideView source(*this, from);
  ::fw_ws_copy(destination.get(), to == from ? destination.get() : source.get());
}

void Bridge::fw_ws_append() {
  const uint32_t to = cpu_.arg(0), from = cpu_.arg(1);
  WideView destination(*this, to);
  WideView source(*this, from);
  ::fw_ws_append(destination.get(), to == from ? destination.get() : source.get());
}

void Bridge::fw_ws_append_char() {
  // The character passes as a signed word.
  WideView string(*this, cpu_.arg(0));
  ::fw_ws_append_char(string.get(), static_cast<int32_t>(cpu_.arg(1)));
}

// --- Time ---------------------------------------------------------------------

void Bridge::fw_now() {
  ::fw_now(static_cast<DateRecord*>(pointer(cpu_.arg(0))),
           static_cast<TimeRecord*>(pointer(cpu_.arg(1))));
}

void Bridge::fw_divide() {
  cpu_.set_result(static_cast<uint32_t>(
      ::fw_divide(static_cast<int32_t>(cpu_.arg(0)), static_cast<int32_t>(cpu_.arg(1)))));
}

namespace {
// A timer record is used in place through pointer(), with no change of layout.
TimerRecord* timer_record(Bridge& bridge, uint32_t at) {
  return static_cast<TimerRecord*>(bridge.pointer(at));
}
}  // namespace

// The callback goes through checked_code, so only code inside the image becomes a token.
void Bridge::fw_timer_start() {
  ::fw_timer_start(timer_record(*this, cpu_.arg(0)), static_cast<int32_t>(cpu_.arg(1)),
                   checked_code<TimerCallback>(cpu_.arg(2)));
}

void Bridge::fw_timer_armed() {
  cpu_.set_result(static_cast<uint32_t>(::fw_timer_armed(timer_record(*this, cpu_.arg(0)))));
}

void Bridge::fw_timer_stop() {
  ::fw_timer_stop(timer_record(*this, cpu_.arg(0)));
}

void Bridge::fw_timer_delete() {
  ::fw_timer_delete(timer_record(*this, cpu_.arg(0)));
}

// --- Processes ----------------------------------------------------------------

// The queue record as the applet's copy has it, so that the firmware sees
// what the applet changed under the lock.
void Bridge::fw_sched_lock() {
  // The firmware must see the applet's queue changes before it takes the lock.
  sync_queue_to_host();
  ::fw_sched_lock();
}

void Bridge::fw_sched_unlock() {
  // Synced again so that changes made while locked are visible to the firmware.
  sync_queue_to_host();
  ::fw_sched_unlock();
}

void Bridge::fw_root() {
  ::fw_root();
  // The idle process id is refreshed at offset 4 on every call.
  arena_.write32(root_ + 4, phone_.processes.root()->idle_process_id);
  cpu_.set_result(root_);
}

void Bridge::fw_find_process() {
  const ProcessRecord* record = ::fw_find_process(cpu_.arg(0));
  if (record == nullptr) {
    cpu_.set_result(0);
    return;
  }
  // The same record always maps to the same guest address, and its bytes are copied again on each
  // call so the applet sees current values.
  const uint32_t copy = shadow(record, sizeof(ProcessRecord));
  std::memcpy(arena_.host(copy), record, sizeof(ProcessRecord));
  cpu_.set_result(copy);
}

void Bridge::fw_create_process() {
  const uint32_t at = cpu_.arg(0);
  // The guest's record, 15 words; one the bridge cannot read goes to the
  // firmware untranslated, to be judged there.
  constexpr std::size_t guest_size = sizeof(uint32_t) * 15;
  // Words: 0 on_message, 1 on_create, 2-5 reserved, 6 on_close, 7 data_size, 8 state_count, 9
  // states, 10-14 the name header at byte 40. That is 15 words in all.
  if (at == 0 || !arena_.contains(at, guest_size)) {
    cpu_.set_result(static_cast<uint32_t>(::fw_create_process(
        static_cast<const ProcessDescriptor*>(pointer(at)), pointer(cpu_.arg(1)),
        static_cast<int32_t>(cpu_.arg(2)))));
    return;
  }
  const std::byte* words = arena_.host(at);
  auto word = [&](int n) { return load<uint32_t>(words + 4 * n); };
  // The firmware keeps the descriptor's address: the view lives as long as
  // the bridge.
  ProcessDescriptor& view = descriptors_.emplace_back();
  view.on_message = checked_code<MessageHandler>(word(0));
  view.on_create = checked_code<ProcessHook>(word(1));
  for (int i = 0; i < 4; ++i) view.reserved[i] = word(2 + i);
  view.on_close = checked_code<ProcessHook>(word(6));
  view.data_size = word(7);
  view.state_count = word(8);
  view.states = static_cast<const int32_t*>(pointer(word(9)));  // the firmware never reads it
  const auto name = load<GuestWString>(words + 40);
  view.name = WString{static_cast<uint16_t*>(pointer(name.body)), name.marker1, name.marker2,
                      name.reserved, name.capacity};
  // The firmware's creation reads the queue, so it must see the applet's copy first.
  sync_queue_to_host();
  phone_.alias(&view, words, guest_size);
  // The guard runs on return and on throw. A creation that returns id 0 also drops the view.
  struct Unalias {
    Phone& phone;
    std::list<ProcessDescriptor>& views;
    const void* view;
    bool created = false;
    ~Unalias() {
      phone.unalias(view);
      // A refused creation keeps nothing of the call.
      if (!created)
        std::erase_if(views, [this](const ProcessDescriptor& one) { return &one == view; });
    }
  } unalias{phone_, descriptors_, &view};
  const int32_t id =
      ::fw_create_process(&view, pointer(cpu_.arg(1)), static_cast<int32_t>(cpu_.arg(2)));
  unalias.created = id != 0;
  cpu_.set_result(static_cast<uint32_t>(id));
}

void Bridge::fw_run_after_close() {
  ::fw_run_after_close(checked_code<DeferredRoutine>(cpu_.arg(0)));
}

void Bridge::fw_message_box() {
  ::fw_message_box(static_cast<int32_t>(cpu_.arg(0)), static_cast<const char*>(pointer(cpu_.arg(1))));
}

// --- Organizer entries: decoded with the host layout into a firmware block,
// which is then rewritten in place with the (shorter) 32-bit layouts.

namespace {

// Copies every field except items, which is replaced by the translated pointer.
DecodedEntry host_entry(const GuestDecodedEntry& guest, EntryItem* items) {
  return DecodedEntry{guest.decoder_word,
                      guest.count,
                      {guest.decoder_data[0], guest.decoder_data[1]},
                      items,
                      {guest.decoder_tail[0], guest.decoder_tail[1], guest.decoder_tail[2]}};
}

// unchanged is a byte copy of entry, so any field the firmware writes shows up as a difference.
bool same_entry(const DecodedEntry& a, const DecodedEntry& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

// The guest's entry record is read into a host view that the firmware takes
// for the guest's own record, and written back only when the firmware
// changed the view (so never after it refused the record).
void Bridge::fw_entry_decode() {
  const uint32_t at = cpu_.arg(0);
  const void* data = pointer(cpu_.arg(1));
  const auto length = static_cast<int32_t>(cpu_.arg(2));
  const auto max_items = static_cast<int32_t>(cpu_.arg(3));
  // A record not wholly inside the arena goes to the firmware untranslated.
  if (at == 0 || !arena_.contains(at, sizeof(GuestDecodedEntry))) {
    cpu_.set_result(static_cast<uint32_t>(
        ::fw_entry_decode(static_cast<DecodedEntry*>(pointer(at)), data, length, max_items)));
    return;
  }
  void* guest_entry = arena_.host(at);
  const auto before = load<GuestDecodedEntry>(guest_entry);
  DecodedEntry entry = host_entry(before, static_cast<EntryItem*>(pointer(before.items)));
  const DecodedEntry unchanged = entry;
  // Aliasing makes the firmware's checks accept &entry as the guest record.
  phone_.alias(&entry, guest_entry, sizeof(GuestDecodedEntry));
  int32_t status = 0;
  // The alias must be removed even when the firmware throws, before the exception continues.
  try {
    status = ::fw_entry_decode(&entry, data, length, max_items);
  } catch (...) {
    phone_.unalias(&entry);
    throw;
  }
  phone_.unalias(&entry);
  cpu_.set_result(static_cast<uint32_t>(status));
  // An untouched view means nothing is written back, for example when the record was refused.
  if (same_entry(entry, unchanged)) return;
  GuestDecodedEntry out{entry.decoder_word,
                        entry.count,
                        {entry.decoder_data[0], entry.decoder_data[1]},
                        0,
                        {entry.decoder_tail[0], entry.decoder_tail[1], entry.decoder_tail[2]}};
  if (entry.items != nullptr) {
    // The items are rewritten in place in the shorter guest layout. Item i moves to i * 12 and is
    // first copied into a local, so no write lands on an item not yet read.
    auto* block = reinterpret_cast<std::byte*>(entry.items);
    for (int16_t i = 0; i < entry.count; ++i) {
      const EntryItem item = entry.items[i];
      // Text and place items point at wide strings that are also rewritten to the guest layout.
      const bool text =
          item.decoder_word == organizer::kind_text || item.decoder_word == organizer::kind_place;
      if (text) wide_to_guest(guest(item.data));
      store(block + i * sizeof(GuestEntryItem),
            GuestEntryItem{item.decoder_word, item.skip, item.tag, item.length, guest(item.data)});
    }
    out.items = guest(block);
  }
  store(guest_entry, out);
}

void Bridge::fw_entry_release() {
  const uint32_t at = cpu_.arg(0);
  const uint32_t routine = cpu_.arg(1);
  // The bridge's own release-routine address maps straight to the firmware routine, not to a token
  // back into guest code. Any other routine goes through checked_code.
  ReleaseRoutine release =
      routine == release_routine_ ? ::fw_release_routine() : checked_code<ReleaseRoutine>(routine);
  if (at == 0 || !arena_.contains(at, sizeof(GuestDecodedEntry))) {
    ::fw_entry_release(static_cast<DecodedEntry*>(pointer(at)), release);
    return;
  }
  void* guest_entry = arena_.host(at);
  const auto before = load<GuestDecodedEntry>(guest_entry);
  DecodedEntry entry = host_entry(before, static_cast<EntryItem*>(pointer(before.items)));
  const DecodedEntry unchanged = entry;
  phone_.alias(&entry, guest_entry, sizeof(GuestDecodedEntry));
  try {
    ::fw_entry_release(&entry, release);
  } catch (...) {
    phone_.unalias(&entry);
    throw;
  }
  phone_.unalias(&entry);
  if (same_entry(entry, unchanged)) return;
  // guest(entry.items) throws if the firmware left the items outside the arena.
  store(guest_entry, GuestDecodedEntry{entry.decoder_word,
                                       entry.count,
                                       {entry.decoder_data[0], entry.decoder_data[1]},
                                       guest(entry.items),
                                       {entry.decoder_tail[0], entry.decoder_tail[1],
                                        entry.decoder_tail[2]}});
}

void Bridge::fw_entry_tag_kind() {
  cpu_.set_result(static_cast<uint32_t>(::fw_entry_tag_kind(static_cast<int32_t>(cpu_.arg(0)))));
}

// --- Display --------------------------------------------------------------------

void Bridge::fw_keypad_unlocked() {
  cpu_.set_result(static_cast<uint32_t>(::fw_keypad_unlocked()));
}

void Bridge::fw_gui_is_top() {
  cpu_.set_result(static_cast<uint32_t>(::fw_gui_is_top(static_cast<int32_t>(cpu_.arg(0)))));
}

void Bridge::fw_top_gui() {
  // A 4-byte zeroed shadow serves as the applet's handle, and record() maps it back to the
  // firmware's GUI.
  cpu_.set_result(shadow(::fw_top_gui(), 4));
}

void Bridge::fw_gui_item_data() {
  // record() turns the GUI shadow back into the firmware's record.
  void* gui = const_cast<void*>(record(cpu_.arg(0)));
  const GuiItemData* data = ::fw_gui_item_data(gui, static_cast<int32_t>(cpu_.arg(1)));
  if (data == nullptr) {
    cpu_.set_result(0);
    return;
  }
  // 0x18: the canvas, the only word the applet reads.
  const uint32_t copy = shadow(data, 0x1C);
  // The firmware words are copied in, then the word at 0x18 is replaced with the canvas's own
  // shadow.
  std::memcpy(arena_.host(copy), data->firmware_words, sizeof data->firmware_words);
  arena_.write32(copy + 0x18, shadow(data->canvas, 4));
  cpu_.set_result(copy);
}

void Bridge::fw_idle_canvas() {
  // The handle is a shadow, which fw_canvas_redraw turns back through record().
  cpu_.set_result(shadow(::fw_idle_canvas(), 4));
}

void Bridge::fw_canvas_redraw() {
  ::fw_canvas_redraw(const_cast<void*>(record(cpu_.arg(0))), static_cast<int32_t>(cpu_.arg(1)),
                     static_cast<int32_t>(cpu_.arg(2)), static_cast<int32_t>(cpu_.arg(3)),
                     static_cast<int32_t>(cpu_.arg(4)), static_cast<int32_t>(cpu_.arg(5)));
}

void Bridge::fw_screen_width() {
  cpu_.set_result(static_cast<uint32_t>(::fw_screen_width()));
}

void Bridge::fw_font_height() {
  cpu_.set_result(static_cast<uint32_t>(::fw_font_height(static_cast<int32_t>(cpu_.arg(0)))));
}

void Bridge::fw_text_width() {
  WideView text(*this, cpu_.arg(0));
  cpu_.set_result(
      static_cast<uint32_t>(::fw_text_width(text.get(), static_cast<int32_t>(cpu_.arg(1)))));
}

// The 4 colour bytes are copied into the shadow on each call.
void Bridge::fw_palette_colour() {
  const uint8_t* colour = ::fw_palette_colour(static_cast<int32_t>(cpu_.arg(0)));
  if (colour == nullptr) {
    cpu_.set_result(0);
    return;
  }
  const uint32_t copy = shadow(colour, 4);
  std::memcpy(arena_.host(copy), colour, 4);
  cpu_.set_result(copy);
}

namespace {
// record() turns a palette shadow back into the firmware's colour bytes.
const uint8_t* colour(Bridge& bridge, uint32_t at) {
  return static_cast<const uint8_t*>(bridge.record(at));
}
}  // namespace

void Bridge::fw_draw_text() {
  WideView text(*this, cpu_.arg(0));
  // Reads argument word i as a signed value.
  auto n = [&](int i) { return static_cast<int32_t>(cpu_.arg(i)); };
  ::fw_draw_text(text.get(), n(1), n(2), n(3), n(4), n(5), n(6),
                 colour(*this, cpu_.arg(7)), colour(*this, cpu_.arg(8)));
}

void Bridge::fw_draw_text_scrolled() {
  WideView text(*this, cpu_.arg(0));
  auto n = [&](int i) { return static_cast<int32_t>(cpu_.arg(i)); };
  ::fw_draw_text_scrolled(text.get(), n(1), n(2), n(3), n(4), n(5), n(6), n(7),
                          colour(*this, cpu_.arg(8)), colour(*this, cpu_.arg(9)));
}

// Five coordinate words come first, then two colours given as shadow addresses.
void Bridge::fw_draw_line() {
  auto n = [&](int i) { return static_cast<int32_t>(cpu_.arg(i)); };
  ::fw_draw_line(n(0), n(1), n(2), n(3), n(4), colour(*this, cpu_.arg(5)),
                 colour(*this, cpu_.arg(6)));
}

}  // namespace zefo::host::arm
