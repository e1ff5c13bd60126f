// The same scenarios on the host image and on the phone's ARM image: the
// event logs, the printed screen lines and what the phone holds afterwards
// must be identical. A difference is an ARM fault (char signedness, 32-bit
// arithmetic, a record layout) or a hole in the ARM runner's bridge.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/organizer/codec.h"
#include "host/organizer/store.h"
#include "tests/support/temp_phone.h"
#include "tools/scenario/runner.h"
#include "tools/scenario/script.h"
#include "tools/session/session.h"

namespace {

namespace org = zefo::host::organizer;
using zefo::base::DateTime;
using zefo::host::Family;
using zefo::tool::Cpu;
using zefo::tool::Session;
using zefo::tool::SessionOptions;

// One scenario: the name labels the test and its printout, and the script is parsed by
// parse_script and played on a fresh phone.
struct Scenario {
  const char* name;
  const char* script;
};

// Lets gtest print a parameter by its scenario name instead of dumping the struct's bytes.
void PrintTo(const Scenario& scenario, std::ostream* out) {
  *out << scenario.name;
}

// Each runs from 2026-03-05 09:00 on the store below.
const Scenario scenarios[] = {
    {"StartAndClose", "lines\nadvance 3s\nlines\nclose\n"},
    {"StoreLoads",
     "lines\nadvance 10s\nredraw\nlines\nadd \"2026-03-05 09:30\" \"2026-03-05 10:00\" Added call\n"
     "set \"Reload Period min\" 1\nadvance 61s\nlines\nremove 0\nremove 2\nadvance 61s\nlines\n"},
    {"SettingsChanges",
     "set \"Show App type\" on\nadvance 1s\nlines\n"
     "set \"Text align\" Centered\nset \"Drawing lines\" \"To DOWN\"\nadvance 1s\nlines\n"
     "set \"Apps sorting\" \"Earliers DOWN\"\nset \"APPs on MS\" 3\nadvance 1s\nlines\n"
     "set Font 4\nset \"Text position\" 10,40\nset \"Text align\" Right\nadvance 1s\nlines\n"
     "set \"Show Current App\" off\nset \"Show Future App\" off\nset \"Max Day Before\" 0\n"
     "advance 1s\nlines\nset \"Show Zefo\" off\nadvance 1s\nset \"Show Zefo\" on\nadvance 1s\n"
     "set \"Space btwn Date & APP\" 24\nset \"Today Color\" 1,2,3,50\nadvance 1s\nlines\n"},
    {"KeypadAndGui",
     "lock\nadvance 2s\nlines\nunlock\npush menu\nadvance 2s\npop\nadvance 1s\n"
     "set \"Show In\" Lock\nlock\nadvance 1s\nunlock\nadvance 1s\nset \"Show In\" Both\nlock\n"
     "push call\nadvance 1s\npop\nunlock\nadvance 1s\nlines\n"},
    {"Scrolling",
     "advance 40s\nlines\nset Scrolling off\nadvance 5s\nset Scrolling on\nadvance 20s\nlines\n"},
    {"ReloadTimerAndClock",
     "set \"Reload Period min\" 1\nadvance 2m\nlines\nnow \"2026-03-05 23:59\"\nadvance 2m\nlines\n"
     "now \"2026-03-09 08:00\"\nadvance 70s\nlines\nset \"Reload Period min\" 0\nadvance 2m\n"
     "message 0xDEAF \"0:\\\\ZBin\\\\etc\\\\Zefo.bcfg\"\nadvance 1s\nlines\n"},
    {"CloseAndStartAgain",
     "advance 2s\nclose\nadvance 5s\nstart\nadvance 2s\nlines\nclose\nstart\nlines\n"},
};

// Every kind of entry the store can hold: each type code, a place, an alarm,
// no label, texts beyond ASCII and beyond one screen, all-day and remote ones,
// skipped and unknown items, a damaged data file.
void fill_store(const std::filesystem::path& phone_dir) {
  org::OrganizerStore store(phone_dir, org::StoreOptions{false});
  store.create();
  // Builds a March 2026 date-time with zero seconds; for example, at(5, 8, 30) is 2026-03-05
  // 08:30.
  auto at = [](int day, int hour, int minute) { return DateTime{2026, 3, day, hour, minute, 0}; };
  // The label defaults to present. Only reminder entries get an alarm, of 15 minutes.
  auto add = [&](DateTime start, DateTime end, std::string text, std::optional<uint8_t> type,
                 std::string place = {}, bool label = true) {
    org::Appointment a;
    a.start = start;
    a.end = end;
    a.text = std::move(text);
    a.type_code = type;
    a.place = std::move(place);
    a.label = label;
    if (type == org::type::reminder) a.alarm_minutes = 15;
    store.add(a);
  };
  // Started at 08:30 and ending at 09:45, this entry is already running at the scenarios' 09:00
  // start.
  add(at(5, 8, 30), at(5, 9, 45), "Stand-up in progress", org::type::meeting, "Room 4");
  add(at(5, 11, 0), at(5, 11, 20), "Café über Straße — ½ price", org::type::call);
  add(at(5, 13, 0), at(5, 14, 0),
      "A reminder whose text is far too long for one screen line, so that it has to scroll along",
      org::type::reminder);
  // Passes false for the label, so this entry has no label item.
  add(at(5, 17, 5), at(5, 17, 6), "Voice memo", org::type::voice, {}, false);
  add(at(6, 0, 0), at(6, 23, 59), "Holiday all day", org::type::holiday);
  add(at(7, 19, 0), at(7, 22, 0), "Birthday 日本語", org::type::birthday);
  // Has no type code at all.
  add(at(20, 9, 0), at(20, 10, 0), "Far away", std::nullopt);
  // Ends the day before the start time, so it is already over.
  add(at(4, 9, 0), at(4, 10, 0), "Yesterday", org::type::meeting);
  // Built item by item: two text items, so the reader's choice of the last one shows, and items of
  // tags it does not take, including a raw item of tag 0xEE.
  store.add_items(std::vector<org::Item>{
      org::type_code_item(org::type::meeting), org::text_item(org::tag::text, "skipped text", 1),
      org::text_item(org::tag::text, "Later text wins"), org::raw_item(0xEE, {1, 2, 3, 0xFF}),
      org::datetime_item(org::tag::start, at(5, 15, 0)),
      org::datetime_item(org::tag::end, at(5, 16, 0)), org::text_item(org::tag::note, "a note"),
      org::datetime_item(org::tag::changed, at(1, 8, 0))});
  // Has a text but no start or end.
  store.add_items(std::vector<org::Item>{org::text_item(org::tag::text, "No times at all")});
  // add_items returns the entry's number, which write_data_bytes uses to replace that entry's data
  // file with these bytes.
  const int damaged =
      store.add_items(std::vector<org::Item>{org::text_item(org::tag::text, "Damaged")});
  store.write_data_bytes(
      damaged, std::vector<uint8_t>{0x41, 0x50, 0x4F, 0x01, 0xFF, 0xFF, 0, 0, 17, 0, 200});
}

// Everything compared between the host run and the ARM run of one scenario.
struct Outcome {
  std::string printed;
  std::vector<std::string> log;
  std::vector<std::string> faults;
  std::vector<std::string> memory_reports;
  std::size_t applet_blocks = 0;
  std::size_t armed_timers = 0;
  std::vector<std::string> message_boxes;
};

// Timer records are logged by address, which differs between placements:
// name them by first appearance in each started applet instead.
std::vector<std::string> normalised(const std::string& log) {
  // Captures the decimal address that follows each "timer": key in a log line.
  static const std::regex timer(R"("timer": (\d+))");
  std::map<std::string, int> names;
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    // A create_process event starts a new applet instance, so numbering restarts and the first
    // timer in each instance is t0 again.
    if (line.find(R"("what": "create_process")") != std::string::npos) names.clear();
    std::string out;
    auto begin = std::sregex_iterator(line.begin(), line.end(), timer);
    std::size_t last = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
      // emplace keeps the number of an address already seen and gives a new one names.size(). The
      // addresses 4096, 8192, 4096 become t0, t1, t0.
      const auto [name, added] = names.emplace((*it)[1].str(), static_cast<int>(names.size()));
      out += line.substr(last, it->position() - last) + "\"timer\": \"t" +
             std::to_string(name->second) + "\"";
      // last marks the end of the previous match, so the text between matches is copied unchanged.
      last = it->position() + it->length();
    }
    // Appends the tail after the last match; a line without a timer is copied whole.
    lines.push_back(out + line.substr(last));
  }
  return lines;
}

