// An import's write, as the page runs it: a checkpoint asked between the
// store's files ends it, all or nothing, in the checkpoint's own words.
#include "tools/usecases/organizer_cases.h"

#include <gtest/gtest.h>

#include <string>

#include "host/organizer/store.h"
#include "tests/support/temp_phone.h"
#include "tools/common/errors.h"

namespace {

namespace org = zefo::host::organizer;
using zefo::tool::Failure;
using zefo::tool::usecases::PlannedImport;

std::string calendar_of(int events) {
  std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//zefo//test//EN\r\n";
  for (int i = 0; i < events; ++i) {
    const std::string day = std::to_string(10 + i);
    text += "BEGIN:VEVENT\r\nUID:e" + std::to_string(i) + "\r\nDTSTAMP:20260301T000000Z\r\n" +
            "DTSTART:202603" + day + "T090000Z\r\nDTEND:202603" + day + "T100000Z\r\n" +
            "SUMMARY:Event " + std::to_string(i) + "\r\nEND:VEVENT\r\n";
  }
  return text + "END:VCALENDAR\r\n";
}

TEST(ImportWrite, ACheckpointEndsItWithItsReasonAndTheStoreAsItWas) {
  zefo::test::TempDir dir;
  zefo::test::make_drive(dir.path(), 0);
  org::OrganizerStore(dir.path(), {.sync = false}).create();
  zefo::tool::ical::Options options;
  options.zone = "UTC";
  options.from = {2026, 3, 1, 0, 0, 0};
  // Stopped at the first question and a few files into the write.
  for (const int stop_at : {1, 3}) {
    SCOPED_TRACE(stop_at);
    PlannedImport planned(dir.path(), "upload", calendar_of(4), options, false, true);
    int asked = 0;
    try {
      planned.write([&] {
        if (++asked == stop_at) throw Failure("the import was cancelled");
      });
      ADD_FAILURE() << "the write went on past its checkpoint";
    } catch (const Failure& stopped) {
      EXPECT_STREQ(stopped.what(), "the import was cancelled (the store was left as it was)");
    }
    EXPECT_EQ(asked, stop_at);
  }
  EXPECT_TRUE(org::OrganizerStore(dir.path(), {.sync = false}).list().empty());
  // Without a checkpoint the same plan is written whole.
  PlannedImport planned(dir.path(), "upload", calendar_of(4), options, false, true);
  planned.write();
  EXPECT_EQ(org::OrganizerStore(dir.path(), {.sync = false}).list().size(), 4u);
}

}  // namespace
