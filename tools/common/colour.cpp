/*
 * Keeps the run's colour choice in one function-local static and decides from it, NO_COLOR, TERM
 * and isatty whether paint wraps text in an SGR escape. colour_on asks colour_refusal first, so
 * never, NO_COLOR and TERM=dumb win over a terminal.
 */
#include "tools/common/colour.h"

#include <unistd.h>

#include <cstdlib>

namespace zefo::tool {

namespace {
ColourChoice& chosen() {
  static ColourChoice choice = ColourChoice::automatic;
  return choice;
}
}  // namespace

std::optional<ColourChoice> parse_colour_choice(std::string_view word) {
  if (word == "auto") return ColourChoice::automatic;
  if (word == "always") return ColourChoice::always;
  if (word == "never") return ColourChoice::never;
  return std::nullopt;
}

void set_colour_choice(ColourChoice choice) {
  chosen() = choice;
}
ColourChoice colour_choice() {
  return chosen();
}

std::string colour_refusal() {
  // always returns before the environment is read, so --color=always colours even under NO_COLOR
  // or TERM=dumb.
  if (chosen() == ColourChoice::always) return {};
  if (chosen() == ColourChoice::never) return "--color=never";
  const char* no_colour = std::getenv("NO_COLOR");
  // A NO_COLOR that is set but empty counts as unset.
  if (no_colour != nullptr && *no_colour != '\0') return "NO_COLOR";
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::string_view(term) == "dumb") return "TERM=dumb";
  return {};
}

bool colour_refused() { return !colour_refusal().empty(); }

bool colour_on(int fd) {
  if (colour_refused()) return false;
  return chosen() == ColourChoice::always || isatty(fd) != 0;
}

std::string paint(int fd, std::string_view sgr, std::string_view text) {
  if (!colour_on(fd)) return std::string(text);
  return "\x1b[" + std::string(sgr) + "m" + std::string(text) + "\x1b[0m";
}

}  // namespace zefo::tool