// Each run gets its own temporary phone directory filled with the same store, so the host and ARM
// runs start from identical files.
Outcome play(Family family, Cpu cpu, const Scenario& scenario) {
  zefo::test::TempDir dir;
  const auto phone_dir = dir.path() / "phone";
  zefo::test::make_drive(phone_dir, 0);
  fill_store(phone_dir);
  std::ostringstream log;
  std::ostringstream printed;
  Outcome outcome;
  {
    // Every access of the shipped applet aligned, too.
    Session session(
        SessionOptions{phone_dir, family, DateTime{2026, 3, 5, 9, 0, 0}, &log, cpu, true});
    session.start();
    zefo::tool::scenario::run_all(session, zefo::tool::scenario::parse_script(scenario.script),
                                  printed);
    // Closing first means the counts read below measure only what the applet leaves behind after
    // close.
    session.close();
    auto& phone = session.phone();
    // Read inside the block, while the session and its phone still exist.
    for (const auto& fault : phone.faults) outcome.faults.push_back(zefo::host::to_string(fault));
    outcome.memory_reports = phone.memory.reports();
    outcome.applet_blocks = phone.memory.outstanding(zefo::host::Owner::applet);
    outcome.armed_timers = phone.timers.armed_count();
    outcome.message_boxes = phone.message_boxes;
  }
  outcome.printed = printed.str();
  // Log lines are normalised only after the session's scope has ended.
  outcome.log = normalised(log.str());
  return outcome;
}

