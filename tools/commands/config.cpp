// `zefo config`: the settings editor. It works from the item headers in the
// settings file, writes the file whole, and leaves telling the applet to the
// caller (a scenario sends the settings-changed message after a `set`).
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>

#include "base/json_line.h"
#include "tools/commands/commands.h"
#include "tools/common/errors.h"
#include "tools/common/files.h"
#include "tools/common/phone_folder.h"
#include "tools/common/progress.h"
#include "tools/common/text.h"
#include "tools/common/usage.h"
#include "tools/settings/settings_block.h"
#include "tools/settings/settings_file.h"
#include "tools/usecases/settings_cases.h"

namespace zefo::tool {

namespace {

// One instance is shared by every action's callbacks. Only the fields of the action that was
// parsed are filled; phone stays unset when --phone is not given.
struct ConfigOptions {
  std::optional<std::string> phone;
  std::string name;
  std::string value;
  std::string file;
  bool json = false;
};

enum class Access { read, write };

// `show` and `get` read a phone; `set` and `reset` make a missing one.
settings::SettingsFile phone_file(const ConfigOptions& options, Access access, const char* action) {
  // The action name goes into messages as "config show", "config set" and so on.
  const PhoneFolder phone = resolve_phone(options.phone, std::string("config ") + action);
  // A write (set, reset) makes the phone when it is missing; a read (show, get) requires it to
  // exist already.
  if (access == Access::write)
    ensure_phone(phone, notes());
  else
    require_phone(phone);
  return settings::locate(phone.path);
}

// A name or value the file has no place for is the command line's fault.
template <typename Work>
auto blaming(const char* action, Work&& work) {
  // Only a UsageError is rewrapped, gaining the "config <action>: " prefix. Any other exception
  // passes through unchanged.
  try {
    return work();
  } catch (const UsageError& error) {
    throw UsageError(std::string("config ") + action + ": " + error.what());
  }
}

// Prints the settings first, as JSON lines or as the menu tree, then lists any problems on
// standard error and fails. So a broken file is still shown in full and the command still ends in
// failure.
void show(const ConfigOptions& options) {
  const auto file = phone_file(options, Access::read, "show");
  const usecases::SettingsNow now = usecases::read_settings(file.phone_dir);
  if (options.json) {
    for (const auto& line : usecases::settings_lines(now)) std::cout << base::json_line(line) << "\n";
  } else {
    // A file not yet written is reported as showing defaults rather than as an error.
    std::cout << (file.exists ? file.phone_path : file.phone_path + " (not written yet: defaults)")
              << "\n";
    std::cout << settings::show(now.bytes, now.block);
  }
  for (const auto& problem : now.block.problems)
    std::cerr << file.host_path.string() << ": " << settings::describe(problem) << "\n";
  if (!now.block.problems.empty())
    throw Failure(file.host_path.string() + ": the settings file has problems");
}

void get(const ConfigOptions& options) {
  const auto file = phone_file(options, Access::read, "get");
  // The value goes through printable before printing; a bad name comes back as a usage error
  // naming "config get".
  std::cout << printable(blaming("get", [&] {
    return usecases::get_setting(file.phone_dir, options.name);
  })) << "\n";
}

void set(const ConfigOptions& options) {
  const auto file = phone_file(options, Access::write, "set");
  std::cout << printable(blaming("set", [&] {
    // The text that set_setting reports as having been set is what is printed, not the raw VALUE
    // argument.
    return usecases::set_setting(file.phone_dir, options.name, options.value).said;
  })) << "\n";
}

void reset(const ConfigOptions& options) {
  const auto file = phone_file(options, Access::write, "reset");
  // Prints the phone-side path that reset_settings reports having written.
  std::cout << usecases::reset_settings(file.phone_dir).phone_path << ": defaults written\n";
}

// Works on any file path without a phone. parse collects the problems instead of throwing, so
// every one is printed before the failure, which gives their count.
void check(const ConfigOptions& options) {
  const auto bytes = settings::read_file(options.file);
  const auto block = settings::parse(bytes);
  for (const auto& problem : block.problems)
    std::cerr << options.file << ": " << settings::describe(problem) << "\n";
  if (!block.problems.empty())
    throw Failure(options.file + ": " + std::to_string(block.problems.size()) + " problem(s)");
  std::cout << options.file << ": " << block.items.size() << " items, " << bytes.size()
            << " bytes, levels balanced, values in range\n";
}

}  // namespace

void add_config_command(CLI::App& app) {
  auto options = std::make_shared<ConfigOptions>();
  CLI::App* config = app.add_subcommand(
      "config",
      "The settings editor: shows and changes the applet's settings file (4:\\ZBin\\etc\\Zefo.bcfg,\n"
      "else 0:\\ZBin\\etc\\Zefo.bcfg) through the item headers inside the file.");
  add_phone_option(*config, options->phone,
                   "The phone folder (default: ZEFO_PHONE, else ~/.local/share/zefo/phone; set\n"
                   "and reset make it when missing)");
  // Exactly one action must follow "config".
  config->require_subcommand(1);
  // --phone may also follow the action: `config set --phone DIR ...`.
  config->fallthrough(true);

  CLI::App* show_command = config->add_subcommand(
      "show", "Show the menu tree: every item's text, value, range or choices");
  show_command->add_flag("--json", options->json,
                         "One JSON object a setting, a line each (docs/zefo-command.md)");
  // printing routes standard output before the action runs and flushes it afterwards, so a failed
  // write of the output fails the command.
  show_command->callback(printing(options, show));

  CLI::App* get_command = config->add_subcommand("get", "Print one setting's value");
  get_command->add_option("NAME", options->name, "The item's text (\"Show Zefo\") or the setting's name (ENA_START_DMN)")
      ->required()
      ->check(not_empty("setting's name"));
  get_command->callback(printing(options, get));

  CLI::App* set_command = config->add_subcommand(
      "set",
      "Change one setting within its item's range or choices and write the file whole.\n"
      "Checkboxes take on/off, choices their text or index, colours r,g,b[,a] or #rrggbb\n"
      "(alpha is opacity in percent), the text position x,y (or TXT_X / TXT_Y alone).");
  set_command->add_option("NAME", options->name, "The item's text or the setting's name")
      ->required()
      ->check(not_empty("setting's name"));
  set_command->add_option("VALUE", options->value, "The new value")->required();
  set_command->callback(printing(options, set));

  config->add_subcommand("reset", "Write the default settings")->callback(printing(options, reset));

  CLI::App* check_command = config->add_subcommand(
      "check",
      "Check a settings file: item types known, sizes adding up to 1732 bytes, levels balanced,\n"
      "values in range. Each problem is named with its offset; status 1 when there is any.");
  check_command->add_option("FILE", options->file, "The settings file")->required();
  check_command->callback(printing(options, check));
}

}  // namespace zefo::tool
