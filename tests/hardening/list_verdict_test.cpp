// `zefo organizer list` says of each entry what the applet does with it. Its
// verdict must come from the applet's own rules: every file of the hardening
// corpus is run through the applet and through the verdict, and the two must
// agree on whether the applet reads the file at all (it has the firmware
// decode every file it reads), whether the entry shows and with which text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/utf.h"
#include "host/organizer/codec.h"
#include "host/organizer/store.h"
#include "tests/hardening/damaged_data.h"
#include "tests/support/applet_lines.h"
#include "tests/support/settings_image.h"
#include "tests/support/temp_phone.h"
#include "tools/organizer/entry_view.h"

namespace {

using zefo::host::Applet;
using zefo::host::Family;
using zefo::tool::AppletReading;
namespace org = zefo::host::organizer;
namespace setting = zefo::test::setting;

class ListVerdict : public testing::TestWithParam<Family> {};

TEST_P(ListVerdict, AgreesWithTheAppletOnTheHardeningCorpus) {
  zefo::test::TestPhone phone(GetParam(), {2026, 3, 3, 10, 15, 0});
  phone->recorder.set_enabled(true);
  org::OrganizerStore store(phone.dir.path(), {.sync = false});
  store.create();
  zefo::test::SettingsImage()
      .set(setting::MAX_APP_SHOWED, 5)
      .set(setting::ENA_SHOW_APP_TYPE, 1)
      .write(phone.dir.path());
  store.put_items(0, org::appointment_items(zefo::test::at({2026, 3, 5, 9, 0, 0}, "before")));
  store.put_items(1, org::appointment_items(zefo::test::at({2026, 3, 6, 9, 0, 0}, "damaged")));
  store.put_items(2, org::appointment_items(zefo::test::at({2026, 3, 7, 9, 0, 0}, "after")));
  std::size_t shown = 0;
  for (const auto& damaged : zefo::test::damaged_data_files()) {
    SCOPED_TRACE(damaged.name);
    store.write_data_bytes(1, damaged.bytes);

    // The applet: its lines other than the two sound entries'.
    std::vector<std::string> applet;
    std::size_t decoded = 0;
    {
      phone->recorder.clear();
      Applet running(*phone);
      running.start();
      for (const auto& line : zefo::test::read_lines(running))
        if (line.when != "0/0" && line.text != "before /MEET/" && line.text != "after /MEET/")
          applet.push_back(line.text);
      decoded = phone->recorder.calls(0x16D).size();
      running.close();
    }

    // The verdict, from what the store gives `list`.
    const auto view = zefo::tool::view_entry(*store.read(1));
    std::vector<std::string> predicted;
    if (view.applet.fate == AppletReading::Fate::offered) {
      std::string text = zefo::base::utf16_to_utf8(view.applet.text);
      if (!view.applet.type_word.empty()) text += " /" + view.applet.type_word + "/";
      predicted.push_back(text);
      shown++;
    }
    EXPECT_EQ(applet, predicted) << view.problem;
    // The two sound entries are decoded whatever the third holds.
    EXPECT_EQ(decoded - 2, view.applet.fate == AppletReading::Fate::passed_over ? 0u : 1u)
        << view.problem;
    // Whatever the verdict, it is said in words once the entry does not show.
    if (predicted.empty()) {
      EXPECT_NE(view.problem.find("the applet"), std::string::npos) << view.problem;
    }
    if (damaged.shown) {
      EXPECT_EQ(!predicted.empty(), *damaged.shown);
    }
  }
  EXPECT_GT(shown, 0u);
  EXPECT_TRUE(phone->faults.empty()) << phone->faults.front();
}

INSTANTIATE_TEST_SUITE_P(Families, ListVerdict, testing::Values(Family::nsg, Family::el),
                         testing::PrintToStringParamName());

}  // namespace
