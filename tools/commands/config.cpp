// `zefo config`: the settings editor. It works from the item headers in the
// settings file, writes the file whole, and leaves telling the applet to the
// caller (a scenario sends the settings-changed message after a `set`).
#include <iostream>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>

#include "host/runtime/json_line.h"
#include "tools/commands/commands.h"
#include "tools/common/errors.h"
#include "tools/common/progress.h"
#include "tools/common/phone_folder.h"
#include "tools/common/text.h"
#include "tools/common/usage.h"
#include "tools/settings/settings_block.h"
#include "tools/settings/settings_file.h"

namespace zefo::tool {

namespace {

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
  const PhoneFolder phone = resolve_phone(options.phone, std::string("config ") + action);
  if (access == Access::write)
    ensure_phone(phone, notes());
  else
    require_phone(phone);
  return settings::locate(phone.path);
}

// A name or value from the command line that the file has no place for is
// the command line's fault.
template <typename Work>
auto blaming_the_command_line(const char* action, Work&& work) {
  try {
    return work();
  } catch (const settings::ValueError& error) {
    throw UsageError(std::string("config ") + action + ": " + error.what());
  }
}

const char* type_word(uint32_t type) {
  switch (type) {
    case settings::item_uint:
      return "number";
    case settings::item_checkbox:
      return "checkbox";
    case settings::item_cbox:
      return "choice";
    case settings::item_coord:
      return "position";
    case settings::item_color:
      return "colour";
    default:
      return "unknown";
  }
}

// One object a line for every setting, in menu order; see docs/zefo-command.md.
void show_json(const std::vector<uint8_t>& bytes, const settings::Block& block) {
  settings::for_each_setting(block, [&](const settings::Item& item, const std::vector<std::string>& menu) {
    const std::string name = settings::setting_name(item.text);
    nlohmann::ordered_json line = {
        {"item", item.text},
        {"name", name.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(name)},
        {"menu", menu},
        {"type", type_word(item.type)},
        {"value", settings::format_value(bytes, item)}};
    if (item.type == settings::item_uint) {
      line["min"] = item.min;
      line["max"] = item.max;
    }
    if (item.type == settings::item_cbox) line["choices"] = item.choices;
    std::cout << host::json_line(line) << "\n";
  });
}

// A file the editor is about to change must be one it understands.
settings::Block sound_block(const settings::SettingsFile& file, const std::vector<uint8_t>& bytes) {
  settings::Block block = settings::parse(bytes);
  if (!block.problems.empty())
    throw Failure(file.host_path.string() + ": " + settings::describe(block.problems.front()) +
                  " (run `zefo config check` for every problem, `zefo config reset` to start over)");
  return block;
}

void show(const ConfigOptions& options) {
  const auto file = phone_file(options, Access::read, "show");
  const auto bytes = settings::read_bytes(file);
  const auto block = settings::parse(bytes);
  if (options.json) {
    show_json(bytes, block);
  } else {
    std::cout << (file.exists ? file.phone_path : file.phone_path + " (not written yet: defaults)")
              << "\n";
    std::cout << settings::show(bytes, block);
  }
  for (const auto& problem : block.problems)
    std::cerr << file.host_path.string() << ": " << settings::describe(problem) << "\n";
  if (!block.problems.empty()) throw Failure(file.host_path.string() + ": the settings file has problems");
}

void get(const ConfigOptions& options) {
  const auto file = phone_file(options, Access::read, "get");
  const auto bytes = settings::read_bytes(file);
  const auto block = sound_block(file, bytes);
  const auto found = blaming_the_command_line("get", [&] { return settings::find(block, options.name); });
  std::string value = settings::format_value(bytes, *found.item);
  if (found.part >= 0) value = value.substr(found.part == 0 ? 0 : value.find(',') + 1,
                                            found.part == 0 ? value.find(',') : std::string::npos);
  std::cout << value << "\n";
}

void set(const ConfigOptions& options) {
  const auto file = phone_file(options, Access::write, "set");
  auto bytes = settings::read_bytes(file);
  const auto block = sound_block(file, bytes);
  const auto found = blaming_the_command_line("set", [&] {
    const auto named = settings::find(block, options.name);
    settings::set_value(bytes, named, options.value);
    return named;
  });
  settings::write_bytes(file, bytes);
  std::cout << found.item->text << " = " << settings::format_value(bytes, *found.item) << "\n";
}

void reset(const ConfigOptions& options) {
  const auto file = phone_file(options, Access::write, "reset");
  settings::write_bytes(file, settings::default_block());
  std::cout << file.phone_path << ": defaults written\n";
}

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
  config->require_subcommand(1);
  // --phone may also follow the action: `config set --phone DIR ...`.
  config->fallthrough(true);

  CLI::App* show_command = config->add_subcommand(
      "show", "Show the menu tree: every item's text, value, range or choices");
  show_command->add_flag("--json", options->json,
                         "One JSON object a setting, a line each (docs/zefo-command.md)");
  show_command->callback([options] { show(*options); });

  CLI::App* get_command = config->add_subcommand("get", "Print one setting's value");
  get_command->add_option("NAME", options->name, "The item's text (\"Show Zefo\") or the setting's name (ENA_START_DMN)")
      ->required()
      ->check(not_empty("setting's name"));
  get_command->callback([options] { get(*options); });

  CLI::App* set_command = config->add_subcommand(
      "set",
      "Change one setting within its item's range or choices and write the file whole.\n"
      "Checkboxes take on/off, choices their text or index, colours r,g,b[,a] or #rrggbb\n"
      "(alpha is opacity in percent), the text position x,y (or TXT_X / TXT_Y alone).");
  set_command->add_option("NAME", options->name, "The item's text or the setting's name")
      ->required()
      ->check(not_empty("setting's name"));
  set_command->add_option("VALUE", options->value, "The new value")->required();
  set_command->callback([options] { set(*options); });

  config->add_subcommand("reset", "Write the default settings")->callback([options] { reset(*options); });

  CLI::App* check_command = config->add_subcommand(
      "check",
      "Check a settings file: item types known, sizes adding up to 1732 bytes, levels balanced,\n"
      "values in range. Each problem is named with its offset; status 1 when there is any.");
  check_command->add_option("FILE", options->file, "The settings file")->required();
  check_command->callback([options] { check(*options); });
}

}  // namespace zefo::tool
