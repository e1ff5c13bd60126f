/*
 * Builds the command-line conventions on top of CLI11: validators whose messages read like the
 * rest of the tool, a rewrite of CLI11's parse errors into one line that starts with the command
 * path, and a walk over argv before parsing that names unknown commands and options and suggests
 * the nearest one. On the help side, one shared WrappedHelp formatter and the exit-status footer
 * go on every command through finish_help, and the `help` and `version` words are added. Several
 * functions find the deepest command typed by following the first chosen subcommand at each level.
 * finish_help walks the command tree once, so a command added after it gets neither the formatter,
 * the footer nor fallthrough.
 */
#include "tools/common/usage.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "tools/common/colour.h"
#include "tools/common/errors.h"
#include "tools/common/progress.h"
#include "tools/common/text.h"

namespace zefo::tool {

// The whole text goes through std::from_chars, so "12x", " 5", "" and a value beyond int fail as
// "not a whole number" before the range is checked; in_range(1, 16) on "20" gives "20 is not in
// 1..16". The empty second argument leaves the validator without a description of its own.
CLI::Validator in_range(int low, int high) {
  return CLI::Validator(
      [low, high](std::string& text) -> std::string {
        int value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        const std::string range = std::to_string(low) + ".." + std::to_string(high);
        if (text.empty() || error != std::errc{} || end != text.data() + text.size())
          return "\"" + text + "\" is not a whole number in " + range;
        if (value < low || value > high) return text + " is not in " + range;
        return {};
      },
      "");
}

// Follows the first chosen subcommand down at each level, so after `zefo organizer add` is parsed
// this yields "organizer add"; the top app's own name is never part of it.
std::string command_path(const CLI::App& app) {
  std::string path;
  const CLI::App* at = &app;
  for (;;) {
    const auto chosen = at->get_subcommands();
    if (chosen.empty()) break;
    at = chosen.front();
    if (!path.empty()) path += ' ';
    path += at->get_name();
  }
  return path;
}

namespace {

// The last command reached by following the first chosen subcommand down; the app itself when none
// was chosen.
const CLI::App& deepest(const CLI::App& app) {
  const CLI::App* at = &app;
  while (!at->get_subcommands().empty()) at = at->get_subcommands().front();
  return *at;
}

// Lowers the first letter only when the second letter is lowercase or there is none, so "The
// following..." becomes "the following..." while a leading all-capital word keeps its capitals.
std::string lowered_first(std::string text) {
  if (!text.empty() && std::isupper(static_cast<unsigned char>(text[0])) != 0 &&
      (text.size() < 2 || std::islower(static_cast<unsigned char>(text[1])) != 0))
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string replace_prefix(const std::string& text, std::string_view prefix,
                           std::string_view with) {
  // Returns the text unchanged unless it starts with `prefix`, since rfind at position 0 matches
  // only there.
  if (text.rfind(prefix, 0) != 0) return text;
  return std::string(with) + text.substr(prefix.size());
}

}  // namespace

namespace {

std::string command_names(const CLI::App& at) {
  std::string names;
  // The empty filter lists every subcommand, chosen or not, in CLI11's order, joined with ", ".
  for (const CLI::App* sub : at.get_subcommands({}))
    names += (names.empty() ? "" : ", ") + sub->get_name();
  return names;
}

const CLI::App* find_command(const CLI::App& at, std::string_view word) {
  for (const CLI::App* sub : at.get_subcommands({}))
    if (sub->check_name(std::string(word))) return sub;
  return nullptr;
}

// The edit distance of two words (insertions, deletions, substitutions and
// swaps of neighbours, each 1), for "did you mean".
std::size_t edit_distance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i letters of a and the first j letters of b; row 0
  // and column 0 count pure insertions or deletions.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                          d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // A swap of two neighbouring letters costs 1 instead of the 2 that two substitutions would
      // cost, so "phnoe" to "phone" is 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// "; did you mean \"organizer\"?" when one candidate is near the word (a
// third of its letters changed at most, or the word a prefix of it), else "".
std::string did_you_mean(std::string_view word, const std::vector<std::string>& candidates,
                         bool quoted) {
  std::string best;
  // A candidate must come in strictly under this limit, which allows a third of the word's length
  // and at least 1. For "--phnoe" (7 letters) the limit is 3, so a distance of up to 2 is
  // accepted, and its swap gives 1. When candidates tie, the first one is kept, because only a
  // smaller distance replaces it.
  std::size_t best_distance = std::max<std::size_t>(1, word.size() / 3) + 1;
  for (const std::string& candidate : candidates) {
    // A word of two or more letters that begins a candidate counts as distance 1, so "org"
    // suggests "organizer" even though most of its letters are missing.
    const std::size_t distance = candidate.rfind(word, 0) == 0 && word.size() >= 2
                                     ? 1
                                     : edit_distance(word, candidate);
    if (distance < best_distance) {
      best_distance = distance;
      best = candidate;
    }
  }
  if (best.empty()) return {};
  // Command names are quoted; option names are not.
  return quoted ? "; did you mean \"" + best + "\"?" : "; did you mean " + best + "?";
}

std::vector<std::string> command_list(const CLI::App& at) {
  std::vector<std::string> names;
  for (const CLI::App* sub : at.get_subcommands({})) names.push_back(sub->get_name());
  return names;
}

// The options a command takes by name: its own and those of the commands
// above it (every command passes what it does not know up).
std::vector<std::string> option_names(const std::vector<const CLI::App*>& chain) {
  std::vector<std::string> names;
  for (const CLI::App* at : chain)
    for (const CLI::Option* option : at->get_options()) {
      if (option->get_group().empty()) continue;  // hidden
      // Long and short spellings are both offered, each with its dashes, so that they compare with
      // the name as it was typed.
      for (const auto& l : option->get_lnames()) names.push_back("--" + l);
      for (const auto& s : option->get_snames()) names.push_back("-" + s);
    }
  return names;
}

// The path of a command below the top: "organizer import".
std::string path_of(const std::vector<const CLI::App*>& chain) {
  std::string path;
  // Starts at index 1 so the top app's own name is left out; a chain holding only the top gives
  // "".
  for (std::size_t i = 1; i < chain.size(); ++i) path += (path.empty() ? "" : " ") + chain[i]->get_name();
  return path;
}

}  // namespace

std::string describe_parse_error(const CLI::App& app, const CLI::ParseError& error) {
  // The message is rewritten in steps: a missing subcommand becomes a list of choices, CLI11's
  // wording is shortened and lowercased, and a missing value is put in plain words. The prefix is
  // then the path of the command that owns the option, when the message names one.
  const CLI::App& at = deepest(app);
  std::string message = error.what();
  std::string path = command_path(app);
  // CLI11's missing-subcommand message is replaced whole by what may be typed: "a command" at the
  // top, "an action" below it.
  if (message.rfind("A subcommand", 0) == 0) {
    message = std::string(&at == &app ? "a command" : "an action") + " is required (" +
              command_names(at) + ")";
  } else {
    message = replace_prefix(message,
                             "The following argument was not expected: ", "unexpected argument ");
    message = replace_prefix(
        message, "The following arguments were not expected: ", "unexpected arguments ");
    message = lowered_first(message);
    // "--now: 1 required TYPE missing": the option was given no value.
    const auto required = message.find(": 1 required ");
    if (required != std::string::npos && message.ends_with(" missing")) {
      // ": 1 required " is 13 characters and " missing" is 8. For "--now: 1 required TEXT
      // missing", `required` is 5, `type` is "TEXT", and the message becomes "--now: a value is
      // missing (TEXT)".
      const std::string type = message.substr(required + 13, message.size() - 8 - required - 13);
      message = message.substr(0, required) + ": a value is missing (" + type + ")";
    }
  }
  // "--opt: problem": the command is the one that owns the option, which may
  // be a level above the last one typed (--color belongs to zefo itself).
  const auto colon = message.find(": ");
  if (message.rfind("--", 0) == 0 && colon != std::string::npos) {
    const std::string option = message.substr(0, colon);
    std::vector<const CLI::App*> chain{&app};
    while (!chain.back()->get_subcommands().empty())
      chain.push_back(chain.back()->get_subcommands().front());
    // The search runs from the deepest command up. `owner` ends one past the index of the deepest
    // command that has the option, or at 0 when none has it; in that case the command_path prefix
    // stays.
    std::size_t owner = chain.size();
    while (owner > 0 && chain[owner - 1]->get_option_no_throw(option) == nullptr) --owner;
    if (owner > 0) {
      path.clear();
      // Index 0, the top app, is skipped, so an option of zefo itself gives an empty path and the
      // message stands alone, as in "--color: ...".
      for (std::size_t i = 1; i < owner; ++i)
        path += (path.empty() ? "" : " ") + chain[i]->get_name();
    }
  }
  return path.empty() ? message : path + ": " + message;
}

std::string_view exit_status_help() {
  // WrappedHelp::make_footer reads this layout: a line indented by two spaces starts an entry, a
  // deeper line continues it, and every other line prints as it is.
  return "Exit status:\n"
         "  0    done\n"
         "  1    the work failed: a file (missing, unreadable, corrupt), a value in a file, a\n"
         "       fault of the applet\n"
         "  2    the command line is wrong, any option value included\n"
         "  130  interrupted (Ctrl-C); 141 when its output was a pipe that closed";
}

void add_top_level_options(CLI::App& app, const std::string& version) {
  // Exactly one command must be chosen at the top level.
  app.require_subcommand(1);
  // The top level has no command above it to pass unknown options to.
  app.fallthrough(false);
  app.set_version_flag("-V,--version", version, "Print the version, copyright and licence, and exit");
  // trigger_on_parse applies the setting as soon as the flag is read, rather than after the whole
  // line is parsed.
  app.add_flag_callback("-q,--quiet", [] { set_quiet(true); },
                        "Leave out notes (a new phone made, the size a long run will write, hints);\n"
                        "errors and warnings still show")
      ->trigger_on_parse();
  // The function dereferences parse_colour_choice's result. It relies on the check below, which
  // CLI11 runs before the option's callback, to have refused any other word already.
  app.add_option_function<std::string>(
         "--color,--colour",
         [](const std::string& word) { set_colour_choice(*parse_colour_choice(word)); },
         "Colour in previews and messages: auto (on a terminal, unless NO_COLOR is set or\n"
         "TERM=dumb), always, never")
      ->type_name("WHEN")
      ->trigger_on_parse()
      ->check(CLI::Validator(
          [](std::string& word) -> std::string {
            return parse_colour_choice(word)
                       ? std::string()
                       : "\"" + printable(word) + "\" is not auto, always or never";
          },
          ""));
}


CLI::Validator not_empty(std::string_view what) {
  return CLI::Validator(
      [what = std::string(what)](std::string& text) -> std::string {
        return text.empty() ? "the " + what + " is empty" : std::string();
      },
      "");
}

void add_help_and_version_words(CLI::App& app, const std::string& version) {
  // The vector is shared by the option, which fills it, and by the callback, which reads it after
  // parsing, so it lives as long as either of them.
  auto words = std::make_shared<std::vector<std::string>>();
  CLI::App* help = app.add_subcommand("help", "Show the help of zefo or of a command: zefo help organizer import");
  help->add_option("COMMAND", *words, "The command, and its action")->type_name("WORD");
  // The callback holds the app by reference, so the app must outlive parsing.
  help->callback([&app, words] {
    std::vector<const CLI::App*> chain{&app};
    // Each word is looked up among the subcommands of the last command found, so `zefo help
    // organizer import` goes from the top to organizer to import. A word that fits none throws,
    // listing the choices at that level with a suggestion, as in "help: organizer has no action
    // \"bogus\" (...)".
    for (const std::string& word : *words) {
      const CLI::App* sub = find_command(*chain.back(), word);
      if (sub == nullptr) {
        const std::string where = path_of(chain);
        throw UsageError("help: " + (where.empty() ? "" : where + " has no action ") +
                         (where.empty() ? "no command " : "") + "\"" + printable(word) + "\" (" +
                         command_names(*chain.back()) + ")" +
                         did_you_mean(word, command_list(*chain.back()), true));
      }
      chain.push_back(sub);
    }
    // As `--help` prints it: the usage line names the whole command.
    std::string prev;
    // The names from the top app down form the command on the usage line, as `--help` given to
    // that command would show it.
    for (const CLI::App* at : chain) prev += (prev.empty() ? "" : " ") + at->get_name();
    std::cout << chain.back()->get_formatter()->make_help(chain.back(), prev,
                                                          CLI::AppFormatMode::Normal);
  });
  app.add_subcommand("version", "Print the version")->callback([version] { std::cout << version << "\n"; });
}

void check_command_words(const CLI::App& app, int argc, const char* const* argv) {
  std::vector<const CLI::App*> chain{&app};
  auto find_option = [&](const std::string& name) -> const CLI::Option* {
    for (auto at = chain.rbegin(); at != chain.rend(); ++at)
      if (const CLI::Option* option = (*at)->get_option_no_throw(name)) return option;
    return nullptr;
  };
  // Single-value options already given, with the spelling used.
  std::map<const CLI::Option*, std::string> given;
  // Checks run level by level: each command word found extends the chain, and options are looked
  // up through the chain built so far.
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // After "--" every word is an argument, so nothing further is checked.
    if (word == "--") return;
    // "-" alone is a value (standard input); "-5" is no option either.
    const bool option_like =
        word.size() > 1 && word[0] == '-' &&
        (word[1] == '-' || std::isalpha(static_cast<unsigned char>(word[1])) != 0);
    if (option_like) {
      // The name is taken from before any '=', so "--phone=DIR" is looked up as "--phone".
      const std::string name = word.substr(0, word.find('='));
      // The lookup runs from the deepest command up, which matches the fallthrough that
      // finish_command sets on every subcommand.
      const CLI::Option* option = find_option(name);
      const std::string where = path_of(chain);
      const std::string prefix = where.empty() ? "" : where + ": ";
      if (option == nullptr) {
        // Short options run together ("-Vx") are left to the parser.
        if (name.size() > 2 && name[1] != '-') return;
        throw UsageError(prefix + "unknown option " + printable(name) +
                             did_you_mean(name, option_names(chain), false),
                         where);
      }
      // Only options that take exactly one value and throw on a repeat are tracked. The map keeps
      // the first spelling, so "--colour x --color y" is reported with "(as --colour)".
      if (option->get_expected_min() > 0 && option->get_expected_max() == 1 &&
          option->get_multi_option_policy() == CLI::MultiOptionPolicy::Throw) {
        const auto [earlier, first] = given.emplace(option, name);
        if (!first)
          throw UsageError(prefix + printable(name) + " is given twice" +
                               (earlier->second == name ? "" : " (as " + earlier->second + ")") +
                               "; it takes one value",
                           where);
      }
      // When the value is the next word, that word is skipped so it is not read as a command; with
      // '=' the value is part of the word. A flag, which expects no value, skips nothing.
      if (word.find('=') == std::string::npos && option->get_expected_min() > 0) ++i;
      continue;
    }
    const CLI::App& at = *chain.back();
    // Once the chain reaches a command without actions, every plain word after it is an argument.
    if (at.get_subcommands({}).empty()) continue;  // arguments of an action
    if (const CLI::App* sub = find_command(at, word)) {
      // The words after `help` name commands to show, and its own callback checks them.
      if (sub->get_name() == "help") return;  // its words are commands
      chain.push_back(sub);
      continue;
    }
    const std::string where = path_of(chain);
    const std::string hint = did_you_mean(word, command_list(at), true);
    throw UsageError(where.empty() ? "unknown command \"" + printable(word) + "\" (commands: " +
                                         command_names(at) + ")" + hint
                                   : where + ": unknown action \"" + printable(word) + "\" (" +
                                         command_names(at) + ")" + hint,
                     where);
  }
}

std::size_t help_width() {
  winsize size{};
  if (isatty(STDOUT_FILENO) != 0 && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    return std::max<std::size_t>(size.ws_col, 40);
  return 80;
}

std::string reflow(std::string_view text, std::size_t width, std::size_t indent) {
  std::string out, line;
  // Words are read with >>, so the text's own line breaks and runs of blanks collapse to single
  // spaces.
  std::istringstream words{std::string(text)};
  std::string word;
  // Each line holds width minus indent, but never fewer than 10 columns: with width 30 and indent
  // 25, lines hold 10.
  const std::size_t room = width > indent + 10 ? width - indent : 10;
  while (words >> word) {
    // A break is made before a word only when the line already holds one, so a word longer than
    // the room stands alone on an overlong line.
    if (!line.empty() && line.size() + 1 + word.size() > room) {
      out += (out.empty() ? "" : "\n" + std::string(indent, ' ')) + line;
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) out += (out.empty() ? "" : "\n" + std::string(indent, ' ')) + line;
  return out;
}

namespace {

// CLI11's help with every description reflowed to the width of the terminal
// (80 columns when standard output is none): the descriptions' own line
// breaks are for 80 columns and are joined first.
class WrappedHelp : public CLI::Formatter {
 public:
  // Names are padded to a 28-column field, and descriptions start after it.
  WrappedHelp() { column_width(28); }

  std::string make_option(const CLI::Option* option, bool positional) const override {
    return entry(make_option_name(option, positional) + make_option_opts(option),
                 make_option_desc(option));
  }
  std::string make_subcommand(const CLI::App* sub) const override {
    return entry(sub->get_display_name(), sub->get_description());
  }
  std::string make_description(const CLI::App* app) const override {
    const std::string text = app->get_description();
    if (text.empty()) return {};
    // Paragraphs (a line break after a full stop) stay apart.
    std::string out, paragraph;
    std::istringstream lines{text};
    std::string line;
    while (std::getline(lines, line)) {
      paragraph += (paragraph.empty() ? "" : " ") + line;
      // A line ending in '.' closes a paragraph. Each paragraph is reflowed on its own, so the
      // line breaks inside it are joined away while paragraphs stay apart.
      if (!line.empty() && line.back() == '.') {
        out += reflow(paragraph, help_width(), 0) + "\n";
        paragraph.clear();
      }
    }
    if (!paragraph.empty()) out += reflow(paragraph, help_width(), 0) + "\n";
    return out;
  }
  std::string make_footer(const CLI::App* app) const override {
    // The exit-status table: each entry's text reflowed under its own column.
    std::string out;
    std::istringstream lines{app->get_footer()};
    std::string line, head, text;
    auto flush = [&] {
      if (head.empty()) return;
      out += head + reflow(text, help_width(), head.size()) + "\n";
      head.clear();
      text.clear();
    };
    while (std::getline(lines, line)) {
      const auto first = line.find_first_not_of(' ');
      // An entry line has its status at column 2. `head` keeps the status and the blanks after it,
      // such as "  0    ", and the reflowed text is indented by head's width.
      if (first == 2) {
        flush();
        const auto gap = line.find_first_not_of(' ', line.find(' ', first));
        head = line.substr(0, gap);
        text = gap == std::string::npos ? "" : line.substr(gap);
      } else if (first != std::string::npos && first > 2) {
        text += " " + line.substr(first);
      } else {
        // Any other line, such as "Exit status:" or a blank line, ends the entry and is printed as
        // it is.
        flush();
        out += line + "\n";
      }
    }
    flush();
    return out;
  }

 private:
  std::string entry(const std::string& name, const std::string& description) const {
    const std::size_t column = get_column_width();
    std::string out = "  " + name;
    if (description.empty()) return out + "\n";
    // A name with no room for a blank before the column pushes the description to the next line,
    // under the column. A shorter name, such as "  --phone DIR" (13 characters), is padded to 28.
    if (out.size() + 1 > column)
      out += "\n" + std::string(column, ' ');
    else
      out.resize(column, ' ');
    std::string joined = description;
    // The description's own 80-column breaks are joined first, so reflow alone decides where its
    // lines end.
    std::replace(joined.begin(), joined.end(), '\n', ' ');
    return out + reflow(joined, help_width(), column) + "\n";
  }
};

void finish_command(CLI::App& command, const std::shared_ptr<CLI::FormatterBase>& formatter) {
  // One formatter is shared by every command, and every level gets the footer, so each --help ends
  // with the exit statuses.
  command.formatter(formatter);
  command.footer(std::string(exit_status_help()));
  for (CLI::App* sub : command.get_subcommands({})) {
    // Options of the commands above are taken after an action too
    // (`zefo run --color never`, `zefo config set --phone DIR ...`).
    sub->fallthrough(true);
    finish_command(*sub, formatter);
  }
}

}  // namespace

void finish_help(CLI::App& app) {
  // Must run after every subcommand is added, since the walk only reaches commands that already
  // exist.
  finish_command(app, std::make_shared<WrappedHelp>());
}

CLI::Option* add_phone_option(CLI::App& command, std::optional<std::string>& target,
                              std::string_view description) {
  // The lambda holds `target` by reference, so it must outlive parsing; `target` is left untouched
  // when the option is not given.
  return command
      .add_option_function<std::string>(
          "--phone", [&target](const std::string& folder) { target = folder; },
          std::string(description))
      ->type_name("DIR");
}

void add_image_options(CLI::App& command, std::string& family, std::string& cpu) {
  // family and cpu are bound directly, so the values they hold before parsing stay when the
  // options are not given.
  command.add_option("--family", family, "Firmware family: nsg (default) or el")
      ->type_name("FAMILY");
  command
      .add_option("--cpu", cpu,
                  "Run the host image, or the phone's ARM image on an emulated ARM CPU: host\n"
                  "(default) or arm")
      ->type_name("CPU");
}

}  // namespace zefo::tool
