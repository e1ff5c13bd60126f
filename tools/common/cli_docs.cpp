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
  const CLI::App* app = nullptr;
  std::vector<const CLI::Option*> options, positionals;
  std::vector<const Node*> children;
};

void collect(const CLI::App& app, std::vector<std::string> path, std::vector<Node>& nodes) {
  Node node;
  node.path = path;
  node.app = &app;
  for (const CLI::Option* option : app.get_options()) {
    if (option->get_group().empty()) continue;  // hidden
    (option->get_positional() && !option->nonpositional() ? node.positionals : node.options)
        .push_back(option);
  }
  nodes.push_back(node);
  for (const CLI::App* sub : app.get_subcommands({})) {
    auto below = path;
    below.push_back(sub->get_name());
    collect(*sub, below, nodes);
  }
}

std::vector<Node> tree(const CLI::App& app) {
  std::vector<Node> nodes;
  nodes.reserve(64);
  collect(app, {}, nodes);
  for (Node& node : nodes)
    for (const Node& other : nodes)
      if (other.path.size() == node.path.size() + 1 &&
          std::equal(node.path.begin(), node.path.end(), other.path.begin()))
        node.children.push_back(&other);
  return nodes;
}

std::string joined(const std::vector<std::string>& words, std::string_view between) {
  std::string out;
  for (const auto& word : words) out += (out.empty() ? "" : std::string(between)) + word;
  return out;
}

std::vector<std::string> names_of(const CLI::Option& option) {
  std::vector<std::string> names;
  for (const auto& s : option.get_snames()) names.push_back("-" + s);
  for (const auto& l : option.get_lnames()) names.push_back("--" + l);
  return names;
}

// The words an option's value takes, where they are a fixed set.
std::string value_words(std::string_view option) {
  if (option == "--color" || option == "--colour") return "auto always never";
  if (option == "--family") return "nsg el";
  if (option == "--cpu") return "host arm";
  if (option == "--preview-mode") return "auto symbols sixels kitty iterm";
  if (option == "--type") return "REMIND VOICE MEET HOLI BIRTH CALL";
  return {};
}

enum class ValueKind { none, folder, file, words, other };
ValueKind value_kind(const CLI::Option& option) {
  if (option.get_expected_min() == 0) return ValueKind::none;
  const std::string type = option.get_type_name();
  if (!value_words(names_of(option).back()).empty()) return ValueKind::words;
  if (type == "DIR") return ValueKind::folder;
  if (type.find("FILE") != std::string::npos) return ValueKind::file;
  return ValueKind::other;
}

// ---- roff ----

