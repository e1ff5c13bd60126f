// Scenario scripts: one command a line, '#' starts a comment, words are
// separated by blanks and grouped by double quotes. The parser is a pure
// function of the text (a fuzz target calls it); runner.h executes commands.
//
//   now "2026-03-05 09:00"      set the phone's clock (timers keep their distance)
//   advance 90s                 run virtual time (t ticks, s, m, h, d; "1m30s")
//   redraw                      the idle screen redraws and messages every process
//   message 0xDEAF [TEXT]       deliver a message to the applet, TEXT as its data
//   lock | unlock               lock or unlock the keypad
//   push [NAME] | pop           put a GUI over the idle screen, take it off
//   set NAME VALUE              change a setting through the settings editor; the
//                               firmware then sends the settings-changed message
//   reload                      send the settings-changed message alone: the applet
//                               rereads its settings and the store (after `now`)
//   add START END TEXT [TYPE]   add an organizer entry (prints its number)
//   remove N                    remove organizer entry N
//   png FILE [SCALE]            write the screen as PNG
//   gif FILE DURATION [SCALE]   run DURATION of virtual time, recording an animation
//   lines                       print the screen lines as JSON lines
//   close | start               close the applet, start a fresh one
//   help                        list the commands
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/date_time.h"

namespace zefo::tool::scenario {

enum class Op {
  now, advance, redraw, message, lock, unlock, push, pop, set, reload, add, remove, png, gif, lines, close, start,
  help,
};

struct Command {
  int line = 0;
  Op op = Op::lines;
  std::vector<std::string> words;  // the arguments as written
  base::DateTime moment{};         // now; add: start
  base::DateTime end{};            // add
  uint64_t ticks = 0;              // advance, gif
  int64_t number = 0;              // message code, remove, png/gif scale, add type
};

// "line 7: ..." as the message.
class ScriptError : public std::runtime_error {
 public:
  ScriptError(int line, const std::string& message)
      : std::runtime_error("line " + std::to_string(line) + ": " + message), line_(line) {}
  int line() const { return line_; }

 private:
  int line_;
};

// Nothing for a blank or comment line; throws ScriptError for a wrong one.
std::optional<Command> parse_line(std::string_view line, int number);
// The commands, one a line with what each does (the `help` command).
std::string script_help();
// Every command of a script; throws ScriptError at the first wrong line.
std::vector<Command> parse_script(std::string_view text);

}  // namespace zefo::tool::scenario
