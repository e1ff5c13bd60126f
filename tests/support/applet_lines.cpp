/*
 * Reads the applet's screen-line slots from a loaded image's global array and turns each into a
 * LineView with UTF-8 strings, for tests to compare.
 */
#include "tests/support/applet_lines.h"

#include "base/utf.h"
#include "display/lines.h"
#include "host/runtime/wide_string.h"
#include "tests/support/line_status.h"

namespace zefo::test {

std::vector<LineView> read_lines(const host::Applet& applet) {
  std::vector<LineView> out;
  auto* const* slots = applet.global_as<MsLine*>("ms_app");
  for (int i = 0; i < line::slots; ++i) {
    const MsLine* line = slots[i];
    // An unused slot still takes its place, as a zero-status, empty view, so indices match slots.
    if (line == nullptr) {
      out.push_back({});
      continue;
    }
    out.push_back({line->status, base::utf16_to_utf8(host::wide_view(line->when)),
                   base::utf16_to_utf8(host::wide_view(line->text))});
  }
  return out;
}

std::vector<std::string> shown_texts(const host::Applet& applet) {
  std::vector<std::string> out;
  // Kept by text: a slot whose text is empty is left out whatever its status.
  for (const auto& line : read_lines(applet))
    if (!line.text.empty()) out.push_back(line.text);
  return out;
}

}  // namespace zefo::test