std::string roff(std::string_view text) {
  std::string out;
  bool line_start = true;
  for (const char c : text) {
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
  std::string out(text);
  for (char& c : out)
    if (c == '\n') c = ' ';
  return roff(out);
}

std::string man_page(const CLI::App& app, std::string_view version) {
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
  options(nodes.front());
  out << ".SH COMMANDS\n";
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
  std::getline(table, line);  // the heading
  std::string status, text;
  auto flush = [&] {
    if (!status.empty()) out << ".TP\n.B " << status << "\n" << roff(text) << "\n";
    status.clear();
    text.clear();
  };
  while (std::getline(table, line)) {
    const auto first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    const auto end = line.find(' ', first);
    if (first == 2) {
      flush();
      status = line.substr(first, end - first);
      text = line.substr(line.find_first_not_of(' ', end));
    } else {
      text += " " + line.substr(first);
    }
  }
  flush();
  out << ".SH ENVIRONMENT\n"
      << ".TP\n.B ZEFO_PHONE\nThe phone folder when \\fB\\-\\-phone\\fR is not given.\n"
      << ".TP\n.B XDG_DATA_HOME\nWhere the default phone lives (\\fIzefo/phone\\fR under it); "
         "\\fI~/.local/share\\fR when unset.\n"
      << ".TP\n.B NO_COLOR\nSet to anything but the empty string: no colour (as "
         "\\fB\\-\\-color=never\\fR), unless \\fB\\-\\-color\\fR says otherwise.\n"
      << ".TP\n.B TERM\n\\fBdumb\\fR: no colour and no escape codes.\n"
      << ".TP\n.B ZEFO_IMAGE_DIR\nThe folder with the applet images, instead of the installed "
         "ones.\n"
      << ".SH FILES\n.TP\n.I ~/.local/share/zefo/phone\nThe default phone folder: drive N: is "
         "its subfolder N/.\n"
      << ".SH SEE ALSO\nThe documents installed with zefo (\\fIshare/doc/zefo/\\fR beside its "
         "\\fIbin/\\fR): \\fIzefo-command.md\\fR, \\fIscenarios.md\\fR.\n";
  return out.str();
}

// ---- completions ----

// "/organizer/add" for a path, "" for zefo itself.
std::string key(const Node& node) {
  std::string out;
  for (const auto& word : node.path) out += "/" + word;
  return out;
}

std::string shell_words(const std::vector<std::string>& words) { return joined(words, " "); }

std::string bash_completion(const CLI::App& app) {
  const auto nodes = tree(app);
  std::ostringstream out;
  out << "# bash completion for zefo. Made by `zefo --generate-doc bash`.\n"
         "_zefo() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  local cmdpath= i w positional=0\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    w=${COMP_WORDS[i]}\n"
         "    case \"$cmdpath/$w\" in\n";
  std::vector<std::string> keys;
  for (const Node& node : nodes)
    if (!node.path.empty()) keys.push_back(key(node));
  out << "      " << joined(keys, "|") << ") cmdpath=$cmdpath/$w; positional=0 ;;\n"
      << "      *)\n"
         "        case $w in\n";
  // Options that take a value consume the next word.
  std::vector<std::string> valued;
  for (const Node& node : nodes)
    for (const CLI::Option* option : node.options)
      if (option->get_expected_min() > 0)
        for (const auto& name : names_of(*option))
          if (std::find(valued.begin(), valued.end(), name) == valued.end()) valued.push_back(name);
  out << "          " << joined(valued, "|") << ") ((i++)) ;;\n"
      << "          -*) ;;\n"
         "          *) ((positional++)) ;;\n"
         "        esac ;;\n"
         "    esac\n"
         "  done\n"
         "  case $prev in\n";
  std::vector<std::string> folders, files;
  for (const Node& node : nodes)
    for (const CLI::Option* option : node.options) {
      const auto kind = value_kind(*option);
      for (const auto& name : names_of(*option)) {
        if (kind == ValueKind::folder) folders.push_back(name);
        if (kind == ValueKind::file) files.push_back(name);
        if (kind == ValueKind::words)
          out << "    " << name << ") COMPREPLY=($(compgen -W '" << value_words(name)
              << "' -- \"$cur\")); return ;;\n";
      }
    }
  auto unique = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
  };
  if (!folders.empty())
    out << "    " << joined(unique(folders), "|") << ") COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n";
  if (!files.empty())
    out << "    " << joined(unique(files), "|") << ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
  out << "  esac\n"
         "  local words=\n"
         "  case $cmdpath in\n";
  for (const Node& node : nodes) {
    std::vector<std::string> words;
    for (const Node* child : node.children) words.push_back(child->path.back());
    for (const CLI::Option* option : node.options)
      for (const auto& name : names_of(*option)) words.push_back(name);
    out << "    \"" << key(node) << "\") words='" << shell_words(words) << "'";
    if (key(node) == "/config/get" || key(node) == "/config/set")
      out << "\n      [[ $cur != -* && $positional == 0 ]] && words='" << shell_words(setting_names())
          << "'";
    if (key(node) == "/help") {
      std::vector<std::string> commands;
      for (const Node* child : nodes.front().children) commands.push_back(child->path.back());
      out << "\n      [[ $cur != -* ]] && words='" << shell_words(commands) << "'";
    }
    if (key(node) == "/organizer/import" || key(node) == "/config/check")
      out << "\n      [[ $cur != -* && $positional == 0 ]] && { COMPREPLY=($(compgen -f -- \"$cur\")); "
             "return; }";
    out << " ;;\n";
  }
  out << "  esac\n"
         "  COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
         "}\n"
         "complete -F _zefo zefo\n";
  return out.str();
}

