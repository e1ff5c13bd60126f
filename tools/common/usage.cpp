#include "tools/common/usage.h"

#include <cctype>
#include <charconv>
#include <vector>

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

std::string describe_parse_error(const CLI::App& app, const CLI::ParseError& error) {
  const CLI::App& at = deepest(app);
  std::string message = error.what();
  std::string path = command_path(app);
  if (message.rfind("A subcommand", 0) == 0) {
    std::string names;
    for (const CLI::App* sub : at.get_subcommands({}))
      names += (names.empty() ? "" : ", ") + sub->get_name();
    message = "a command is required (" + names + ")";
  } else {
    message = replace_prefix(message,
                             "The following argument was not expected: ", "unexpected argument ");
    message = replace_prefix(
        message, "The following arguments were not expected: ", "unexpected arguments ");
    message = lowered_first(message);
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
  return "Exit status: 0 done, 1 the work failed (a file that cannot be read or written, a value "
         "out\n"
         "of range, a corrupt file, a fault of the applet), 2 a wrong command line.";
}

void finish_help(CLI::App& app) {
  app.footer(std::string(exit_status_help()));
  for (CLI::App* sub : app.get_subcommands({})) finish_help(*sub);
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
