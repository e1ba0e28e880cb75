#include "AI/BridgeConfig.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "Platform/Files.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(BridgeConfigTest, DecodesTheFiveKeysAndFallsBackToAllOnAsAWhole) {
  BridgeConfig allOn;
  BridgeConfig redactOff;
  redactOff.redact = false;
  BridgeConfig mixed;
  mixed.enabled = false;
  mixed.clipboard = false;
  struct Case {
    std::string text;
    BridgeConfig expected;
  } cases[] = {
      {R"({"redact":false})", redactOff},
      {R"({"redact":false,"other":7,"enabled":null})", redactOff},
      {R"({"enabled":false,"clipboard":false,"redact":true})", mixed},
      {R"({})", allOn},
      {R"({"enabled":0})", allOn},
      {R"({"enabled":"false"})", allOn},
      {R"({"redact":false,"enabled":0})", allOn},
      {R"([{"enabled":false}])", allOn},
      {"not json", allOn},
      {"", allOn},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    writeText(dir.file("bridge.json"), c.text);
    EXPECT_EQ(BridgeConfig::load(dir.path()), c.expected) << c.text;
  }
  EXPECT_FALSE(BridgeConfig::decode("[]"));
  EXPECT_EQ(BridgeConfig::decode(R"({"redact":false})"), redactOff);
}

TEST(BridgeConfigTest, MissingFifoFolderAndOversizedFilesMeanAllOn) {
  test::TempDir dir;
  EXPECT_EQ(BridgeConfig::load(dir.path()), BridgeConfig{});
  EXPECT_EQ(BridgeConfig::load(dir.file("no-such-folder")), BridgeConfig{});

  // A FIFO would block a plain read for ever.
  ASSERT_EQ(::mkfifo(dir.file("bridge.json").c_str(), 0600), 0);
  EXPECT_EQ(BridgeConfig::load(dir.path()), BridgeConfig{});
  std::filesystem::remove(dir.file("bridge.json"));

  std::filesystem::create_directory(dir.file("bridge.json"));
  EXPECT_EQ(BridgeConfig::load(dir.path()), BridgeConfig{});
  std::filesystem::remove(dir.file("bridge.json"));

  // Valid JSON just over the cap is not read; just under it is.
  std::string head = R"({"enabled":false})";
  std::string padded = head.substr(0, head.size() - 1) +
                       std::string(BridgeConfig::maxFileBytes - head.size(), ' ') + "}";
  ASSERT_EQ(padded.size(), BridgeConfig::maxFileBytes);
  writeText(dir.file("bridge.json"), padded);
  EXPECT_FALSE(BridgeConfig::load(dir.path()).enabled);
  writeText(dir.file("bridge.json"), padded + " ");
  EXPECT_TRUE(BridgeConfig::load(dir.path()).enabled);
}

TEST(BridgeConfigTest, SaveWritesSortedKeysWithOwnerOnlyModeAndLoadsBack) {
  test::TempDir dir;
  BridgeConfig config;
  config.writeTools = false;
  config.screenshots = false;
  config.save(dir.path());

  auto stat = files::stat(dir.file("bridge.json"));
  ASSERT_TRUE(stat);
  EXPECT_EQ(stat->mode, 0600u);
  auto text = files::readFile(dir.file("bridge.json"), 1 << 20);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{\n  \"clipboard\": true,\n  \"enabled\": true,\n  \"redact\": true,\n"
            "  \"screenshots\": false,\n  \"writeTools\": false\n}");
  EXPECT_EQ(BridgeConfig::load(dir.path()), config);
}

TEST(BridgeConfigTest, SaveIntoAMissingFolderThrowsAndCreatesNothing) {
  test::TempDir dir;
  std::string missing = dir.file("missing");
  EXPECT_THROW(BridgeConfig{}.save(missing), BridgeConfigSaveError);
  EXPECT_FALSE(files::exists(missing));
}

}  // namespace
}  // namespace kelvo
