// The two firmware families the applet is built for.
#pragma once

#include <optional>
#include <ostream>
#include <string_view>

namespace zefo::host {

enum class Family { nsg, el };

constexpr std::string_view family_name(Family family) {
  return family == Family::nsg ? "nsg" : "el";
}

inline std::ostream& operator<<(std::ostream& out, Family family) {
  return out << family_name(family);
}

constexpr std::optional<Family> parse_family(std::string_view name) {
  if (name == "nsg") return Family::nsg;
  if (name == "el") return Family::el;
  return std::nullopt;
}

}  // namespace zefo::host
