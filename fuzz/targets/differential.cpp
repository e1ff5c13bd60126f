// One phone, four runs: the fuzzer chooses a store (entries, odd items, damaged
// files, a cut index), a settings block and a short scenario; the host image
// and the phone's ARM image of each family run it, and their event logs,
// printed screen lines, message boxes, faults and what they leave behind must
// be identical. Any difference is a finding: a fault of the ARM build (char
// signedness, 32-bit arithmetic, a record layout) or a hole in the runner's
// bridge.
//
// The input is read front to back, a byte at a time (zero once it runs out):
//   settings   count, then (setting, 32-bit value) pairs over the defaults
//   store      count, then entries: number, then an appointment, free items or
//              raw data file bytes
//   index      kept whole, cut for the el family's shortest read, or cut short
//   clock      the start day and hour
//   scenario   count, then commands drawn from a fixed set
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/support/check.h"
#include "host/organizer/codec.h"
#include "host/organizer/store.h"
#include "host/runtime/faults.h"
#include "tests/support/settings_image.h"
#include "tests/support/temp_phone.h"
#include "tools/scenario/runner.h"
#include "tools/scenario/script.h"
#include "tools/session/session.h"

namespace {

namespace org = zefo::host::organizer;
namespace setting = zefo::test::setting;
using zefo::base::DateTime;
using zefo::host::Family;
using zefo::tool::Cpu;

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
  uint32_t u32() { return u16() | static_cast<uint32_t>(u16()) << 16; }
  std::vector<uint8_t> bytes(std::size_t count) {
    std::vector<uint8_t> out;
    for (std::size_t i = 0; i < count && at_ < size_; ++i) out.push_back(u8());
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

constexpr uint32_t kSettings[] = {
    setting::ENA_START_DMN,      setting::MAX_APP_SHOWED,    setting::ENA_SHOW_RMT_APP,
    setting::ENA_SHOW_CUR_APP,   setting::RCNFQ_PERIOD,      setting::TXT_X,
    setting::TXT_Y,              setting::CFG_SHOW_IN,       setting::ENA_SCROLL_TEXT,
    setting::DRW_LINES,          setting::ENA_BOTTOM_ALLIGN, setting::MAX_DAY_BEFORE,
    setting::ENA_SHOW_APP_TYPE,  setting::TXT_FONT,          setting::ALIGN_TEXT,
    setting::TXT_DATE_SPC,       setting::TXT_ATTR,          setting::TXT_DATE_ATTR,
    setting::TXT_COLOR_CURRENT,  setting::TXT_COLOR_TODAY,   setting::TXT_COLOR_TOMMOROW,
    setting::TXT_COLOR_FUTURE,   setting::TXT_COLOR_LINE,
};
constexpr uint8_t kTags[] = {org::tag::type_code, org::tag::alarm, org::tag::text, org::tag::note,
                             org::tag::label,     org::tag::place, org::tag::start, org::tag::end,
                             org::tag::changed,   org::tag::identity};
constexpr uint8_t kTypeCodes[] = {1, 2, 4, 8, 16, 32, 0, 3, 255};
const char* const kTexts[] = {"Lunch", "", "Café über Straße", "日本語",
                              "A text far too long for one line of the idle screen, so it scrolls"};

// What the fuzzer chose, ready to lay out in a phone folder.
struct Choice {
  zefo::test::SettingsImage settings;
  std::vector<std::pair<int, std::vector<uint8_t>>> files;  // entry number, data file
  int index_mode = 0;
  uint8_t index_extra = 0;
  DateTime start{2026, 3, 5, 9, 0, 0};
  std::string script;
};

std::string two(int value) {
  return (value < 10 ? "0" : "") + std::to_string(value);
}

DateTime moment(Reader& in) {
  return DateTime{2026, 3, 3 + in.u8() % 6, in.u8() % 24, in.u8() % 60, 0};
}

std::vector<uint8_t> entry_file(Reader& in) {
  switch (in.u8() % 3) {
    case 0: {  // an appointment as the organizer writes it
      org::Appointment a;
      a.start = moment(in);
      a.end = moment(in);
      a.text = kTexts[in.u8() % std::size(kTexts)];
      a.type_code = kTypeCodes[in.u8() % std::size(kTypeCodes)];
      a.label = in.u8() % 2 == 0;
      return org::data_file_bytes(org::encode_entry(org::appointment_items(a)));
    }
    case 1: {  // free items: any tag, skip flag and data
      std::vector<org::Item> items;
      for (int n = in.u8() % 7; n > 0; --n) {
        const uint8_t pick = in.u8();
        const uint8_t tag = pick < 200 ? kTags[pick % std::size(kTags)] : pick;
        const uint8_t skip = in.u8() % 4 == 0 ? 1 : 0;
        if (tag == org::tag::start || tag == org::tag::end) {
          items.push_back(org::datetime_item(tag, moment(in), skip));
        } else if (tag == org::tag::text || tag == org::tag::label) {
          items.push_back(org::text_item(tag, kTexts[in.u8() % std::size(kTexts)], skip));
        } else {
          items.push_back(org::raw_item(tag, in.bytes(in.u8() % 14), skip));
        }
      }
      return org::data_file_bytes(org::encode_entry(items));
    }
    default:  // raw bytes, header and all
      return in.bytes(in.u8());
  }
}

Choice choose(const uint8_t* data, size_t size) {
  Reader in(data, size);
  Choice c;
  c.settings.set(setting::ENA_START_DMN, 1).set(setting::MAX_APP_SHOWED, 5);
  for (int n = in.u8() % 8; n > 0; --n) {
    const uint32_t offset = kSettings[in.u8() % std::size(kSettings)];
    uint32_t value = in.u32();
    // A horizon of millions of days makes one load take minutes, by design.
    if (offset == setting::MAX_DAY_BEFORE) value %= 1000;
    c.settings.set(offset, value);
  }
  for (int n = in.u8() % 7; n > 0; --n) {
    const int number = in.u16() % 5000;
    c.files.emplace_back(number, entry_file(in));
  }
  c.index_mode = in.u8() % 4;
  c.index_extra = in.u8();
  c.start = DateTime{2026, 3, 3 + in.u8() % 4, in.u8() % 24, 0, 0};
  for (int n = in.u8() % 9; n > 0; --n) {
    const uint8_t value = in.u8();
    switch (in.u8() % 11) {
      case 0:
        c.script += "advance " + std::to_string(1 + value % 120) + "s\n";
        break;
      case 1:
        c.script += "advance " + std::to_string(value) + "t\n";
        break;
      case 2:
        c.script += "redraw\n";
        break;
      case 3:
        c.script += "lines\n";
        break;
      case 4:
        c.script += value % 2 ? "lock\n" : "unlock\n";
        break;
      case 5:
        c.script += "push menu\nadvance 2s\npop\n";
        break;
      case 6:
        c.script += "message 0xDEAF \"4:\\\\ZBin\\\\etc\\\\Zefo.bcfg\"\n";
        break;
      case 7:
        c.script += "message " + std::to_string(value) + "\n";
        break;
      case 8:
        c.script += "now \"2026-03-0" + std::to_string(3 + value % 5) + " " + two(value % 24) +
                    ":" + two(value % 60) + "\"\n";
        break;
      case 9:
        c.script += "close\nadvance 1s\nstart\n";
        break;
      default:
        c.script += "advance 61s\nlines\n";
        break;
    }
  }
  c.script += "advance 3s\nlines\n";
  return c;
}

void lay_out(const Choice& c, const std::filesystem::path& phone_dir) {
  zefo::test::make_drive(phone_dir, 0);
  zefo::test::make_drive(phone_dir, 4);
  c.settings.write(phone_dir, 4);
  org::OrganizerStore store(phone_dir, org::StoreOptions{false});
  store.create();
  for (const auto& [number, bytes] : c.files) {
    store.put_items(number, std::vector<org::Item>{});
    store.write_data_bytes(number, bytes);
  }
  auto index = *store.index_bytes();
  if (c.index_mode == 1) index.resize(194 + c.index_extra % 437);
  if (c.index_mode == 2) index.resize(c.index_extra % 194);
  store.write_index_bytes(index);
}

struct Outcome {
  std::string printed;
  std::vector<std::string> log;
  std::vector<std::string> faults;
  std::vector<std::string> memory_reports;
  std::vector<std::string> message_boxes;
  std::size_t applet_blocks = 0;
  std::size_t armed_timers = 0;
};

// Timer records are logged by address, which differs between the two
// placements: they are named by first appearance in each started applet.
std::vector<std::string> normalised(const std::string& log) {
  static const std::regex timer(R"("timer": (\d+))");
  std::map<std::string, int> names;
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.find(R"("what": "create_process")") != std::string::npos) names.clear();
    std::string out;
    std::size_t last = 0;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), timer);
         it != std::sregex_iterator(); ++it) {
      const auto [name, added] = names.emplace((*it)[1].str(), static_cast<int>(names.size()));
      out += line.substr(last, static_cast<std::size_t>(it->position()) - last) + "\"timer\": \"t" +
             std::to_string(name->second) + "\"";
      last = static_cast<std::size_t>(it->position() + it->length());
    }
    lines.push_back(out + line.substr(last));
  }
  return lines;
}