// A zsh _describe entry: "word:description", colons in the word escaped.
std::string described(const std::string& word, std::string_view description) {
  std::string text(description.substr(0, description.find('\n')));
  std::string out;
  for (const char c : word) out += c == ':' ? std::string("\\:") : std::string(1, c);
  out += ":";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return "'" + out + "'";
}

std::string zsh_completion(const CLI::App& app) {
  const auto nodes = tree(app);
  std::ostringstream out;
  out << "#compdef zefo\n# zsh completion for zefo. Made by `zefo --generate-doc zsh`.\n"
         "_zefo() {\n"
         "  local cmdpath= w i positional=0\n"
         "  local -a entries\n"
         "  for ((i = 2; i < CURRENT; i++)); do\n"
         "    w=${words[i]}\n"
         "    case \"$cmdpath/$w\" in\n";
  std::vector<std::string> keys, valued;
  for (const Node& node : nodes) {
    if (!node.path.empty()) keys.push_back(key(node));
    for (const CLI::Option* option : node.options)
      if (option->get_expected_min() > 0)
        for (const auto& name : names_of(*option))
          if (std::find(valued.begin(), valued.end(), name) == valued.end()) valued.push_back(name);
  }
  out << "      (" << joined(keys, "|") << ") cmdpath=$cmdpath/$w; positional=0 ;;\n"
      << "      (*)\n"
         "        case $w in\n"
         "          (" << joined(valued, "|") << ") ((i++)) ;;\n"
      << "          (-*) ;;\n"
         "          (*) ((positional++)) ;;\n"
         "        esac ;;\n"
         "    esac\n"
         "  done\n"
         "  case ${words[CURRENT-1]} in\n";
  for (const Node& node : nodes)
    for (const CLI::Option* option : node.options)
      for (const auto& name : names_of(*option)) {
        const auto kind = value_kind(*option);
        if (kind == ValueKind::folder) out << "    (" << name << ") _files -/; return ;;\n";
        if (kind == ValueKind::file) out << "    (" << name << ") _files; return ;;\n";
        if (kind == ValueKind::words)
          out << "    (" << name << ") compadd -- " << value_words(name) << "; return ;;\n";
        if (kind == ValueKind::other) out << "    (" << name << ") _message '" << option->get_type_name() << "'; return ;;\n";
      }
  out << "  esac\n"
         "  case $cmdpath in\n";
  for (const Node& node : nodes) {
    out << "    (\"" << key(node) << "\")\n";
    std::vector<std::string> commands, options;
    for (const Node* child : node.children)
      commands.push_back(described(child->path.back(), child->app->get_description()));
    for (const CLI::Option* option : node.options)
      for (const auto& name : names_of(*option))
        options.push_back(described(name, option->get_description()));
    if (key(node) == "/config/get" || key(node) == "/config/set")
      out << "      if [[ $PREFIX != -* && $positional == 0 ]]; then compadd -- "
          << shell_words(setting_names()) << "; return; fi\n";
    if (key(node) == "/organizer/import" || key(node) == "/config/check")
      out << "      if [[ $PREFIX != -* && $positional == 0 ]]; then _files; return; fi\n";
    if (key(node) == "/help") {
      std::vector<std::string> top;
      for (const Node* child : nodes.front().children) top.push_back(child->path.back());
      out << "      if [[ $PREFIX != -* ]]; then compadd -- " << shell_words(top) << "; return; fi\n";
    }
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

}  // namespace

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

std::string generate_doc(const CLI::App& app, std::string_view kind, std::string_view version) {
  if (kind == "man") return man_page(app, version);
  if (kind == "bash") return bash_completion(app);
  if (kind == "zsh") return zsh_completion(app);
  throw UsageError("--generate-doc: \"" + std::string(kind) + "\" is not man, bash or zsh");
}

}  // namespace zefo::tool
