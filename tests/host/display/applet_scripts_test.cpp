// Every writing system as the loaded applet shows it on each family's idle
// screen, on the host image and on the phone's ARM image: one row per script,
// checked by eye once and pinned. The two CPUs must paint the same pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/organizer/store.h"
#include "reference.h"
#include "scripts.h"
#include "tests/support/settings_image.h"
#include "tests/support/temp_phone.h"
#include "tools/session/session.h"

namespace zefo::host {
namespace {

using tool::Cpu;

std::string utf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size())
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

constexpr int txt_y = 100;  // one row "To DOWN": the row spans txt_y + 1 to txt_y + 1 + 14

// The applet's block (both separators and the row between them) with one
// appointment whose text is `text`, later today.
Image applet_row(Family family, Cpu cpu, std::u16string_view text) {
  test::TempDir dir;
  test::make_drive(dir.path(), 0);
  test::make_drive(dir.path(), 4);
  const base::DateTime now{2026, 3, 3, 10, 15, 0};
  organizer::OrganizerStore store(dir.path(), {.sync = false});
  store.create();
  organizer::Appointment a;
  a.start = {2026, 3, 3, 14, 5, 0};
  a.end = {2026, 3, 3, 15, 0, 0};
  a.text = utf8(text);
  store.add(a);
  namespace setting = test::setting;
  test::SettingsImage()
      .set(setting::ENA_START_DMN, 1)
      .set(setting::ENA_SHOW_APP_TYPE, 0)
      .set(setting::MAX_APP_SHOWED, 1)
      .set(setting::TXT_Y, txt_y)
      .set(setting::DRW_LINES, 0)
      .write(dir.path());
  tool::Session session(tool::SessionOptions{dir.path(), family, now, nullptr, cpu});
  session.start();
  session.advance(2 * ticks_per_second);
  const Image& screen = session.phone().display.screen();
  Image block(screen.width(), 18);
  for (int y = 0; y < block.height(); ++y)
    for (int x = 0; x < block.width(); ++x) block.at(x, y) = screen.at(x, txt_y - 2 + y);
  session.close();
  EXPECT_TRUE(session.phone().faults.empty());
  return block;
}

std::vector<Cpu> cpus() {
#ifdef ZEFO_TEST_ARM
  return {Cpu::host, Cpu::arm};
#else
  return {Cpu::host};
#endif
}

TEST(AppletScripts, EveryScriptReadsRightOnBothFamiliesAndCpus) {
  for (const Family family : {Family::nsg, Family::el}) {
    SCOPED_TRACE(family_name(family));
    std::optional<Image> host_table;
    for (const Cpu cpu : cpus()) {
      std::optional<Image> table;
      int y = 0;
      for (const auto& script : test::script_texts) {
        SCOPED_TRACE(script.name);
        const Image row = applet_row(family, cpu, script.text);
        if (!table)
          table.emplace(row.width(), row.height() * static_cast<int>(test::script_texts.size()));
        for (int r = 0; r < row.height(); ++r, ++y)
          for (int x = 0; x < row.width(); ++x) table->at(x, y) = row.at(x, r);
      }
      if (!host_table)
        host_table = table;
      else
        EXPECT_TRUE(*table == *host_table) << "the ARM image paints other pixels";
    }
    EXPECT_TRUE(
        test::matches_reference(*host_table, "applet_scripts_" + std::string(family_name(family))));
  }
}

}  // namespace
}  // namespace zefo::host
