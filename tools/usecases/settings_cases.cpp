/*
 * Serves the fronts' settings requests: read_settings locates, reads and parses the file; get and
 * set refuse a block with parse problems and turn a settings::ValueError into a UsageError; set
 * and reset hold the PhoneLock while they write.
 */
#include "tools/usecases/settings_cases.h"

#include "tools/common/errors.h"
#include "tools/common/phone_folder.h"

namespace zefo::tool::usecases {

namespace fs = std::filesystem;

namespace {

// Word for the JSON type field; a type outside the five listed is reported as unknown rather than
// refused.
const char* type_word(uint32_t type) {
  switch (type) {
    case settings::item_uint: return "number";
    case settings::item_checkbox: return "checkbox";
    case settings::item_cbox: return "choice";
    case settings::item_coord: return "position";
    case settings::item_color: return "colour";
    default: return "unknown";
  }
}

// A file the editor is about to use must be one it understands.
void require_sound(const SettingsNow& now) {
  // Only the first problem is named; the hint points to the commands that list them all or start
  // over.
  if (!now.block.problems.empty())
    throw Failure(now.file.host_path.string() + ": " +
                  settings::describe(now.block.problems.front()) +
                  " (run `zefo config check` for every problem, `zefo config reset` to start over)");
}

// A name or value the file has no place for is the request's fault.
template <typename Work>
auto blaming_the_request(Work&& work) {
  try {
    return work();
  } catch (const settings::ValueError& error) {
    throw UsageError(error.what());
  }
}

}  // namespace

SettingsNow read_settings(const fs::path& phone) {
  SettingsNow now;
  now.file = settings::locate(phone);
  now.bytes = settings::read_bytes(now.file);
  now.block = settings::parse(now.bytes);
  return now;
}

std::vector<nlohmann::ordered_json> settings_lines(const SettingsNow& now) {
  std::vector<nlohmann::ordered_json> lines;
  settings::for_each_setting(
      now.block, [&](const settings::Item& item, const std::vector<std::string>& menu) {
        const std::string name = settings::setting_name(item.text);
        nlohmann::ordered_json line = {
            {"item", item.text},
            {"name", name.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(name)},
            {"menu", menu},
            {"type", type_word(item.type)},
            {"value", settings::format_value(now.bytes, item)}};
        // Only number settings carry a range, and only choice settings carry their choices.
        if (item.type == settings::item_uint) {
          line["min"] = item.min;
          line["max"] = item.max;
        }
        if (item.type == settings::item_cbox) line["choices"] = item.choices;
        lines.push_back(std::move(line));
      });
  return lines;
}

std::string get_setting(const fs::path& phone, const std::string& name) {
  const SettingsNow now = read_settings(phone);
  require_sound(now);
  const auto found = blaming_the_request([&] { return settings::find(now.block, name); });
  std::string value = settings::format_value(now.bytes, *found.item);
  // For one part of a position the formatted value is split at its first comma: part 0 keeps what
  // precedes it, part 1 what follows, so "12,34" gives "12" or "34".
  if (found.part >= 0)
    value = value.substr(found.part == 0 ? 0 : value.find(',') + 1,
                         found.part == 0 ? value.find(',') : std::string::npos);
  return value;
}

ChangedSetting set_setting(const fs::path& phone, const std::string& name,
                           const std::string& value) {
  // The lock is taken before reading, so no other writer can change the file between this read and
  // the write below.
  const PhoneLock lock(phone);
  SettingsNow now = read_settings(phone);
  require_sound(now);
  const auto found = blaming_the_request([&] {
    const auto named = settings::find(now.block, name);
    settings::set_value(now.bytes, named, value);
    return named;
  });
  // Reached only when finding and setting both succeeded, so a refused request leaves the file
  // unwritten.
  settings::write_bytes(now.file, now.bytes);
  return {now.file, found.item->text + " = " + settings::format_value(now.bytes, *found.item)};
}

settings::SettingsFile reset_settings(const fs::path& phone) {
  const PhoneLock lock(phone);
  const auto file = settings::locate(phone);
  // No reading or parsing here, so reset works even on a file require_sound would refuse.
  settings::write_bytes(file, settings::default_block());
  return file;
}

}  // namespace zefo::tool::usecases