Outcome play(const Choice& c, Family family, Cpu cpu,
             const std::vector<zefo::tool::scenario::Command>& commands) {
  zefo::test::TempDir dir;
  const auto phone_dir = dir.path() / "phone";
  lay_out(c, phone_dir);
  std::ostringstream log;
  std::ostringstream printed;
  Outcome outcome;
  {
    zefo::tool::Session session(zefo::tool::SessionOptions{phone_dir, family, c.start, &log, cpu});
    try {
      session.start();
      zefo::tool::scenario::run_all(session, commands, printed);
      if (session.running()) session.close();
    } catch (const std::exception& error) {
      printed << "stopped: " << error.what() << "\n";
    }
    auto& phone = session.phone();
    for (const auto& fault : phone.faults) outcome.faults.push_back(zefo::host::to_string(fault));
    outcome.memory_reports = phone.memory.reports();
    outcome.applet_blocks = phone.memory.outstanding(zefo::host::Owner::applet);
    outcome.armed_timers = phone.timers.armed_count();
    outcome.message_boxes = phone.message_boxes;
  }
  outcome.printed = printed.str();
  outcome.log = normalised(log.str());
  return outcome;
}

void compare(const Outcome& host, const Outcome& arm, const char* family) {
  const std::string on = std::string(" (") + family + ")";
  const std::size_t common = std::min(host.log.size(), arm.log.size());
  for (std::size_t i = 0; i < common; ++i)
    zefo::fuzz::check(host.log[i] == arm.log[i], "event " + std::to_string(i) + " differs" + on +
                                                     ":\n  host " + host.log[i] + "\n  arm  " +
                                                     arm.log[i]);
  zefo::fuzz::check(host.log.size() == arm.log.size(),
                    "the logs differ in length" + on + ": host " + std::to_string(host.log.size()) +
                        ", arm " + std::to_string(arm.log.size()));
  zefo::fuzz::check(host.printed == arm.printed, "the printed lines differ" + on + ":\n--- host\n" +
                                                     host.printed + "--- arm\n" + arm.printed);
  zefo::fuzz::check(host.faults == arm.faults, "the faults differ" + on);
  zefo::fuzz::check(host.memory_reports == arm.memory_reports, "the memory reports differ" + on);
  zefo::fuzz::check(host.message_boxes == arm.message_boxes, "the message boxes differ" + on);
  zefo::fuzz::check(host.applet_blocks == arm.applet_blocks, "the blocks left differ" + on);
  zefo::fuzz::check(host.armed_timers == arm.armed_timers, "the timers left differ" + on);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Choice choice = choose(data, size);
  const auto commands = zefo::tool::scenario::parse_script(choice.script);
  for (const Family family : {Family::nsg, Family::el}) {
    const Outcome host = play(choice, family, Cpu::host, commands);
    const Outcome arm = play(choice, family, Cpu::arm, commands);
    compare(host, arm, zefo::host::family_name(family).data());
  }
  return 0;
}
