/*
 * Turns the command-line definition tree into a roff man page or a bash, zsh or fish completion
 * script. `tree` flattens the commands depth-first into `Node`s, with the root first and each
 * parent before its children, then links each node to its children. The man page walks those nodes
 * for options and subcommands, reshapes the exit-status help table into roff, and pulls its
 * examples from a Markdown text. The three completion scripts share `CompletionFacts`. Each script
 * replays the words already typed to find the command path, skips the value after an option that
 * takes one, counts positional arguments, and then offers words for that path.
 */
#include "tools/common/cli_docs.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "tools/common/errors.h"
#include "tools/common/usage.h"
#include "tools/settings/settings_block.h"
#include "tools/settings/settings_file.h"

namespace zefo::tool {

namespace {

// One command of the tree as the documents need it.
struct Node {
  std::vector<std::string> path;  // {"organizer", "add"}; {} for zefo itself
  // Borrowed from the tree being documented, which must outlive every node built from it.
  const CLI::App* app = nullptr;
  // `collect` sorts each visible option into one of the two lists; the man page lists positionals
  // first.
  std::vector<const CLI::Option*> options, positionals;
  // Points at other elements of the vector `tree` returns. These pointers stay valid only while
  // that vector is not copied or grown after linking.
  std::vector<const Node*> children;
};

// Pushes the node before recursing, so the result is in pre-order: `nodes.front()` is the root,
// and every parent comes before its subcommands. An option that is positional but also has a
// dashed name counts as an option, not a positional.
void collect(const CLI::App& app, std::vector<std::string> path, std::vector<Node>& nodes) {
  Node node;
  node.path = path;
  node.app = &app;
  for (const CLI::Option* option : app.get_options()) {
    if (option->get_group().empty()) continue;  // hidden
    (option->get_positional() && !option->nonpositional() ? node.positionals : node.options)
        .push_back(option);
  }
  // This push must come before the recursive calls. `man_page` relies on the root being first.
  nodes.push_back(node);
  for (const CLI::App* sub : app.get_subcommands({})) {
    // Each level takes its own copy of the path, so siblings never share the words added below
    // them.
    auto below = path;
    below.push_back(sub->get_name());
    collect(*sub, below, nodes);
  }
}

std::vector<Node> tree(const CLI::App& app) {
  std::vector<Node> nodes;
  // Only a size hint: children are linked after `collect` has finished, so growth during `collect`
  // moves no pointer that is kept.
  nodes.reserve(64);
  collect(app, {}, nodes);
  // Quadratic pairing: a node is a child when its path is exactly one word longer and starts with
  // the parent's path. For example, {"organizer","add"} becomes a child of {"organizer"}, but
  // {"organizer","add","x"} does not. Children keep tree order.
  for (Node& node : nodes)
    for (const Node& other : nodes)
      if (other.path.size() == node.path.size() + 1 &&
          std::equal(node.path.begin(), node.path.end(), other.path.begin()))
        node.children.push_back(&other);
  return nodes;
}

// The separator goes only between words, and an empty list gives "". The check is on the output so
// far, so an empty first word is followed by no separator.
std::string joined(const std::vector<std::string>& words, std::string_view between) {
  std::string out;
  for (const auto& word : words) out += (out.empty() ? "" : std::string(between)) + word;
  return out;
}

// Short names come first, each with one dash, then long names with two. So `back()` is the last
// long name whenever the option has one.
std::vector<std::string> names_of(const CLI::Option& option) {
  std::vector<std::string> names;
  for (const auto& s : option.get_snames()) names.push_back("-" + s);
  for (const auto& l : option.get_lnames()) names.push_back("--" + l);
  return names;
}

// The words an option's value takes, where they are a fixed set.
std::string value_words(std::string_view option) {
  // Keyed by name alone, so an option with one of these names gets the same words under every
  // command.
  if (option == "--color" || option == "--colour") return "auto always never";
  if (option == "--family") return "nsg el";
  if (option == "--cpu") return "host arm";
  if (option == "--preview-mode") return "auto symbols sixels kitty iterm";
  if (option == "--type") return "REMIND VOICE MEET HOLI BIRTH CALL";
  return {};
}

// How the completions complete the word after an option: nothing, folders, files, fixed words, or
// only a hint.
enum class ValueKind { none, folder, file, words, other };
ValueKind value_kind(const CLI::Option& option) {
  // An option that expects no value is a flag, so nothing follows it.
  if (option.get_expected_min() == 0) return ValueKind::none;
  const std::string type = option.get_type_name();
  // Fixed words are checked before the type name, so `--preview-mode` (type MODE) completes its
  // five modes. Words would win even over a FILE type.
  if (!value_words(names_of(option).back()).empty()) return ValueKind::words;
  if (type == "DIR") return ValueKind::folder;
  // A substring match, so a type name such as "FILE|-" also completes file names.
  if (type.find("FILE") != std::string::npos) return ValueKind::file;
  return ValueKind::other;
}

// ---- roff ----

std::string roff(std::string_view text) {
  // Escapes text for roff so that it prints as written. Each part covers one case: a leading "."
  // or "'" could start a request and gets "\&" in front; a backslash becomes "\e"; a hyphen
  // becomes "\-"; and each comma gains a "\:" break point.
  std::string out;
  bool line_start = true;
  for (const char c : text) {
    // `line_start` is true for the text's first character and after each newline. For example,
    // ".PP" in a description comes out as "\&.PP", not as a paragraph request.
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else if (c == ',')
      out += ",\\:";  // a place to break a long word such as a JSON example
    else
      out += c;
    line_start = c == '\n';
  }
  return out;
}

// A description's hard line breaks are for --help's 80 columns: joined.
std::string paragraph(std::string_view text) {
  // After joining, only the very first character can sit at a line start, so at most one "\&" is
  // added.
  std::string out(text);
  for (char& c : out)
    if (c == '\n') c = ' ';
  return roff(out);
}

// The examples of a Markdown text for the man page: every ```sh fence with
// `zefo` commands, after the paragraph that introduces it, as roff.
std::string man_examples(std::string_view markdown) {
  // Reads line by line with a small state machine: `in_fence` says whether the reader is inside a
  // fence, and `runnable` says whether that fence opened as exactly "```sh". A fence of another
  // language, or one still open at the end, adds nothing.
  std::istringstream lines{std::string(markdown)};
  std::string line, paragraph, out;
  bool in_fence = false, runnable = false;
  std::vector<std::string> commands;
  while (std::getline(lines, line)) {
    // Any line starting with ``` toggles the fence state, whatever follows the backticks on a
    // closing line.
    if (line.rfind("```", 0) == 0) {
      if (!in_fence) {
        in_fence = true;
        runnable = line == "```sh";
        commands.clear();
        continue;
      }
      in_fence = false;
      // Only a fence that yielded commands is written: its introducing paragraph (backticks
      // stripped) as a roff paragraph, then the commands unfilled and indented by 4.
      if (!commands.empty()) {
        std::string text = paragraph;
        text.erase(std::remove(text.begin(), text.end(), '`'), text.end());
        if (!text.empty()) out += ".PP\n" + roff(text) + "\n";
        out += ".PP\n.RS 4\n.nf\n";
        for (const std::string& command : commands) out += roff(command) + "\n";
        out += ".fi\n.RE\n";
      }
      // Cleared after every fence, so a paragraph introduces only the fence right after it.
      paragraph.clear();
      continue;
    }
    if (in_fence) {
      // The installed command's lines, and the lines that continue them.
      const bool continued = !commands.empty() && commands.back().ends_with("\\");
      // A continuation line is taken only when the line before it was itself kept, so a backslash
      // on a skipped line brings in nothing.
      if (runnable && (line.rfind("zefo ", 0) == 0 || continued)) commands.push_back(line);
      continue;
    }
    // Blank lines and Markdown headings end a paragraph. Only the text block directly before a
    // fence survives as its introduction.
    if (line.empty() || line.rfind("#", 0) == 0)
      paragraph.clear();
    else
      paragraph += (paragraph.empty() ? "" : " ") + line;
  }
  return out;
}

// Writes the sections in a fixed order: name, synopsis, description, global options, one
// subsection per command, exit status, examples if there are any, environment, files, and see
// also. The date field of `.TH` is left empty.
std::string man_page(const CLI::App& app, std::string_view version, std::string_view examples) {
  const auto nodes = tree(app);
  std::ostringstream out;
  out << ".\\\" Made by `zefo --generate-doc man` from the command line's definitions.\n"
      << ".TH ZEFO 1 \"\" \"zefo " << roff(version) << "\" \"User Commands\"\n"
      << ".ad l\n"
      << ".SH NAME\nzefo \\- the Zefo applet on a host model of the phone\n"
      << ".SH SYNOPSIS\n.B zefo\n[\\fIOPTIONS\\fR] \\fICOMMAND\\fR [\\fIARGS\\fR]\n"
      << ".SH DESCRIPTION\n" << paragraph(app.get_description()) << "\n"
      << ".PP\nWithout \\fB\\-\\-phone\\fR, commands work on \\fBZEFO_PHONE\\fR, else on the default "
         "phone \\fI$XDG_DATA_HOME/zefo/phone\\fR (\\fI~/.local/share/zefo/phone\\fR), made and "
         "announced once by the first command that writes.\n";
  // A value placeholder is printed in italics only after options that expect at least one value.
  // Flags show just their bold names, for example "\fB\-\-lines\fR".
  auto options = [&](const Node& node) {
    for (const CLI::Option* option : node.positionals)
      out << ".TP\n.I " << roff(option->get_name()) << "\n" << paragraph(option->get_description()) << "\n";
    for (const CLI::Option* option : node.options) {
      std::vector<std::string> names;
      for (const auto& name : names_of(*option)) names.push_back("\\fB" + roff(name) + "\\fR");
      out << ".TP\n" << joined(names, ", ");
      if (option->get_expected_min() > 0) out << " \\fI" << roff(option->get_type_name()) << "\\fR";
      out << "\n" << paragraph(option->get_description()) << "\n";
    }
  };
  out << ".SH OPTIONS\n";
  // The root's options are the global ones; pre-order puts the root first.
  options(nodes.front());
  out << ".SH COMMANDS\n";
  // Every other node is written in tree order, so each command's subsection comes before those of
  // its subcommands.
  for (const Node& node : nodes) {
    if (node.path.empty()) continue;
    out << ".SS zefo " << roff(joined(node.path, " ")) << "\n" << paragraph(node.app->get_description())
        << "\n";
    if (!node.children.empty()) {
      std::vector<std::string> actions;
      for (const Node* child : node.children) actions.push_back(child->path.back());
      out << ".PP\nActions: " << roff(joined(actions, ", ")) << ".\n";
    }
    options(node);
  }
  out << ".SH EXIT STATUS\n";
  std::istringstream table{std::string(exit_status_help())};
  std::string line;
  // The first line of the table is skipped unread.
  std::getline(table, line);  // the heading
  std::string status, text;
  auto flush = [&] {
    if (!status.empty()) out << ".TP\n.B " << status << "\n" << roff(text) << "\n";
    status.clear();
    text.clear();
  };
  // An entry starts on a line indented exactly two spaces: its first word is the status, and the
  // rest after the spaces is the text. Deeper lines add to the text, and blank lines are skipped.
  // For example, "  2  bad usage" followed by "     more" gives status "2" with text "bad usage
  // more".
  while (std::getline(table, line)) {
    const auto first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    const auto end = line.find(' ', first);
    if (first == 2) {
      // Writes the previous entry before this one starts; the extra `flush` after the loop writes
      // the last one.
      flush();
      status = line.substr(first, end - first);
      text = line.substr(line.find_first_not_of(' ', end));
    } else {
      text += " " + line.substr(first);
    }
  }
  flush();
  // An EXAMPLES section appears only when the Markdown holds at least one sh fence with a `zefo`
  // command.
  const std::string example_text = man_examples(examples);
  if (!example_text.empty()) out << ".SH EXAMPLES\n" << example_text;
  out << ".SH ENVIRONMENT\n"
      << ".TP\n.B ZEFO_PHONE\nThe phone folder when \\fB\\-\\-phone\\fR is not given.\n"
      << ".TP\n.B XDG_DATA_HOME\nWhere the default phone lives (\\fIzefo/phone\\fR under it); "
         "\\fI~/.local/share\\fR when unset or not an absolute path.\n"
      << ".TP\n.B XDG_STATE_HOME\nWhere the interactive script (\\fBrun \\-\\-script \\-\\fR) keeps "
         "its history (\\fIzefo/script_history\\fR under it); \\fI~/.local/state\\fR when unset "
         "or not an absolute path.\n"
      << ".TP\n.B HOME\nThe base of the two folders above when their variables are unset.\n"
      << ".TP\n.B TZ\nThe time zone of this computer's clock (the default \\fB\\-\\-now\\fR) and of "
         "calendars imported without zones of their own; the system's zone when unset.\n"
      << ".TP\n.B NO_COLOR\nSet to anything but the empty string: no colour (as "
         "\\fB\\-\\-color=never\\fR), unless \\fB\\-\\-color\\fR says otherwise.\n"
      << ".TP\n.B TERM\n\\fBdumb\\fR: no colour and no escape codes. With \\fBCOLORTERM\\fR, "
         "\\fBTERM_PROGRAM\\fR and the like, which images \\fB\\-\\-preview\\fR may draw.\n"
      << ".TP\n.B TMUX\nSet inside tmux: \\fB\\-\\-preview\\-mode\\fR warns that images need "
         "passthrough there.\n"
      << ".TP\n.B ZEFO_IMAGE_DIR\nThe folder with the applet images, instead of the installed "
         "ones.\n"
      << ".TP\n.B PATH\nWhether the \\(lqagain with\\(rq line can say \\fBzefo\\fR or needs the "
         "binary's full path; \\fBlive \\-\\-open\\fR finds \\fBxdg\\-open\\fR on it.\n"
      << ".SH FILES\n.TP\n.I ~/.local/share/zefo/phone\nThe default phone folder: drive N: is "
         "its subfolder N/.\n"
      << ".SH SEE ALSO\nThe documents installed with zefo (\\fIshare/doc/zefo/\\fR beside its "
         "\\fIbin/\\fR): \\fIzefo-command.md\\fR, \\fIscenarios.md\\fR.\n";
  return out.str();
}

// ---- completions ----

// "/organizer/add" for a path, "" for zefo itself.
std::string key(const Node& node) {
  // The key is also the word a generated script builds while it walks the typed command path, so
  // the two must agree.
  std::string out;
  for (const auto& word : node.path) out += "/" + word;
  return out;
}

// Words are joined as they stand. The scripts put them inside single quotes and split them again
// on spaces.
std::string shell_words(const std::vector<std::string>& words) { return joined(words, " "); }

// What the three completions share: the paths of the command tree, the
// options that take the next word, and the words `help` takes at a path.
struct CompletionFacts {
  std::vector<std::string> keys;    // "/organizer", "/organizer/add", ...
  std::vector<std::string> valued;  // options that take a value
  std::string help_key;             // "/help"
};

// The root is left out of `keys` because its path is empty. Value-taking option names are gathered
// across all commands, each name once, so the scripts skip the word after them wherever they
// appear.
CompletionFacts completion_facts(const std::vector<Node>& nodes) {
  CompletionFacts facts;
  for (const Node& node : nodes) {
    if (!node.path.empty()) facts.keys.push_back(key(node));
    for (const CLI::Option* option : node.options)
      if (option->get_expected_min() > 0)
        for (const auto& name : names_of(*option))
          if (std::find(facts.valued.begin(), facts.valued.end(), name) == facts.valued.end())
            facts.valued.push_back(name);
  }
  facts.help_key = "/help";
  return facts;
}

// The commands `help` takes below a node: every child (help and version too).
std::vector<std::string> help_words(const Node& node) {
  std::vector<std::string> words;
  for (const Node* child : node.children) words.push_back(child->path.back());
  return words;
}

// Where a node's first argument is a file, or a setting name.
bool takes_file_argument(const Node& node) {
  // Matched by fixed keys; any other command gets no file completion for its first argument.
  return key(node) == "/organizer/import" || key(node) == "/config/check";
}
bool takes_setting_argument(const Node& node) {
  return key(node) == "/config/get" || key(node) == "/config/set";
}

// The generated `_zefo` replays COMP_WORDS before the cursor. A word that extends the path to a
// known key moves `cmdpath` and resets `positional`; a value-taking option skips its value with
// `i++`; other dashed words are ignored; and anything else counts as a positional. After /help,
// the words build `helppath` instead. Replies are then chosen from the previous word, the help
// path, or the command path, in that order.
std::string bash_completion(const CLI::App& app) {
  const auto nodes = tree(app);
  const auto facts = completion_facts(nodes);
  std::ostringstream out;
  // `_zefo_any_case` compares lowercased words, so typing "rem" after `--type` offers REMIND.
  // `_zefo_files` strips a leading quote and backslashes from the typed word before `compgen`, and
  // `compopt -o filenames` lets readline quote the names it returns.
  out << "# bash completion for zefo. Made by `zefo --generate-doc bash`.\n"
         "# The words of $1 that start with the word being completed, in any case.\n"
         "_zefo_any_case() {\n"
         "  local w\n"
         "  for w in $1; do [[ ${w,,} == \"${cur,,}\"* ]] && COMPREPLY+=(\"$w\"); done\n"
         "}\n"
         "# File (-f) or folder (-d) names, one reply each, quoted by readline.\n"
         "_zefo_files() {\n"
         "  local typed=$cur\n"
         "  typed=${typed#[\\\"\\']}\n"
         "  typed=${typed//\\\\/}\n"
         "  compopt -o filenames 2> /dev/null\n"
         "  mapfile -t COMPREPLY < <(compgen \"$1\" -- \"$typed\")\n"
         "}\n"
         "_zefo() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  local cmdpath= helppath= i w positional=0\n"
         "  COMPREPLY=()\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    w=${COMP_WORDS[i]}\n"
         "    if [[ $cmdpath == " << facts.help_key << " ]]; then\n"
         "      # help's words are a command path of their own.\n"
         "      case \"$helppath/$w\" in\n"
         "        " << joined(facts.keys, "|") << ") helppath=$helppath/$w ;;\n"
         "      esac\n"
         "      continue\n"
         "    fi\n"
         "    case \"$cmdpath/$w\" in\n"
         "      " << joined(facts.keys, "|") << ") cmdpath=$cmdpath/$w; positional=0 ;;\n"
         "      *)\n"
         "        case $w in\n"
         "          " << joined(facts.valued, "|") << ") ((i++)) ;;\n"
         "          -*) ;;\n"
         "          *) ((positional++)) ;;\n"
         "        esac ;;\n"
         "    esac\n"
         "  done\n"
         "  case $prev in\n";
  // Fixed-word options get one case arm per name, even when the name is repeated under other
  // commands; bash runs only the first matching arm. Folder and file options are gathered into one
  // arm each.
  std::vector<std::string> folders, files;
  for (const Node& node : nodes)
    for (const CLI::Option* option : node.options) {
      const auto kind = value_kind(*option);
      for (const auto& name : names_of(*option)) {
        if (kind == ValueKind::folder) folders.push_back(name);
        if (kind == ValueKind::file) files.push_back(name);
        if (kind == ValueKind::words)
          out << "    " << name << ") _zefo_any_case '" << value_words(name) << "'; return ;;\n";
      }
    }
  // Sorted and deduplicated, because one option name can be defined under many commands.
  auto unique = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
  };
  // The folder arm is written before the file arm, so a name that is a folder under one command
  // and a file under another completes folders.
  if (!folders.empty()) out << "    " << joined(unique(folders), "|") << ") _zefo_files -d; return ;;\n";
  if (!files.empty()) out << "    " << joined(unique(files), "|") << ") _zefo_files -f; return ;;\n";
  out << "  esac\n"
         "  local words=\n"
         "  if [[ $cmdpath == " << facts.help_key << " && $cur != -* ]]; then\n"
         "    case $helppath in\n";
  // One arm per node with children except /help. The root's key is "", so plain `zefo help` offers
  // the top-level commands.
  for (const Node& node : nodes)
    if (key(node) != facts.help_key && !node.children.empty())
      out << "      \"" << key(node) << "\") words='" << shell_words(help_words(node)) << "' ;;\n";
  out << "    esac\n"
         "    mapfile -t COMPREPLY < <(compgen -W \"$words\" -- \"$cur\")\n"
         "    return\n"
         "  fi\n"
         "  case $cmdpath in\n";
  // Every node, the root included, offers its subcommands and option names. For the setting and
  // file commands, a word not starting with "-" and typed before any positional gets setting names
  // or file names instead.
  for (const Node& node : nodes) {
    std::vector<std::string> words;
    for (const Node* child : node.children) words.push_back(child->path.back());
    for (const CLI::Option* option : node.options)
      for (const auto& name : names_of(*option)) words.push_back(name);
    out << "    \"" << key(node) << "\") words='" << shell_words(words) << "'";
    if (takes_setting_argument(node))
      out << "\n      [[ $cur != -* && $positional == 0 ]] && words='" << shell_words(setting_names())
          << "'";
    if (takes_file_argument(node))
      out << "\n      [[ $cur != -* && $positional == 0 ]] && { _zefo_files -f; return; }";
    out << " ;;\n";
  }
  out << "  esac\n"
         "  mapfile -t COMPREPLY < <(compgen -W \"$words\" -- \"$cur\")\n"
         "}\n"
         "complete -F _zefo zefo\n";
  return out.str();
}

// A description on one line: --help's line breaks joined.
std::string one_line(std::string_view description) {
  std::string text(description);
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text;
}

// A zsh _describe entry in single quotes: "word:description". _describe
// takes a backslash as quoting the next character in both halves (so that
// "\:" is a colon in the word): backslashes and colons of the word, and
// backslashes of the description, are doubled or escaped.
std::string described(const std::string& word, std::string_view description) {
  std::string out;
  // A colon or backslash in the word is escaped, so "a:b" becomes 'a\:b:…'. A quote in the
  // description closes, escapes and reopens the single-quoted string as '\''.
  for (const char c : word) out += c == ':' || c == '\\' ? std::string("\\") + c : std::string(1, c);
  out += ":";
  for (const char c : one_line(description))
    out += c == '\'' ? std::string("'\\''") : c == '\\' ? std::string("\\\\") : std::string(1, c);
  return "'" + out + "'";
}

// Same walk as bash, but zsh's `words` holds the command at index 1, so the loop starts at 2.
// Patterns are parenthesised, and the cursor word is read from PREFIX.
std::string zsh_completion(const CLI::App& app) {
  const auto nodes = tree(app);
  const auto facts = completion_facts(nodes);
  std::ostringstream out;
  out << "#compdef zefo\n# zsh completion for zefo. Made by `zefo --generate-doc zsh`.\n"
         "_zefo() {\n"
         "  local cmdpath= helppath= w i positional=0\n"
         "  local -a entries\n"
         "  for ((i = 2; i < CURRENT; i++)); do\n"
         "    w=${words[i]}\n"
         "    if [[ $cmdpath == " << facts.help_key << " ]]; then\n"
         "      case \"$helppath/$w\" in\n"
         "        (" << joined(facts.keys, "|") << ") helppath=$helppath/$w ;;\n"
         "      esac\n"
         "      continue\n"
         "    fi\n"
         "    case \"$cmdpath/$w\" in\n"
         "      (" << joined(facts.keys, "|") << ") cmdpath=$cmdpath/$w; positional=0 ;;\n"
      << "      (*)\n"
         "        case $w in\n"
         "          (" << joined(facts.valued, "|") << ") ((i++)) ;;\n"
      << "          (-*) ;;\n"
         "          (*) ((positional++)) ;;\n"
         "        esac ;;\n"
         "    esac\n"
         "  done\n"
         "  case ${words[CURRENT-1]} in\n";
  // The previous word picks the reply: folders, files, fixed words matched in any case through the
  // matcher, or, for other values, a message showing the type name (such as DURATION) instead of
  // candidates.
  for (const Node& node : nodes)
    for (const CLI::Option* option : node.options)
      for (const auto& name : names_of(*option)) {
        const auto kind = value_kind(*option);
        if (kind == ValueKind::folder) out << "    (" << name << ") _files -/; return ;;\n";
        if (kind == ValueKind::file) out << "    (" << name << ") _files; return ;;\n";
        if (kind == ValueKind::words)
          out << "    (" << name << ") compadd -M 'm:{a-zA-Z}={A-Za-z}' -- " << value_words(name)
              << "; return ;;\n";
        if (kind == ValueKind::other) out << "    (" << name << ") _message '" << option->get_type_name() << "'; return ;;\n";
      }
  out << "  esac\n"
         "  if [[ $cmdpath == " << facts.help_key << " && $PREFIX != -* ]]; then\n"
         "    case $helppath in\n";
  for (const Node& node : nodes)
    if (key(node) != facts.help_key && !node.children.empty())
      out << "      (\"" << key(node) << "\") compadd -- " << shell_words(help_words(node)) << " ;;\n";
  out << "    esac\n"
         "    return\n"
         "  fi\n"
         "  case $cmdpath in\n";
  // Subcommands are offered only when the typed word does not start with "-". Options are always
  // offered, and each entry carries its one-line description through `_describe`.
  for (const Node& node : nodes) {
    out << "    (\"" << key(node) << "\")\n";
    std::vector<std::string> commands, options;
    for (const Node* child : node.children)
      commands.push_back(described(child->path.back(), child->app->get_description()));
    for (const CLI::Option* option : node.options)
      for (const auto& name : names_of(*option))
        options.push_back(described(name, option->get_description()));
    if (takes_setting_argument(node))
      out << "      if [[ $PREFIX != -* && $positional == 0 ]]; then compadd -- "
          << shell_words(setting_names()) << "; return; fi\n";
    if (takes_file_argument(node))
      out << "      if [[ $PREFIX != -* && $positional == 0 ]]; then _files; return; fi\n";
    if (!commands.empty())
      out << "      entries=(" << joined(commands, " ") << ")\n"
          << "      [[ $PREFIX != -* ]] && _describe -t commands 'zefo command' entries\n";
    if (!options.empty())
      out << "      entries=(" << joined(options, " ") << ")\n"
          << "      _describe -t options 'option' entries\n";
    out << "      ;;\n";
  }
  out << "  esac\n"
         "}\n"
         "_zefo \"$@\"\n";
  return out.str();
}

// A fish string in single quotes: only the quote and the backslash escaped.
std::string fish_quoted(std::string_view text) {
  // Only a quote and a backslash need escaping inside fish single quotes; for example, "it's"
  // becomes 'it\'s'.
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string fish_completion(const CLI::App& app) {
  const auto nodes = tree(app);
  const auto facts = completion_facts(nodes);
  std::ostringstream out;
  // `__zefo_path` replays the typed tokens like the bash walk and prints the path. After help, it
  // prints "/help:" followed by help's own path, so `__zefo_at` can tell `zefo help organizer`
  // ("/help:/organizer") from `zefo organizer`. `complete -c zefo -f` turns off file completion
  // except where an arm adds -F.
  out << "# fish completion for zefo. Made by `zefo --generate-doc fish`.\n"
         "# The command path typed so far (\"/organizer/add\", \"\" for zefo itself);\n"
         "# after help, help's own words as \"/help:/organizer\". Counts the arguments\n"
         "# after the path in __zefo_positional.\n"
         "function __zefo_path\n"
         "    set -l tokens (commandline -opc)\n"
         "    set -e tokens[1]\n"
         "    set -l path ''\n"
         "    set -l help ''\n"
         "    set -l skip 0\n"
         "    set -g __zefo_positional 0\n"
         "    for w in $tokens\n"
         "        if test $skip = 1\n"
         "            set skip 0\n"
         "            continue\n"
         "        end\n"
         "        if test \"$path\" = " << facts.help_key << "\n"
         "            contains -- \"$help/$w\" " << shell_words(facts.keys) << "; and set help \"$help/$w\"\n"
         "            continue\n"
         "        end\n"
         "        switch $w\n"
         "            case " << shell_words(facts.valued) << "\n"
         "                set skip 1\n"
         "            case '-*'\n"
         "            case '*'\n"
         "                if contains -- \"$path/$w\" " << shell_words(facts.keys) << "\n"
         "                    set path \"$path/$w\"\n"
         "                    set -g __zefo_positional 0\n"
         "                else\n"
         "                    set -g __zefo_positional (math $__zefo_positional + 1)\n"
         "                end\n"
         "        end\n"
         "    end\n"
         "    if test \"$path\" = " << facts.help_key << "\n"
         "        echo \"$path:$help\"\n"
         "    else\n"
         "        echo $path\n"
         "    end\n"
         "end\n"
         "function __zefo_at\n"
         "    test (__zefo_path) = \"$argv[1]\"\n"
         "end\n"
         "# No argument typed yet after the command path (options and their values aside).\n"
         "function __zefo_no_argument_yet\n"
         "    __zefo_path > /dev/null\n"
         "    test $__zefo_positional = 0\n"
         "end\n"
         "complete -c zefo -f\n";
  for (const Node& node : nodes) {
    const std::string at = "__zefo_at " + fish_quoted(key(node));
    // Under /help, each node with children offers its subcommands once the help path reaches that
    // node.
    if (key(node) == facts.help_key) {
      for (const Node& other : nodes)
        if (key(other) != facts.help_key && !other.children.empty())
          for (const std::string& word : help_words(other))
            out << "complete -c zefo -n " << fish_quoted("__zefo_at " + facts.help_key + ":" + key(other))
                << " -a " << fish_quoted(word) << "\n";
    }
    for (const Node* child : node.children)
      out << "complete -c zefo -n " << fish_quoted(at) << " -a " << fish_quoted(child->path.back())
          << " -d " << fish_quoted(one_line(child->app->get_description())) << "\n";
    for (const CLI::Option* option : node.options) {
      out << "complete -c zefo -n " << fish_quoted(at);
      for (const auto& s : option->get_snames()) out << " -s " << s;
      for (const auto& l : option->get_lnames()) out << " -l " << l;
      // `-x` takes a value and offers no files; `-r -F` takes a value and offers files. The fixed
      // words come from the option's last name, the same one `value_kind` checked.
      switch (value_kind(*option)) {
        case ValueKind::none: break;
        case ValueKind::folder: out << " -x -a '(__fish_complete_directories)'"; break;
        case ValueKind::file: out << " -r -F"; break;
        case ValueKind::words:
          out << " -x -a " << fish_quoted(value_words(names_of(*option).back()));
          break;
        case ValueKind::other: out << " -x"; break;
      }
      out << " -d " << fish_quoted(one_line(option->get_description())) << "\n";
    }
    // Combined with `__zefo_no_argument_yet`, setting names are offered only for the first
    // argument after the path.
    if (takes_setting_argument(node))
      out << "complete -c zefo -n " << fish_quoted(at + "; and __zefo_no_argument_yet") << " -a "
          << fish_quoted(shell_words(setting_names())) << "\n";
    if (takes_file_argument(node))
      out << "complete -c zefo -n " << fish_quoted(at + "; and __zefo_no_argument_yet") << " -F\n";
  }
  return out.str();
}

}  // namespace

// Names come from parsing the built-in default settings block, skipping level items and items
// whose name comes out empty. A name with a comma also yields each half, written before the pair.
// For example, "x,y" gives "x", "y", "x,y".
std::vector<std::string> setting_names() {
  const auto bytes = settings::default_block();
  const auto block = settings::parse(bytes);
  std::vector<std::string> names;
  for (const auto& item : block.items) {
    if (item.type == settings::item_level) continue;
    const std::string name = settings::setting_name(item.text);
    if (name.empty()) continue;
    // A position answers to its two halves as well as to the pair.
    const auto comma = name.find(',');
    if (comma != std::string::npos) {
      names.push_back(name.substr(0, comma));
      names.push_back(name.substr(comma + 1));
    }
    names.push_back(name);
  }
  return names;
}

// Any kind other than the four listed throws a usage error that names the choices.
std::string generate_doc(const CLI::App& app, std::string_view kind, std::string_view version,
                         std::string_view examples) {
  if (kind == "man") return man_page(app, version, examples);
  if (kind == "bash") return bash_completion(app);
  if (kind == "zsh") return zsh_completion(app);
  if (kind == "fish") return fish_completion(app);
  throw UsageError("--generate-doc: \"" + std::string(kind) + "\" is not man, bash, zsh or fish");
}

}  // namespace zefo::tool