// Each test's parameter is a firmware family paired with a scenario.
class Differential : public testing::TestWithParam<std::tuple<Family, Scenario>> {};

TEST_P(Differential, HostAndArmAgree) {
  const auto [family, scenario] = GetParam();
  // Runs the same family and scenario once per CPU.
  const Outcome host = play(family, Cpu::host, scenario);
  const Outcome arm = play(family, Cpu::arm, scenario);

  EXPECT_EQ(host.printed, arm.printed);
  ASSERT_FALSE(host.log.empty());
  // Compares only the common prefix event by event; the ASSERT stops at the first difference and
  // reports its index. Differing lengths are caught by the size check after the loop.
  const std::size_t common = std::min(host.log.size(), arm.log.size());
  for (std::size_t i = 0; i < common; ++i)
    ASSERT_EQ(host.log[i], arm.log[i]) << "first difference at event " << i;
  EXPECT_EQ(host.log.size(), arm.log.size());
  EXPECT_EQ(host.message_boxes, arm.message_boxes);
  for (const Outcome* outcome : {&host, &arm}) {
    // The streamed message is evaluated only when the expectation fails, so front() is called only
    // on a non-empty list.
    EXPECT_TRUE(outcome->faults.empty()) << outcome->faults.front();
    EXPECT_TRUE(outcome->memory_reports.empty()) << outcome->memory_reports.front();
    EXPECT_EQ(outcome->applet_blocks, 0u);
    EXPECT_EQ(outcome->armed_timers, 0u);
  }
}

// Crosses both families with every scenario. Each test is named by the family name, an underscore
// and the scenario name.
INSTANTIATE_TEST_SUITE_P(Scenarios, Differential,
                         testing::Combine(testing::Values(Family::nsg, Family::el),
                                          testing::ValuesIn(scenarios)),
                         [](const testing::TestParamInfo<Differential::ParamType>& info) {
                           return std::string(zefo::host::family_name(std::get<0>(info.param))) +
                                  "_" + std::get<1>(info.param).name;
                         });

}  // namespace
