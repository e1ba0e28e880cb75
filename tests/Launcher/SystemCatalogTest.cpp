/*
 * Pins the built-in lists of system commands and settings panes: their sizes, unique ids, order at
 * chosen positions, confirmations and addresses. Both tests assert the size first, because the
 * later front, back and index lookups rely on it.
 */
#include "Launcher/SystemCatalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "Platform/Url.h"

namespace kelvo {
namespace {

TEST(SystemCatalogTest, Commands) {
  const auto& commands = SystemCommand::all();
  ASSERT_EQ(commands.size(), 19u);
  // A repeated id would collapse in this set, so its size matching the list's size proves that ids
  // are unique.
  std::set<std::string> ids;
  std::set<std::string> confirmed;
  for (const SystemCommand& command : commands) {
    ids.insert(command.id);
    // A command without a confirmation text stays out of the set, so the exact comparison below
    // also catches a confirmation added to another command.
    if (command.confirm) confirmed.insert(command.id);
  }
  EXPECT_EQ(ids.size(), 19u);
  EXPECT_EQ(confirmed, (std::set<std::string>{"restart", "shutdown", "logout", "emptyTrash",
                                              "quitAll", "resetRanking"}));
  EXPECT_EQ(commands.front().id, "sleep");
  EXPECT_EQ(commands.back().id, "resetRanking");
  auto quitAll = std::find_if(commands.begin(), commands.end(),
                              [](const SystemCommand& c) { return c.id == "quitAll"; });
  EXPECT_EQ(*quitAll->confirm,
            "Quit every open app (except Finder and Kelvo)? Apps with unsaved work will ask "
            "first.");
  EXPECT_EQ(commands[13].subtitle, "Type \u201Cemoji \u201D or \u201C:\u201D then a name");
}

TEST(SystemCatalogTest, PanesOpenByValidAddresses) {
  const auto& panes = SettingsPane::all();
  ASSERT_EQ(panes.size(), 52u);
  std::set<std::string> ids;
  for (const SettingsPane& pane : panes) {
    ids.insert(pane.id);
    // Parsing checks that the composed address is well formed.
    auto parsed = url::parse(pane.url());
    ASSERT_TRUE(parsed) << pane.url();
    EXPECT_EQ(parsed->scheme, "x-apple.systempreferences");
  }
  EXPECT_EQ(ids.size(), 52u);
  EXPECT_EQ(panes.front().url(), "x-apple.systempreferences:com.apple.wifi-settings-extension");
  EXPECT_EQ(panes[26].url(),
            "x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?"
            "Privacy_Accessibility");
}

}  // namespace
}  // namespace kelvo
