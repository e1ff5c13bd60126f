#include "tools/common/usage.h"

#include <cctype>
#include <charconv>
#include <iostream>
#include <memory>
#include <vector>

#include "tools/common/colour.h"
#include "tools/common/errors.h"
#include "tools/common/text.h"

namespace zefo::tool {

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

const CLI::App& deepest(const CLI::App& app) {
  const CLI::App* at = &app;
  while (!at->get_subcommands().empty()) at = at->get_subcommands().front();
  return *at;
}

std::string lowered_first(std::string text) {
  if (!text.empty() && std::isupper(static_cast<unsigned char>(text[0])) != 0 &&
      (text.size() < 2 || std::islower(static_cast<unsigned char>(text[1])) != 0))
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string replace_prefix(const std::string& text, std::string_view prefix,
                           std::string_view with) {
  if (text.rfind(prefix, 0) != 0) return text;
  return std::string(with) + text.substr(prefix.size());
}

}  // namespace

namespace {

std::string command_names(const CLI::App& at) {
  std::string names;
  for (const CLI::App* sub : at.get_subcommands({}))
    names += (names.empty() ? "" : ", ") + sub->get_name();
  return names;
}

const CLI::App* find_command(const CLI::App& at, std::string_view word) {
  for (const CLI::App* sub : at.get_subcommands({}))
    if (sub->check_name(std::string(word))) return sub;
  return nullptr;
}

// The path of a command below the top: "organizer import".
std::string path_of(const std::vector<const CLI::App*>& chain) {
  std::string path;
  for (std::size_t i = 1; i < chain.size(); ++i) path += (path.empty() ? "" : " ") + chain[i]->get_name();
  return path;
}

}  // namespace

std::string describe_parse_error(const CLI::App& app, const CLI::ParseError& error) {
  const CLI::App& at = deepest(app);
  std::string message = error.what();
  std::string path = command_path(app);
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
    std::size_t owner = chain.size();
    while (owner > 0 && chain[owner - 1]->get_option_no_throw(option) == nullptr) --owner;
    if (owner > 0) {
      path.clear();
      for (std::size_t i = 1; i < owner; ++i)
        path += (path.empty() ? "" : " ") + chain[i]->get_name();
    }
  }
  return path.empty() ? message : path + ": " + message;
}

std::string_view exit_status_help() {
  return "Exit status:\n"
         "  0    done\n"
         "  1    the work failed: a file (missing, unreadable, corrupt), a value in a file, a\n"
         "       fault of the applet\n"
         "  2    the command line is wrong, any option value included\n"
         "  130  interrupted (Ctrl-C); 141 when its output was a pipe that closed";
}

void add_top_level_options(CLI::App& app, const std::string& version) {
  app.require_subcommand(1);
  app.fallthrough(false);
  app.set_version_flag("-V,--version", version, "Print the version and exit");
  app.add_option_function<std::string>(
         "--color,--colour",
         [](const std::string& word) { set_colour_choice(*parse_colour_choice(word)); },
         "Colour in previews and messages: auto (on a terminal, unless NO_COLOR is set or\n"
         "TERM=dumb), always, never")
      ->type_name("WHEN")
      ->check(CLI::Validator(
          [](std::string& word) -> std::string {
            return parse_colour_choice(word)
                       ? std::string()
                       : "\"" + printable(word) + "\" is not auto, always or never";
          },
          ""));
}


void add_help_and_version_words(CLI::App& app, const std::string& version) {
  auto words = std::make_shared<std::vector<std::string>>();
  CLI::App* help = app.add_subcommand("help", "Show the help of zefo or of a command: zefo help organizer import");
  help->add_option("COMMAND", *words, "The command, and its action")->type_name("WORD");
  help->callback([&app, words] {
    std::vector<const CLI::App*> chain{&app};
    for (const std::string& word : *words) {
      const CLI::App* sub = find_command(*chain.back(), word);
      if (sub == nullptr || sub->get_name() == "help" || sub->get_name() == "version") {
        const std::string where = path_of(chain);
        throw UsageError("help: " + (where.empty() ? "" : where + " has no action ") +
                         (where.empty() ? "no command " : "") + "\"" + printable(word) + "\" (" +
                         command_names(*chain.back()) + ")");
      }
      chain.push_back(sub);
    }
    // As `--help` prints it: the usage line names the whole command.
    std::string prev;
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
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") return;
    if (word.size() > 1 && word[0] == '-') {
      const std::string name = word.substr(0, word.find('='));
      const CLI::Option* option = find_option(name);
      if (option == nullptr) return;  // the parser names it
      if (word.find('=') == std::string::npos && option->get_expected_min() > 0) ++i;
      continue;
    }
    const CLI::App& at = *chain.back();
    if (at.get_subcommands({}).empty()) return;  // arguments of an action
    if (const CLI::App* sub = find_command(at, word)) {
      if (sub->get_name() == "help") return;  // its words are commands
      chain.push_back(sub);
      continue;
    }
    const std::string where = path_of(chain);
    throw UsageError(where.empty() ? "unknown command \"" + printable(word) + "\" (commands: " +
                                         command_names(at) + ")"
                                   : where + ": unknown action \"" + printable(word) + "\" (" +
                                         command_names(at) + ")",
                     where);
  }
}

void finish_help(CLI::App& app) {
  app.footer(std::string(exit_status_help()));
  for (CLI::App* sub : app.get_subcommands({})) finish_help(*sub);
}

CLI::Option* add_phone_option(CLI::App& command, std::optional<std::string>& target,
                              std::string_view description) {
  return command
      .add_option_function<std::string>(
          "--phone", [&target](const std::string& folder) { target = folder; },
          std::string(description))
      ->type_name("DIR");
}

void add_image_options(CLI::App& command, std::string& family, std::string& cpu) {
  command.add_option("--family", family, "Firmware family: nsg (default) or el")
      ->type_name("FAMILY");
  command
      .add_option("--cpu", cpu,
                  "Run the host image, or the phone's ARM image on an emulated ARM CPU: host\n"
                  "(default) or arm")
      ->type_name("CPU");
}

}  // namespace zefo::tool
