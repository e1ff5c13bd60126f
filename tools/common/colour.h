// Whether zefo writes colour: --color=auto|always|never, NO_COLOR, and for
// auto whether the stream is a terminal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zefo::tool {

enum class ColourChoice { automatic, always, never };

// "auto", "always", "never"; nothing for any other word.
std::optional<ColourChoice> parse_colour_choice(std::string_view word);

// The choice made on the command line for this run (automatic until set).
void set_colour_choice(ColourChoice choice);
ColourChoice colour_choice();

// Colour for the stream with this file descriptor: always and never as they
// say; automatic only on a terminal, and not when NO_COLOR is set to anything
// but the empty string.
bool colour_on(int fd);
// The user asked for no colour: --color=never, or under auto NO_COLOR, or a
// terminal that takes no escape codes (TERM=dumb).
bool colour_refused();
// Why colour is refused, for a message: "--color=never", "NO_COLOR",
// "TERM=dumb"; empty when it is not.
std::string colour_refusal();

// The text inside an SGR escape when colour is on for the stream.
std::string paint(int fd, std::string_view sgr, std::string_view text);

}  // namespace zefo::tool
