// kelvo-memory-data --from-screenshots builds a memory from any sample folder: every
// screenshot of the folder's index (and every clip of its clipboard) synced into
// memory.sqlite with the program's default embedder, and embedded until nothing is pending.
#include <gtest/gtest.h>

#include <algorithm>

#include "Memory/MemoryEngine.h"
#include "Platform/Files.h"
#include "Stores/ClipStore.h"
#include "Stores/ScreenshotStore.h"
#include "support/SampleData.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

test::RunResult memoryData(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {std::string(KELVO_TOOLS_DIR) + "/kelvo-memory-data"};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::run(argv, {});
}

TEST(MemoryDataTool, BuildsTheMemoryOfASampleFolderFromItsScreenshots) {
  test::TempDir dir;
  const std::string folder = dir.file("data");
  test::fillSampleData(folder, test::defaultSampleDescription());
  std::vector<std::string> expected;
  for (const auto& record : ScreenshotStore(files::join(folder, "kelvo.sqlite")).allRecords()) {
    expected.push_back("screenshot:" + std::to_string(record.id));
  }
  ClipFilter all;
  all.limit = -1;
  for (const auto& clip : ClipStore(files::join(folder, "clipboard.sqlite")).clips(all)) {
    if (auto item = MemoryEngine::item(clip, std::nullopt)) expected.push_back(item->key);
  }
  std::sort(expected.begin(), expected.end());
  ASSERT_GE(expected.size(), 3u);

  const auto embedder = MemoryEmbedder::make(std::nullopt);
  // Twice: a second run over an unchanged folder changes nothing and still succeeds.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const auto result = memoryData({folder, "--from-screenshots"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "memory: " + std::to_string(expected.size()) + " items, model " +
                              embedder->modelID() + "\n");

    MemoryEngine engine(MemoryStore::openReadOnly(files::join(folder, "memory.sqlite")), embedder,
                        40'000);
    std::vector<std::string> keys;
    for (const auto& item : engine.store().recent(1000)) keys.push_back(item.key);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(engine.pendingCount(), 0);
    EXPECT_FALSE(engine.store().vectors(embedder->modelID(), 1000).empty());
  }
}

TEST(MemoryDataTool, RefusesAFolderWithoutAScreenshotIndex) {
  test::TempDir dir;
  const std::string folder = dir.file("empty");
  ASSERT_TRUE(files::makeDirectories(folder));
  auto result = memoryData({folder, "--from-screenshots"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("no screenshot index"), std::string::npos) << result.err;
  EXPECT_FALSE(files::exists(files::join(folder, "memory.sqlite")));
  EXPECT_FALSE(files::exists(files::join(folder, "kelvo.sqlite")));

  result = memoryData({folder, "--from-screenshots", "extra"});
  EXPECT_EQ(result.status, 2);
}

}  // namespace
}  // namespace kelvo
