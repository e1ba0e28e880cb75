#include "AI/BridgeConfig.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Clock.h"
#include "Platform/Files.h"
#include "support/FakeDesktop.h"
#include "support/OtherUser.h"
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

// kelvo-mcp's reading: a file that may hold a switch turned off never turns the tools on.
// Only no file or an empty one is all on; everything `load` falls back from is nothing.
TEST(BridgeConfigTest, ReadGivesNothingForAFileThatExistsButCannotBeReadOrDecoded) {
  BridgeConfig enabledOff;
  enabledOff.enabled = false;
  const std::string off = R"({"enabled":false})";
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    std::optional<BridgeConfig> read;
  };
  const Case cases[] = {
      {"no file", [](const std::string&) {}, BridgeConfig{}},
      {"an empty file", [](const std::string& p) { writeText(p, ""); }, BridgeConfig{}},
      {"switched off", [&](const std::string& p) { writeText(p, off); }, enabledOff},
      {"behind a byte order mark",
       [&](const std::string& p) { writeText(p, "\xEF\xBB\xBF" + off); }, std::nullopt},
      {"trailing text", [&](const std::string& p) { writeText(p, off + " and more"); },
       std::nullopt},
      {"a string for a switch",
       [](const std::string& p) { writeText(p, R"({"enabled":"false"})"); }, std::nullopt},
      {"blanks only", [](const std::string& p) { writeText(p, " \n"); }, std::nullopt},
      {"over the cap",
       [&](const std::string& p) {
         writeText(p, off + std::string(BridgeConfig::maxFileBytes, ' '));
       },
       std::nullopt},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       std::nullopt},
      {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    c.make(dir.file("bridge.json"));
    EXPECT_EQ(BridgeConfig::read(dir.path()).switches, c.read);
    EXPECT_EQ(BridgeConfigReader(dir.path()).load().switches, c.read);
    // The desktop program's own reading keeps its contract: every problem is all on.
    if (!c.read) {
      EXPECT_EQ(BridgeConfig::load(dir.path()), BridgeConfig{});
    }
  }
  EXPECT_EQ(BridgeConfig::read("/nonexistent-kelvo-folder").switches, BridgeConfig{});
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

