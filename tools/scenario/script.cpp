/*
 * Parses scenario text into Commands. parse_line splits a line into words, finds the command in
 * the syntax table by its first word ignoring case, and checks the argument count against the
 * table's minimum and maximum. It then converts whatever arguments the op needs into moment, end,
 * ticks or number, throwing ScriptError with the line number at the first problem. parse_script
 * cuts text at newlines and numbers the lines from 1. script_help formats the same table, so
 * command names, argument counts and help text all come from one place.
 */
#include "tools/scenario/script.h"

#include <array>
#include <algorithm>
#include <charconv>

#include "tools/common/text.h"
#include "tools/organizer/types.h"

namespace zefo::tool::scenario {

namespace {

struct Syntax {
  std::string_view word;
  Op op;
  std::size_t min_args, max_args;
  std::string_view usage;
  std::string_view what;
};

// The order here sets the help listing and the "commands:" list in errors. The counts leave out
// the command word, and now allows two arguments so an unquoted date and time still work.
constexpr std::array<Syntax, 18> syntax{{
    {"now", Op::now, 1, 2, "now \"YYYY-MM-DD HH:MM\"", "set the phone's clock (the lines change at the next reload)"},
    {"advance", Op::advance, 1, 1, "advance DURATION (e.g. 90s, 10m, 1h, 300t)", "run virtual time"},
    {"redraw", Op::redraw, 0, 0, "redraw", "the idle screen redraws and messages every process"},
    {"message", Op::message, 1, 2, "message CODE [TEXT]", "deliver a message to the applet"},
    {"lock", Op::lock, 0, 0, "lock", "lock the keypad"},
    {"unlock", Op::unlock, 0, 0, "unlock", "unlock the keypad"},
    {"push", Op::push, 0, 1, "push [NAME]", "put a GUI over the idle screen"},
    {"pop", Op::pop, 0, 0, "pop", "take the top GUI off"},
    {"set", Op::set, 2, 2, "set NAME VALUE", "change a setting; the applet is told"},
    {"reload", Op::reload, 0, 0, "reload", "the applet rereads its settings and the store"},
    {"add", Op::add, 3, 4, "add \"START\" \"END\" TEXT [TYPE]", "add an organizer entry"},
    {"remove", Op::remove, 1, 1, "remove N", "remove organizer entry N"},
    {"png", Op::png, 1, 2, "png FILE [SCALE]", "write the screen as PNG"},
    {"gif", Op::gif, 2, 3, "gif FILE DURATION [SCALE]", "run DURATION and write it as GIF"},
    {"lines", Op::lines, 0, 0, "lines", "print the screen lines as JSON lines"},
    {"close", Op::close, 0, 0, "close", "close the applet"},
    {"start", Op::start, 0, 0, "start", "start a fresh applet"},
    {"help", Op::help, 0, 0, "help", "list these commands"},
}};

std::optional<int64_t> integer(std::string_view text) {
  int base = 10;
  // The 0x prefix counts only when something follows it, so "0x" alone stays in base 10 and fails.
  // Examples: "0xDEAF" gives 57007, "-5" gives -5, and "12a" fails because parsing stops before
  // the end.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // Empty text, including text left empty after the prefix, gives nothing.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

base::DateTime moment(const std::string& text, int line, const char* what) {
  const auto parsed = read_moment(text);
  if (!parsed.moment) throw ScriptError(line, std::string(what) + " \"" + printable(text) + "\" " + parsed.problem);
  return *parsed.moment;
}

uint64_t duration(const std::string& text, int line) {
  const auto ticks = parse_duration_ticks(text);
  if (!ticks) throw ScriptError(line, "\"" + printable(text) + "\" " + duration_problem(text));
  return *ticks;
}

int64_t scale(const std::string& text, int line) {
  const auto value = integer(text);
  // For example, "0x10" reads as 16 and is accepted, while "17" is not.
  if (!value || *value < 1 || *value > 16) throw ScriptError(line, "scale \"" + text + "\" is not 1 to 16");
  return *value;
}

}  // namespace

std::optional<Command> parse_line(std::string_view text, int number) {
  std::vector<std::string> words;
  try {
    // A split failure reported as invalid_argument becomes a ScriptError for this line.
    words = split_words(text);
  } catch (const std::invalid_argument& error) {
    throw ScriptError(number, error.what());
  }
  // A line that yields no words gives no command.
  if (words.empty()) return std::nullopt;
  const Syntax* found = nullptr;
  // The first word is matched ignoring case, so "NOW" and "now" are the same command.
  for (const Syntax& s : syntax)
    if (iequals(words[0], s.word)) found = &s;
  if (found == nullptr) {
    std::string known;
    for (const Syntax& s : syntax) known += (known.empty() ? "" : ", ") + std::string(s.word);
    throw ScriptError(number, "unknown command \"" + printable(words[0]) + "\" (commands: " + known + ")");
  }
  Command command;
  command.line = number;
  command.op = found->op;
  command.words.assign(words.begin() + 1, words.end());
  const auto& args = command.words;
  // For example, "add a b" has two arguments, one fewer than add needs.
  if (args.size() < found->min_args || args.size() > found->max_args)
    throw ScriptError(number, "expected: " + std::string(found->usage));
  switch (command.op) {
    case Op::now:
      // Two arguments are joined with one space, so now 2026-03-05 09:00 without quotes reads as a
      // single moment.
      command.moment = moment(args.size() == 2 ? args[0] + " " + args[1] : args[0], number, "now:");
      break;
    case Op::advance: command.ticks = duration(args[0], number); break;
    case Op::message: {
      const auto code = integer(args[0]);
      // The range 0 to 0xFFFFFFFF keeps the code within the uint32_t that execute casts it to.
      if (!code || *code < 0 || *code > 0xFFFFFFFF)
        throw ScriptError(number, "message code \"" + args[0] + "\" is not a number (e.g. 0xDEAF)");
      command.number = *code;
      break;
    }
    case Op::add: {
      command.moment = moment(args[0], number, "add: start");
      command.end = moment(args[1], number, "add: end");
      // An end equal to the start is allowed; only an end before the start is refused.
      if (command.end < command.moment) throw ScriptError(number, "add: the end is before the start");
      // The bad byte's offset is reported counting from 1.
      if (const auto bad = first_bad_utf8(args[2]))
        throw ScriptError(number, "add: byte " + std::to_string(*bad + 1) + " of the text is not UTF-8");
      // With no TYPE given, the type code is 1.
      command.number = 1;
      if (args.size() == 4) {
        const auto code = parse_type(args[3]);
        if (!code) throw ScriptError(number, "add: type \"" + args[3] + "\" is not 1, 2, 4, 8, 16, 32 or a type word");
        command.number = *code;
      }
      break;
    }
    case Op::remove: {
      // Entry numbers are accepted from 0 to 4999, in decimal or hex.
      const auto entry = integer(args[0]);
      if (!entry || *entry < 0 || *entry > 4999)
        throw ScriptError(number, "remove: \"" + args[0] + "\" is not an entry number 0 to 4999");
      command.number = *entry;
      break;
    }
    // Scale defaults to 1 when it is left out.
    case Op::png: command.number = args.size() == 2 ? scale(args[1], number) : 1; break;
    case Op::gif:
      // For gif, the duration is the second argument and the optional scale is the third.
      command.ticks = duration(args[1], number);
      command.number = args.size() == 3 ? scale(args[2], number) : 1;
      break;
    default: break;
  }
  return command;
}

std::string script_help() {
  std::string out;
  for (const Syntax& s : syntax) {
    std::string usage(s.usage.substr(0, s.usage.find(" (")));
    // Anything from " (" onwards is dropped, so "advance DURATION (e.g. …)" shows as "advance
    // DURATION". The usage is then padded to at least 34 characters, with at least two spaces
    // before the description.
    usage.resize(std::max<std::size_t>(usage.size() + 2, 34), ' ');
    out += "  " + usage + std::string(s.what) + "\n";
  }
  return out + "  # starts a comment; words are grouped by double quotes (docs/scenarios.md)\n";
}

std::vector<Command> parse_script(std::string_view text) {
  std::vector<Command> commands;
  int number = 0;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    ++number;
    if (auto command = parse_line(text.substr(at, end - at), number)) commands.push_back(std::move(*command));
    // After the last line, at goes past the text's size, which ends the loop.
    at = end + 1;
  }
  return commands;
}

}  // namespace zefo::tool::scenario
