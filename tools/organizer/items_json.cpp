/*
 * Reads the --items option's JSON, an array of objects, into organizer items in the same order,
 * stopping at the first bad item with a Failure that names its index. Each object needs a tag, may
 * carry a skip (0 when absent), and must have exactly one value key, which picks the builder:
 * text, datetime, type code, alarm or raw hex bytes.
 */
#include "tools/organizer/items_json.h"

#include <cctype>
#include <nlohmann/json.hpp>
#include <string>

#include "tools/common/errors.h"
#include "tools/common/text.h"

namespace zefo::tool {

namespace org = host::organizer;

namespace {

// Accepts only JSON integers, so 1.0 or "1" fail; the bounds are inclusive, e.g. 256 against
// 0..255 gives "... 256 is outside 0..255".
int small_number(const nlohmann::json& value, const std::string& what, int low, int high) {
  if (!value.is_number_integer()) throw Failure(what + " is not a whole number");
  const auto number = value.get<int64_t>();
  if (number < low || number > high)
    throw Failure(what + " " + std::to_string(number) + " is outside " + std::to_string(low) +
                  ".." + std::to_string(high));
  return static_cast<int>(number);
}

// Two digits per byte in either case, e.g. "0aFF" gives 0x0a, 0xff; an empty string gives no
// bytes. Both digits are checked before stoi, so stoi only ever sees valid hex.
std::vector<uint8_t> hex_bytes(const std::string& text, const std::string& what) {
  if (text.size() % 2 != 0)
    throw Failure(what + " \"" + text + "\" has an odd number of hex digits");
  std::vector<uint8_t> bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    if (!std::isxdigit(static_cast<unsigned char>(text[i])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 1])))
      throw Failure(what + " \"" + text + "\" is not hex");
    bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

}  // namespace

std::vector<org::Item> items_from_json(std::string_view json) {
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(json);
  } catch (const nlohmann::json::parse_error& error) {
    throw Failure(std::string("--items: not JSON: ") + error.what());
  }
  if (!document.is_array()) throw Failure("--items: expected an array of items");
  std::vector<org::Item> items;
  // Each key is checked with contains before it is read, since the objects are const and reading a
  // missing key through const operator[] is undefined.
  for (std::size_t i = 0; i < document.size(); ++i) {
    const auto& object = document[i];
    const std::string where = "--items: item " + std::to_string(i);
    if (!object.is_object()) throw Failure(where + " is not an object");
    if (!object.contains("tag")) throw Failure(where + " has no \"tag\"");
    const auto tag = static_cast<uint8_t>(small_number(object["tag"], where + " tag", 0, 255));
    const auto skip =
        object.contains("skip")
            ? static_cast<uint8_t>(small_number(object["skip"], where + " skip", 0, 255))
            : uint8_t{0};
    // contains gives 0 or 1 per key, so kinds counts how many of the five keys are present; two
    // keys and none fail alike.
    int kinds = 0;
    for (const char* key : {"text", "datetime", "code", "alarm", "hex"})
      kinds += object.contains(key);
    if (kinds != 1)
      throw Failure(where +
                    " needs exactly one of \"text\", \"datetime\", \"code\", \"alarm\", \"hex\"");
    try {
      if (object.contains("text")) {
        if (!object["text"].is_string()) throw Failure(where + " text is not a string");
        items.push_back(org::text_item(tag, object["text"].get<std::string>(), skip));
      } else if (object.contains("datetime")) {
        if (!object["datetime"].is_string()) throw Failure(where + " datetime is not a string");
        const std::string text = object["datetime"].get<std::string>();
        const ParsedMoment moment = read_moment(text);
        if (!moment.moment)
          throw Failure(where + " datetime \"" + printable(text) + "\" " + moment.problem);
        auto item = org::datetime_item(tag, *moment.moment, skip);
        items.push_back(std::move(item));
      } else if (object.contains("code")) {
        auto item = org::type_code_item(
            static_cast<uint8_t>(small_number(object["code"], where + " code", 0, 255)), skip);
        // The type code and alarm builders take no tag, so the given tag overwrites theirs
        // afterwards.
        item.tag = tag;
        items.push_back(std::move(item));
      } else if (object.contains("alarm")) {
        auto item = org::alarm_item(
            static_cast<uint16_t>(small_number(object["alarm"], where + " alarm", 0, 65535)), skip);
        item.tag = tag;
        items.push_back(std::move(item));
      } else {
        if (!object["hex"].is_string()) throw Failure(where + " hex is not a string");
        items.push_back(
            org::raw_item(tag, hex_bytes(object["hex"].get<std::string>(), where + " hex"), skip));
      }
    } catch (const std::invalid_argument& error) {
      throw Failure(where + ": " + error.what());
    }
  }
  return items;
}

}  // namespace zefo::tool
