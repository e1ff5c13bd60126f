// Writers of one phone at the same time: command-line adds in two loops, a
// command-line import, and the page's actions in this process. The phone
// lock makes them take turns: every entry each of them wrote is in the store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "host/organizer/store.h"
#include "tests/support/temp_phone.h"
#include "tools/live/actions.h"
#include "tools/organizer/entry_view.h"

namespace zefo::tool::live {
namespace {

namespace fs = std::filesystem;

// Wraps a word in single quotes for sh. Each quote inside becomes '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s'.
std::string sh_quoted(const std::string& word) {
  std::string out = "'";
  for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Three shell writers and the page in this process write one phone at once. The store must end
// with exactly 8 entries from each add loop and the page, plus the 6 imported events: 30 in all.
TEST(PhoneWriters, AddsAnImportAndThePageInParallelLoseNothing) {
  test::TempDir dir;
  const fs::path phone = dir.path() / "phone";
  test::make_drive(phone, 0);
  constexpr int rounds = 8, events = 6;
  std::string calendar = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//EN\r\n";
  // Six events with distinct UIDs and texts ics-0 to ics-5. Their starts fall on 2 to 6 March, all
  // after the import's --from day.
  for (int i = 0; i < events; ++i)
    calendar += "BEGIN:VEVENT\r\nUID:e" + std::to_string(i) +
                "@t\r\nDTSTAMP:20260301T000000Z\r\nDTSTART:2026030" + std::to_string(2 + i % 5) +
                "T0930" + std::to_string(10 + i) + "Z\r\nDTEND:20260310T100000Z\r\nSUMMARY:ics-" +
                std::to_string(i) + "\r\nEND:VEVENT\r\n";
  calendar += "END:VCALENDAR\r\n";
  std::ofstream(dir.path() / "cal.ics") << calendar;

  const std::string zefo = sh_quoted(ZEFO_BINARY) + " organizer ";
  const std::string on = " --phone " + sh_quoted(phone.string());
  // An add that exits non-zero prints a lost line instead of ending the loop, so every failed
  // round is named in the failures file.
  auto loop = [&](const std::string& name) {
    return "for i in $(seq 1 " + std::to_string(rounds) + "); do " + zefo + "add" + on +
           " --start '2026-03-05 09:00' --end '2026-03-05 10:00' --text " + name +
           "-$i >/dev/null || echo lost " + name + "-$i; done";
  };
  // The two loops and the import run as background jobs of one shell. A bare wait exits 0 whatever
  // its jobs did, so a failed writer shows only through its echo line.
  const std::string script = "(" + loop("cli-a") + ") & (" + loop("cli-b") + ") & (" + zefo +
                             "import" + on + " --tz UTC --from 2026-03-01 " +
                             sh_quoted((dir.path() / "cal.ics").string()) +
                             " >/dev/null || echo lost import) & wait";
  const fs::path failures = dir.path() / "failures";
  int status = -1;
  // The shell runs on its own thread so that its writers overlap with the page's adds below.
  std::thread command_line([&] {
    status = std::system(("(" + script + ") >" + sh_quoted(failures.string()) + " 2>&1").c_str());
  });
  std::string page_failure;
  // Any exception is caught and kept, so the thread is always joined: leaving scope with a
  // joinable std::thread calls std::terminate.
  try {
    Session session(SessionOptions{phone, host::Family::nsg, base::DateTime{2026, 3, 2, 8, 0, 0},
                                   nullptr, Cpu::host});
    for (int i = 1; i <= rounds; ++i) {
      host::organizer::Appointment appointment;
      appointment.start = {2026, 3, 6, 9, 0, 0};
      appointment.end = {2026, 3, 6, 10, 0, 0};
      appointment.text = "page-" + std::to_string(i);
      add_entry(session, appointment);
    }
  } catch (const std::exception& error) {
    page_failure = error.what();
  }
  command_line.join();
  EXPECT_EQ(page_failure, "");
  std::ifstream in(failures);
  const std::string failed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(failed, "") << "a writer failed";

  // A multiset, so that an entry written twice shows up as plainly as a lost one.
  std::multiset<std::string> texts;
  for (const auto& entry : host::organizer::OrganizerStore(phone).read_all())
    texts.insert(view_entry(entry).text);
  std::multiset<std::string> expected;
  for (int i = 1; i <= rounds; ++i)
    for (const char* name : {"cli-a-", "cli-b-", "page-"}) expected.insert(name + std::to_string(i));
  for (int i = 0; i < events; ++i) expected.insert("ics-" + std::to_string(i));
  EXPECT_EQ(texts, expected);
}

}  // namespace
}  // namespace zefo::tool::live