// Sets the file's modification time `secondsAgo` before the wall clock (its status-change
// time moves to now, as any change of a file's times does).
void age(const std::string& path, double secondsAgo) {
  Date when = systemNow() - secondsAgo;
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(when);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

BridgeConfig redactOff() {
  BridgeConfig config;
  config.redact = false;
  return config;
}

TEST(BridgeConfigReaderTest, EveryChangeOfTheFileIsSeenAtTheNextLoad) {
  test::TempDir dir;
  const std::string path = dir.file("bridge.json");
  BridgeConfig enabledOff;
  enabledOff.enabled = false;
  // Each change follows a load that may keep its parse (the file's times are an hour old), and
  // must show at the very next load.
  struct Case {
    const char* name;
    std::function<void()> change;
    std::optional<BridgeConfig> expected;
  } cases[] = {
      {"rewritten in place, same size",
       [&] {
         writeText(path, R"({"redact":true })");
         age(path, 3600);
       },
       BridgeConfig{}},
      {"replaced atomically", [&] { enabledOff.save(dir.path()); }, enabledOff},
      {"removed", [&] { std::filesystem::remove(path); }, BridgeConfig{}},
      {"a FIFO in its place",
       [&] {
         std::filesystem::remove(path);
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
       },
       std::nullopt},
      {"grown over the cap",
       [&] {
         writeText(path, R"({"redact":false})" + std::string(BridgeConfig::maxFileBytes, ' '));
       },
       std::nullopt},
      {"emptied",
       [&] {
         writeText(path, "");
         age(path, 3600);
       },
       BridgeConfig{}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(path);
    writeText(path, R"({"redact":false})");
    age(path, 3600);
    BridgeConfigReader reader(dir.path());
    ASSERT_EQ(reader.load().switches, redactOff()) << c.name;
    ASSERT_EQ(reader.load().switches, redactOff()) << c.name;
    c.change();
    EXPECT_EQ(reader.load().switches, c.expected) << c.name;
  }
}

TEST(BridgeConfigReaderTest, ReusesAParseOnlyOfAFileThatWasOverASecondOldWhenRead) {
  test::TempDir dir;
  const std::string path = dir.file("bridge.json");
  writeText(path, R"({"redact":false})");
  age(path, 0);
  const Date modified = static_cast<Date>(files::stat(path)->modifiedNs) / 1e9;
  Date now = modified;
  BridgeConfigReader reader(dir.path(), [&now] { return now; });

  // Each step: the clock, then how many reads the reader has made after its load.
  struct Step {
    double sinceModified;
    std::uint64_t reads;
  } steps[] = {
      {0.5, 1},  // fresh: read, not kept
      {0.9, 2},  // still fresh
      {5, 3},    // old now, but the last read was of a fresh file: read again, and keep it
      {6, 3},    // unchanged and old: reused
      {600, 3}, {-10, 4},  // a clock set back: the file is fresh again
      {7, 5},   {8, 5},
  };
  for (const auto& step : steps) {
    now = modified + step.sinceModified;
    EXPECT_EQ(reader.load().switches, redactOff()) << step.sinceModified;
    EXPECT_EQ(reader.reads(), step.reads) << step.sinceModified;
  }

  // A file dated in the future (a skewed clock) is never kept.
  BridgeConfigReader skewed(dir.path(), [modified] { return modified - 30; });
  for (int i = 0; i < 3; ++i) EXPECT_EQ(skewed.load().switches, redactOff());
  EXPECT_EQ(skewed.reads(), 3u);

  // A missing file is all on; garbage is nothing, and once settled it is kept like any parse.
  BridgeConfigReader missing(dir.file("elsewhere"));
  EXPECT_EQ(missing.load().switches, BridgeConfig{});
  writeText(path, "not json");
  age(path, 3600);
  BridgeConfigReader garbage(dir.path());
  EXPECT_EQ(garbage.load().switches, std::nullopt);
  EXPECT_EQ(garbage.load().switches, std::nullopt);
  EXPECT_EQ(garbage.reads(), 1u);
}

// A link at bridge.json is read through only where no other user could have made it or chosen
// where it leads: a planted one must not turn redaction off, nor turn kelvo-mcp's tools on.
TEST(BridgeConfigTest, ALinkAnotherUserCouldHaveMadeIsNotReadThrough) {
  const auto them = test::otherUserIds();
  ASSERT_TRUE(them) << "run scripts/setup.sh --test first";
  struct Case {
    const char* name;
    bool theirLink;
    mode_t dataMode;
    mode_t targetFolderMode;
    bool followed;
  } cases[] = {
      {"their link in our folder", true, 0700, 0700, false},
      {"our link in a folder others can write to", false, 0777, 0700, false},
      {"our link to a file in a folder others can write to", false, 0700, 0777, false},
      {"our link in our folder", false, 0700, 0700, true},
  };
  BridgeConfig redactOff;
  redactOff.redact = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string data = dir.file("data");
    const std::string elsewhere = dir.file("elsewhere");
    ASSERT_TRUE(files::makeDirectories(data) && files::makeDirectories(elsewhere));
    writeText(elsewhere + "/chosen.json", R"({"redact":false})");
    const std::string link = data + "/bridge.json";
    ASSERT_EQ(::symlink((elsewhere + "/chosen.json").c_str(), link.c_str()), 0);
    if (c.theirLink) {
      ASSERT_EQ(::lchown(link.c_str(), them->uid, them->gid), 0);
    }
    ASSERT_EQ(::chmod(data.c_str(), c.dataMode), 0);
    ASSERT_EQ(::chmod(elsewhere.c_str(), c.targetFolderMode), 0);
    // The desktop program starts afresh; kelvo-mcp cannot read the settings and refuses.
    EXPECT_EQ(BridgeConfig::load(data), c.followed ? redactOff : BridgeConfig{});
    const std::optional<BridgeConfig> mcp =
        c.followed ? std::optional<BridgeConfig>(redactOff) : std::nullopt;
    EXPECT_EQ(BridgeConfig::read(data).switches, mcp);
    EXPECT_EQ(BridgeConfigReader(data).load().switches, mcp);
  }
}

// kelvo-mcp's reading as a short line: "all on", "enabled off", "the file", or "the folder:
// <cause>".
std::string bridgeConfigTestLine(const BridgeSettings& settings) {
  if (settings.switches) {
    BridgeConfig enabledOff;
    enabledOff.enabled = false;
    if (*settings.switches == BridgeConfig{}) return "all on";
    return *settings.switches == enabledOff ? "enabled off" : "other switches";
  }
  return settings.folderCause.empty() ? "the file" : "the folder: " + settings.folderCause;
}

// Only bridge.json that is not there at all, in a data folder the user can search, or a data
// folder not made yet (or a file where it should be, which hides nothing) is all on. The user's
// link that leads nowhere, at bridge.json or at the data folder, and a folder the user cannot
// search may hide the switches the user turned off: the file, or the data folder, is named as
// the cause. Both of kelvo-mcp's readings answer alike. Read as the tests' second user, the owner
// of every folder and link, for whom a folder of mode 0600 cannot be searched.
TEST(BridgeConfigTest, OnlySettingsThatCannotHideAreAllOn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to read as another user";
  const auto them = test::otherUserIds();
  ASSERT_TRUE(them) << "scripts/setup.sh creates " << test::otherUser;
  const std::string off = R"({"enabled":false})";
  test::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string base = dir.file("home");
  ASSERT_TRUE(files::makeDirectories(base + "/elsewhere", 0700));
  ASSERT_TRUE(files::makeDirectories(base + "/closed", 0700));
  writeText(base + "/closed/bridge.json", off);
  writeText(base + "/a-file", "x");
  std::vector<std::string> closed = {base + "/closed"};  // mode 0600 once the tree is theirs
  auto link = [](const std::string& to, const std::string& at) {
    ASSERT_EQ(::symlink(to.c_str(), at.c_str()), 0) << at;
  };
  struct Row {
    const char* name;
    // Makes the row's data folder, given its path; none for a data folder not made yet.
    std::function<void(const std::string& data)> make;
    std::string read;
    std::string dataDir = "";  // when set, the data folder instead (a path in `base`)
  };
  auto folderWith = [](std::function<void(const std::string&)> then) {
    return [then](const std::string& data) {
      ASSERT_TRUE(files::makeDirectories(data, 0700));
      then(data);
    };
  };
  const Row rows[] = {
      {"switched off",
       folderWith([&](const std::string& d) { writeText(d + "/bridge.json", off); }),
       "enabled off"},
      {"the user's link to the file", folderWith([&](const std::string& d) {
         writeText(base + "/elsewhere/kept.json", off);
         link(base + "/elsewhere/kept.json", d + "/bridge.json");
       }),
       "enabled off"},
      {"no file in the user's data folder", folderWith([](const std::string&) {}), "all on"},
      {"no data folder yet", [](const std::string&) {}, "all on"},
      {"no data folder, nor its folder", nullptr, "all on"},
      {"a file where the data folder should be", nullptr, "all on", "a-file"},
      {"the user's link that leads nowhere", folderWith([&](const std::string& d) {
         link(base + "/elsewhere/moved.json", d + "/bridge.json");
       }),
       "the file"},
      {"the user's link into a folder the user cannot search",
       folderWith(
           [&](const std::string& d) { link(base + "/closed/bridge.json", d + "/bridge.json"); }),
       "the file"},
      {"a data folder the user cannot search", folderWith([&](const std::string& d) {
         writeText(d + "/bridge.json", off);
         closed.push_back(d);
       }),
       "the folder: Kelvo's data folder can't be entered"},
      {"a data folder behind a folder the user cannot search", nullptr,
       "the folder: Kelvo's data folder is behind a folder that can't be searched", "closed/data"},
      {"a data folder that is the user's link that leads nowhere",
       [&](const std::string& d) { link(base + "/gone", d); },
       "the folder: Kelvo's data folder is a link that leads nowhere"},
      {"a data folder behind the user's link that leads nowhere", nullptr,
       "the folder: Kelvo's data folder is behind a link that leads nowhere", "to-gone/data"},
  };
  link(base + "/gone", base + "/to-gone");
  ASSERT_TRUE(files::makeDirectories(base + "/closed/data", 0700));
  std::vector<std::string> folders;
  for (size_t i = 0; i < std::size(rows); ++i) {
    const std::string data = base + "/data-" + std::to_string(i);
    if (!rows[i].dataDir.empty()) {
      folders.push_back(base + "/" + rows[i].dataDir);
    } else {
      folders.push_back(rows[i].make ? data : data + "/deeper");
      if (rows[i].make) rows[i].make(data);
    }
  }
  ASSERT_TRUE(test::giveTree(base, *them));
  for (const std::string& folder : closed) ASSERT_EQ(::chmod(folder.c_str(), 0600), 0);
  const std::vector<std::string> lines = test::seenAs(*them, [&] {
    std::vector<std::string> readings;
    for (const std::string& data : folders) {
      readings.push_back(bridgeConfigTestLine(BridgeConfig::read(data)) + " | " +
                         bridgeConfigTestLine(BridgeConfigReader(data).load()));
    }
    return readings;
  });
  ASSERT_EQ(lines.size(), std::size(rows)) << ::testing::PrintToString(lines);
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(lines[i], rows[i].read + " | " + rows[i].read) << rows[i].name;
  }
}

}  // namespace
}  // namespace kelvo
