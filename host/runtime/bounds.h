// The one check every service runs before it reads or writes applet memory
// through a pointer and a size, on either CPU (the ARM bridge only translates
// guest addresses and leaves the judging to this): the whole range must lie in
// the one thing the pointer points into, a live block of the phone's heap,
// the applet's image, its stack, or a record the firmware lent it (process
// data). A range that crosses the end is a fault naming the block and its
// size; an address in none of them (a firmware record the applet may only
// read, a released block, a stray value) is a fault too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct WString;

namespace zefo::host {

class Phone;

// Whether the service only reads the range or also stores into it: the
// applet's code may be read (a table in its text) but never written, on
// either CPU (the ARM runner's read-only pages stop the applet's own stores,
// not the firmware's).
enum class Access { read, write };

// True when [address, address + size) may be touched. A null address or a
// zero size touches nothing and passes quietly (the service then does
// nothing); false with a fault reported otherwise.
bool range_ok(Phone& phone, uint32_t svc, std::string_view service, std::string_view name,
              const void* address, std::size_t size, Access access = Access::read);

// A record the firmware reads or fills in (a decoded entry, a timer...):
// the applet's own record behind any copy the ARM bridge made of it, aligned
// to 4 bytes and whole in the applet's memory; false with a fault otherwise.
// Null passes (the services say themselves what a missing record means).
// `name` says what it is ("entry record").
bool record_ok(Phone& phone, uint32_t svc, std::string_view service, std::string_view name,
               const void* record, std::size_t host_size, Access access = Access::read);

// A wide string must be a live one the firmware created or a static one the
// applet laid out, with a body that holds its capacity; false with a fault
// otherwise (a null one passes quietly once an allocation failed: that is
// what the failure left).
bool wide_string_ok(uint32_t svc, const char* service, const WString* string);

// A text the applet hands over (a path, a format): it must end with a zero
// inside the thing it points into; false with a fault otherwise. Null passes
// (the services say themselves what a missing text means).
bool text_ok(Phone& phone, uint32_t svc, std::string_view service, std::string_view name,
             const char* text);

// A colour the applet hands to a drawing service: one the palette service
// handed out, or four bytes of its own memory. Null draws nothing and passes.
bool colour_ok(Phone& phone, uint32_t svc, std::string_view service, std::string_view name,
               const uint8_t* colour);

// A callback the applet arms (a timer's, a process handler, a routine the
// firmware runs later): it must point into the applet's code, which the
// ARM runner narrows to the image's text with the Thumb bit set. False with a
// fault at the arming call otherwise; null passes.
bool callback_ok(Phone& phone, uint32_t svc, std::string_view service, std::string_view name,
                 const void* code);

// The firmware's own release routine (what service 0x8015 hands out): the one
// routine outside the applet's code that the applet may hand back to a
// service, which then runs it.
bool is_firmware_release_routine(const void* code);

// What `address` lies in, in words ("a block of 24 bytes", "the applet
// image"...), for fault messages.
std::string describe_address(Phone& phone, const void* address);

}  // namespace zefo::host
