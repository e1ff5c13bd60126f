/*
 * Renders a fault as one line of text and searches the fault list for a substring.
 */
#include "host/runtime/faults.h"

#include <cstdio>

namespace zefo::host {

std::string to_string(const Fault& fault) {
  char head[48];
  // A 20-digit tick count, an 8-digit hex service number and the fixed text need 39 bytes, well
  // within the 48 here.
  std::snprintf(head, sizeof head, "t=%llu svc 0x%X ", static_cast<unsigned long long>(fault.t),
                fault.svc);
  return head + fault.service + "(" + fault.args + "): " + fault.problem;
}

std::ostream& operator<<(std::ostream& out, const Fault& fault) {
  return out << to_string(fault);
}

std::string address_text(const void* address) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", address);
  return text;
}

bool Faults::mention(std::string_view text) const {
  // Only the problem and service texts are searched, not the arguments; the first match returns.
  for (const Fault& fault : list_)
    if (fault.problem.find(text) != std::string::npos ||
        fault.service.find(text) != std::string::npos)
      return true;
  return false;
}

}  // namespace zefo::host
