#include "host/runtime/bounds.h"

#include <cstring>
#include <string>

#include "host/display/palette.h"
#include "host/phone/phone.h"
#include "host/runtime/gate.h"

namespace zefo::host {

namespace {

std::string bytes_past(std::size_t past, std::size_t size, std::string_view what) {
  return "runs " + std::to_string(past) + " bytes past the end of " + std::string(what) +
         " of " + std::to_string(size) + " bytes";
}

}  // namespace

void refuse_after_release(Phone& phone, uint32_t svc, const char* service) {
  phone.fault(svc, service, "", "a service called after the applet released its image");
}

namespace {

// The fault of a range that failed; the words are put together only here,
// off the path every passing check takes.
[[gnu::cold, gnu::noinline]] bool refuse_range(Phone& phone, uint32_t svc, std::string_view service,
                                               std::string_view name, const void* address,
                                               std::size_t size, const std::string& problem) {
  phone.fault(svc, std::string(service),
              std::string(name) + "=" + address_text(address) + " size=" + std::to_string(size),
              std::string(name) + " " + problem);
  return false;
}

// Where a range is judged in full; range_ok() settles the common case, a
// range inside the image, before it.
[[gnu::noinline]] bool range_judged(Phone& phone, uint32_t svc, std::string_view service,
                                    std::string_view name, const void* address, std::size_t size) {
  if (address == nullptr || size == 0) return address != nullptr || size == 0;
  const auto* begin = static_cast<const std::byte*>(address);
  const auto refuse = [&](const std::string& problem) {
    return refuse_range(phone, svc, service, name, address, size, problem);
  };
  // The image first: the settings and colours the painter hands over live
  // there, and two comparisons settle it (no block lies inside the image).
  if (const std::size_t room = phone.image_room(address); room != 0) {
    if (size <= room) return true;
    return refuse("runs past the end of the applet image");
  }
  if (phone.in_stack(address)) {
    // Then the stack, as cheap: error words and small records are locals.
    if (phone.in_stack(begin + (size - 1))) return true;
    return refuse("runs past the top of the stack");
  }
  if (const BlockAt block = phone.memory.containing(address); block.info != nullptr) {
    const std::size_t room = block.info->size - static_cast<std::size_t>(begin - block.start);
    if (size <= room) return true;
    return refuse(bytes_past(size - room, block.info->size, "a block"));
  }
  if (const auto* lent = phone.lent_region(address)) {
    const std::size_t room = lent->size - static_cast<std::size_t>(begin - lent->begin);
    if (size <= room) return true;
    return refuse(bytes_past(size - room, lent->size, "the " + lent->what));
  }
  // An applet linked into the host program (unit tests): its globals lie in
  // no image the phone knows.
  if (!phone.image_loaded() && !phone.in_gone_image(address)) return true;
  return refuse("is not in the applet's memory: " + describe_address(phone, address));
}

}  // namespace

bool range_ok(Phone& phone, uint32_t svc, std::string_view service, std::string_view name,
              const void* address, std::size_t size, Access access) {
  // The painter's colours and settings: inside the image, two comparisons.
  const bool inside = (size != 0 && size <= phone.image_room(address)) ||
                      range_judged(phone, svc, service, name, address, size);
  if (!inside || access == Access::read || size == 0 || !phone.overlaps_code(address, size))
    return inside;
  return refuse_range(phone, svc, service, name, address, size,
                      "lies in the applet's code, which the firmware does not write");
}

bool record_ok(Phone& phone, uint32_t svc, std::string_view service, std::string_view name,
               const void* record, std::size_t host_size, Access access) {
  if (record == nullptr) return true;
  const auto [own, size] = phone.own_extent(record, host_size);
  if (reinterpret_cast<uintptr_t>(own) % alignof(uint32_t) != 0) {
    phone.fault(svc, std::string(service), std::string(name) + "=" + address_text(own),
                std::string(name) + " not aligned to 4 bytes");
    return false;
  }
  return range_ok(phone, svc, service, name, own, size, access);
}

bool callback_ok(Phone& phone, uint32_t svc, std::string_view service, std::string_view name,
                 const void* code) {
  if (code == nullptr) return true;
  bool inside = false;
  if (phone.code_tokens.is_token(code)) {
    const CodeTokens::Target& target = phone.code_tokens.target(code);
    inside = target.runner != nullptr && target.runner->is_code(target.function);
  } else {
    // An applet linked into the host program has no image to check against.
    inside = !phone.image_loaded() || phone.in_code(code);
  }
  if (inside) return true;
  phone.fault(svc, std::string(service), std::string(name) + "=" + address_text(code),
              std::string(name) + " does not point into the applet's code");
  return false;
}

std::string describe_address(Phone& phone, const void* address) {
  if (const std::size_t size = phone.memory.released_around(address); size != 0)
    return "a block of " + std::to_string(size) + " bytes released already";
  if (phone.in_gone_image(address)) return "an image that is gone";
  return "a firmware record it may only read, or a stray address";
}

bool text_ok(Phone& phone, uint32_t svc, std::string_view service, std::string_view name,
             const char* text) {
  if (text == nullptr) return true;
  std::string problem;
  const auto* begin = reinterpret_cast<const std::byte*>(text);
  // The words of a fault are put together only for a fault: this check runs
  // for every text the applet hands over.
  const auto terminated_within = [&](std::size_t room, const auto& what) {
    if (std::memchr(text, 0, room) != nullptr) return true;
    problem = "has no terminating zero inside " + what();
    return false;
  };
  // The image and the stack first, as for ranges: most texts are the
  // applet's literals and local buffers, and no block lies in either.
  if (const std::size_t room = phone.stack_room(text); room != 0) {
    if (terminated_within(room, [] { return std::string("the stack"); })) return true;
  } else if (const std::size_t room = phone.image_room(text); room != 0) {
    if (terminated_within(room, [] { return std::string("the applet image"); })) return true;
  } else if (const BlockAt block = phone.memory.containing(text); block.info != nullptr) {
    if (terminated_within(block.info->size - static_cast<std::size_t>(begin - block.start), [&] {
          return "its block of " + std::to_string(block.info->size) + " bytes";
        }))
      return true;
  } else if (const auto* lent = phone.lent_region(text)) {
    if (terminated_within(lent->size - static_cast<std::size_t>(begin - lent->begin),
                          [&] { return "the " + lent->what; }))
      return true;
  } else if (!phone.image_loaded() && !phone.in_gone_image(text)) {
    return true;  // an applet linked into the host program (see range_ok)
  } else {
    problem = "is not in the applet's memory: " + describe_address(phone, text);
  }
  phone.fault(svc, std::string(service), std::string(name) + "=" + address_text(text),
              std::string(name) + " " + problem);
  return false;
}

bool colour_ok(Phone& phone, uint32_t svc, std::string_view service, std::string_view name,
               const uint8_t* colour) {
  if (colour == nullptr) return true;
  const auto* first = palette.front().data();
  const auto at = reinterpret_cast<uintptr_t>(colour);
  const auto start = reinterpret_cast<uintptr_t>(first);
  if (at >= start && at < start + sizeof palette) return true;
  return range_ok(phone, svc, service, name, colour, 4);
}

}  // namespace zefo::host
