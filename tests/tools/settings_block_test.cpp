// The settings editor's reading of a settings file from its item headers.
#include <gtest/gtest.h>

#include "tools/settings/settings_block.h"
#include "tools/settings/settings_file.h"

namespace {

namespace settings = zefo::tool::settings;

TEST(SettingsBlock, DefaultBlockGivesTheMenuTree) {
  const auto bytes = settings::default_block();
  const auto block = settings::parse(bytes);
  EXPECT_TRUE(block.problems.empty()) << settings::describe(block.problems.front());
  ASSERT_EQ(block.items.size(), 30u);
  const std::string tree = settings::show(bytes, block);
  // Top level, one level down, two levels down, with values and choices.
  EXPECT_NE(tree.find("\nReload Period min"), std::string::npos) << tree;
  EXPECT_NE(tree.find("\n  Show In                      Unlock"), std::string::npos) << tree;
  EXPECT_NE(tree.find("\n    Drawing lines              To UP"), std::string::npos) << tree;
  EXPECT_NE(tree.find("Lock | Unlock | Both  [CFG_SHOW_IN]"), std::string::npos) << tree;
  EXPECT_NE(tree.find("    Line Color                 255,255,0,100"), std::string::npos) << tree;
}

TEST(SettingsBlock, FollowsTheHeadersInTheFileNotAFixedLayout) {
  // A file whose "Show In" item offers a fourth choice: every later item moves
  // by 32 bytes, and the editor still finds them.
  auto bytes = settings::default_block();
  bytes[0x150 + 40] = 4;  // max of "Show In"
  bytes.insert(bytes.begin() + 0x1E0, 32, 0);
  const char extra[] = "Never";
  std::copy(extra, extra + sizeof extra - 1, bytes.begin() + 0x1E0);
  const auto block = settings::parse(bytes);
  ASSERT_EQ(block.items.size(), 30u);
  const auto found = settings::find(block, "Show In");
  EXPECT_EQ(found.item->choices.back(), "Never");
  settings::set_value(bytes, found, "never");
  EXPECT_EQ(bytes[0x17C], 3);
  EXPECT_EQ(settings::find(block, "Scrolling").item->offset, 0x1E0u + 32u);
  // Only the size is wrong.
  ASSERT_EQ(block.problems.size(), 1u);
  EXPECT_EQ(settings::describe(block.problems[0]), "offset 0x6C4: the file is 1764 bytes, a settings block is 1732");
}

}  // namespace
