// Emptying the scratch record's type word during a store load: the label is
// handed back (0x129) and one of capacity 80 created in its place (0x125).
// The applet is linked in, so that its wide-string calls can be logged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf.h"
#include "core/trace.h"
#include "display/lines.h"
#include "host/organizer/store.h"
#include "host/runtime/wide_string.h"
#include "settings/config.h"
#include "store/chain.h"
#include "store/load_app.h"
#include "tests/support/service_log.h"
#include "tests/support/temp_phone.h"

namespace {

namespace org = zefo::host::organizer;
using zefo::test::StringCall;

std::vector<org::Item> entry(std::vector<org::Item> leading, int hour, const char* text) {
  leading.push_back(org::datetime_item(org::tag::start, {2026, 3, 4, hour, 0, 0}));
  leading.push_back(org::datetime_item(org::tag::end, {2026, 3, 4, hour + 1, 0, 0}));
  leading.push_back(org::text_item(org::tag::text, text));
  return leading;
}

// How often the scratch label was replaced, each time by a release followed
// at once by a creation of capacity 80. The scratch text and label are
// created one after the other, and released one after the other just before
// the chain's ten strings; calls are followed by position, since a released
// address may come back.
int label_replacements(const std::vector<StringCall>& calls) {
  std::vector<std::size_t> releases;
  for (std::size_t i = 0; i < calls.size(); ++i)
    if (calls[i].svc == 0x129) releases.push_back(i);
  if (releases.size() < 12) return -1;
  const std::size_t text_release = releases[releases.size() - 12];
  const std::size_t label_release = text_release + 1;
  if (calls[label_release].svc != 0x129) return -1;
  const WString* text = calls[text_release].string;
  std::size_t text_created = text_release;
  while (text_created-- > 0)
    if (calls[text_created].svc == 0x125 && calls[text_created].string == text) break;
  std::size_t at = text_created + 1;  // the label's creation
  if (at >= calls.size() || calls[at].svc != 0x125 || calls[at].capacity != 80) return -1;
  int replaced = 0;
  for (;;) {
    const WString* label = calls[at].string;
    std::size_t release = at + 1;
    while (release < calls.size() && !(calls[release].svc == 0x129 && calls[release].string == label))
      ++release;
    if (release == label_release) return replaced;
    if (release + 1 >= label_release || calls[release + 1].svc != 0x125 ||
        calls[release + 1].capacity != 80)
      return -1;
    at = release + 1;
    ++replaced;
  }
}

struct LabelCase {
  const char* name;
  std::vector<std::vector<org::Item>> entries;
  int replacements;
  std::vector<std::string> texts;
};

void PrintTo(const LabelCase& c, std::ostream* out) {
  *out << c.name;
}

class LabelEmptying : public testing::TestWithParam<LabelCase> {};

TEST_P(LabelEmptying, ReleasesTheLabelAndCreatesANewOne) {
  const LabelCase& c = GetParam();
  zefo::test::TestPhone phone;
  org::OrganizerStore store(phone.dir.path(), {.sync = false});
  store.create();
  for (const auto& items : c.entries) store.add_items(items);
  const zefo::ConfigBlock defaults = zefo::CONFIG_C;
  zefo::CONFIG_C.ENA_SHOW_APP_TYPE = 1;
  zefo::CONFIG_C.MAX_APP_SHOWED = 5;
  zefo::max_alloc = 0;
  zefo::InitTopApp();
  zefo::InitMSApp();
  {
    zefo::test::ServiceLog log;
    zefo::LoadApp();
    EXPECT_EQ(label_replacements(log.calls()), c.replacements);
  }
  std::vector<std::string> texts;
  for (const auto* line : zefo::ms_app)
    if (line->status != 0 && zefo::host::wide_length(line->text) != 0)
      texts.push_back(zefo::base::utf16_to_utf8(zefo::host::wide_view(line->text)));
  EXPECT_EQ(texts, c.texts);
  zefo::FreeMsApp();
  zefo::FreeTopApp();
  zefo::CONFIG_C = defaults;
  EXPECT_EQ(zefo::max_alloc, 0);
  EXPECT_EQ(phone->memory.outstanding(zefo::host::Owner::applet), 0u);
}

const org::Item kLabel = org::text_item(org::tag::label, "x");

INSTANTIATE_TEST_SUITE_P(
    Cases, LabelEmptying,
    testing::Values(
        LabelCase{"CodeOneHasNoWord",
                  {entry({org::type_code_item(org::type::reminder), kLabel}, 9, "Remind")},
                  1,
                  {"Remind"}},
        LabelCase{"NoCodeYetHasNoWord", {entry({kLabel}, 9, "Plain")}, 1, {"Plain"}},
        LabelCase{"AWordIsWrittenNotReplaced",
                  {entry({org::type_code_item(org::type::meeting), kLabel}, 9, "Lunch")},
                  0,
                  {"Lunch /MEET/"}},
        LabelCase{"EveryWordlessLabelItem",
                  {entry({org::type_code_item(org::type::reminder), kLabel}, 9, "One"),
                   entry({org::type_code_item(org::type::call), kLabel}, 10, "Two"),
                   entry({org::type_code_item(org::type::reminder), kLabel, kLabel}, 11, "Three")},
                  3,
                  {"One", "Two /CALL/", "Three"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
