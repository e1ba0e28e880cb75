#include "Platform/Directory.h"
#include "Platform/Files.h"
#include "Platform/OrderedFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace kelvo {
namespace {

std::string readAll(const std::string& path) {
  return files::readFile(path, 1 << 20).value_or("(none)");
}

// The names in the folder, sorted: a write leaves no stray temporary file behind.
std::vector<std::string> names(const std::string& folder) {
  std::vector<std::string> list = files::listNames(folder).value_or(std::vector<std::string>{});
  std::sort(list.begin(), list.end());
  return list;
}

// Accepts only texts that start with "ok".
std::optional<std::string> decodeOk(std::string_view bytes) {
  if (!bytes.starts_with("ok")) return std::nullopt;
  return std::string(bytes);
}

TEST(OrderedFile, AnOlderTicketNeverReplacesANewerList) {
  test::TempDir dir;
  const std::string path = dir.file("sub/list.json");
  files::OrderedFile file(path);
  const std::uint64_t first = file.ticket();
  const std::uint64_t second = file.ticket();
  ASSERT_LT(first, second);
  // The later change reaches the disk first, as when its thread overtakes the earlier one's.
  file.write(second, "ok second");
  file.write(first, "ok first");
  EXPECT_EQ(readAll(path), "ok second");
  file.write(file.ticket(), "ok third");
  EXPECT_EQ(readAll(path), "ok third");
  EXPECT_EQ(files::OrderedFile(path).load(100, decodeOk), "ok third");
}

TEST(OrderedFile, WhatCouldNotBeReadIsMovedAsideOnceBeforeTheFirstWrite) {
  struct Case {
    const char* name;
    std::uint64_t maxBytes;
  } cases[] = {{"does not decode", 100}, {"too large", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir.file("list.json");
    ASSERT_TRUE(files::writeFileAtomically(path, "[1,2"));
    files::OrderedFile file(path, [] { return 1765000000.0; });
    EXPECT_EQ(file.load(c.maxBytes, decodeOk), std::nullopt);
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"list.json"});  // reading moves nothing
    const std::vector<std::string> afterMove = {"list.json", "list.json.corrupt-20251206T054640"};
    file.write(file.ticket(), "ok 1");
    EXPECT_EQ(names(dir.path()), afterMove);
    EXPECT_EQ(readAll(dir.file("list.json.corrupt-20251206T054640")), "[1,2");
    EXPECT_EQ(readAll(path), "ok 1");
    file.write(file.ticket(), "ok 2");
    EXPECT_EQ(names(dir.path()), afterMove);
    EXPECT_EQ(readAll(path), "ok 2");
  }
}

TEST(OrderedFile, NothingReplacesAnUnreadableFileUntilItIsAside) {
  test::TempDir dir;
  const std::string path = dir.file("list.json");
  ASSERT_TRUE(files::writeFileAtomically(path, "[1,2"));
  // Every name the copy could take is taken, so moving it aside fails.
  const std::string base = path + ".corrupt-19700101T000000";
  for (int n = 1; n <= 1000; ++n) {
    ASSERT_TRUE(files::writeFileAtomically(n == 1 ? base : base + "-" + std::to_string(n), ""));
  }
  files::OrderedFile file(path, [] { return 0.0; });
  EXPECT_EQ(file.load(100, decodeOk), std::nullopt);
  file.write(file.ticket(), "ok 1");
  EXPECT_EQ(readAll(path), "[1,2");
  std::filesystem::remove(base + "-1000");
  file.write(file.ticket(), "ok 2");
  EXPECT_EQ(readAll(base + "-1000"), "[1,2");
  EXPECT_EQ(readAll(path), "ok 2");
}

}  // namespace
}  // namespace kelvo
