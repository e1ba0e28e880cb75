#include "Platform/Presence.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Files.h"
#include "support/OtherUser.h"
#include "support/TempDir.h"

namespace kelvo::files {
namespace {

// `presence` as a short line: "there", "missing", or "hidden <where, relative to the test
// folder> link|folder <errno>".
std::string presenceLine(const Presence& found, const std::string& base) {
  switch (found.state) {
    case Presence::State::there:
      return "there";
    case Presence::State::missing:
      return "missing";
    case Presence::State::hidden:
      break;
  }
  const std::string at =
      found.at.starts_with(base + "/") ? found.at.substr(base.size() + 1) : found.at;
  return "hidden " + at + (found.link ? " link " : " folder ") + std::to_string(found.error);
}

// Only a name that is not there at all, in a folder the user can search, or below folders not
// made yet, or under a file (where nothing can hide), is missing. A link that leads nowhere, at
// the name or on the way, and a folder that cannot be searched stop the look where they are.
// The look runs as the tests' second user, for whom a folder of mode 0600 cannot be searched.
TEST(Presence, OnlyWhatCannotHideIsMissing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to look as another user";
  const auto them = test::otherUserIds();
  ASSERT_TRUE(them) << "scripts/setup.sh creates " << test::otherUser;
  test::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string base = dir.file("home");
  ASSERT_TRUE(makeDirectories(base + "/folder", 0700));
  ASSERT_TRUE(makeDirectories(base + "/moved", 0700));
  ASSERT_TRUE(makeDirectories(base + "/closed/inner", 0700));
  ASSERT_TRUE(writeFileAtomically(base + "/folder/file", "x"));
  ASSERT_TRUE(writeFileAtomically(base + "/a-file", "x"));
  ASSERT_TRUE(writeFileAtomically(base + "/closed/inner/file", "x"));
  auto link = [&](const std::string& to, const std::string& name) {
    ASSERT_EQ(::symlink(to.c_str(), (base + "/" + name).c_str()), 0) << name;
  };
  link("folder/file", "link-to-file");
  link("folder", "link-to-folder");
  link("moved/file", "dangling");
  link("gone", "dangling-folder");
  link("loop", "loop");
  link("closed/inner/file", "link-into-closed");
  link("dangling", "link-to-dangling");
  const std::string enoent = std::to_string(ENOENT);
  const std::string eacces = std::to_string(EACCES);
  struct Row {
    const char* name;
    std::string path;  // in `base`
    std::string found;
  };
  const Row rows[] = {
      {"a file", "folder/file", "there"},
      {"a folder", "folder", "there"},
      {"the user's link to a file", "link-to-file", "there"},
      {"a file through a link to a folder", "link-to-folder/file", "there"},
      {"a folder that cannot be searched, itself", "closed", "there"},
      {"no such name in a folder that can be searched", "folder/none", "missing"},
      {"no such folder", "none/file", "missing"},
      {"no such folder, nor its folder", "none/deeper/file", "missing"},
      {"under a file", "a-file/file", "missing"},
      {"a link that leads nowhere", "dangling", "hidden dangling link " + enoent},
      {"a link to a link that leads nowhere", "link-to-dangling",
       "hidden link-to-dangling link " + enoent},
      {"a link that loops", "loop", "hidden loop link " + std::to_string(ELOOP)},
      {"in a folder that is a link that leads nowhere", "dangling-folder/file",
       "hidden dangling-folder link " + enoent},
      {"below a folder that is a link that leads nowhere", "dangling-folder/deeper/file",
       "hidden dangling-folder link " + enoent},
      {"in a folder that cannot be searched", "closed/file", "hidden closed folder " + eacces},
      {"behind a folder that cannot be searched", "closed/inner/file",
       "hidden closed folder " + eacces},
      {"a link into a folder that cannot be searched", "link-into-closed",
       "hidden link-into-closed link " + eacces},
  };
  ASSERT_TRUE(test::giveTree(base, *them));
  ASSERT_EQ(::chmod((base + "/closed").c_str(), 0600), 0);
  const std::vector<std::string> lines = test::seenAs(*them, [&] {
    std::vector<std::string> found;
    for (const Row& row : rows)
      found.push_back(presenceLine(presence(base + "/" + row.path), base));
    return found;
  });
  ASSERT_EQ(lines.size(), std::size(rows)) << ::testing::PrintToString(lines);
  for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(lines[i], rows[i].found) << rows[i].name;
  // Every walk up ends at a root that is there.
  EXPECT_EQ(presence("/").state, Presence::State::there);
  EXPECT_EQ(presence("").state, Presence::State::there);
  EXPECT_EQ(presence("no-such-name-here").state, Presence::State::missing);
}

// How a look that stopped is said, of the path looked up or of a folder below the stop.
TEST(Presence, HiddenBecauseSaysWhereTheLookStopped) {
  struct Row {
    Presence hidden;
    std::string subject;
    std::string said;
  };
  const Row rows[] = {
      {{Presence::State::hidden, "/d/x", true, ENOENT}, "/d/x", "is a link that leads nowhere"},
      {{Presence::State::hidden, "/d", true, ENOENT},
       "/d/x",
       "is behind a link that leads nowhere"},
      {{Presence::State::hidden, "/d", false, EACCES}, "/d", "can't be entered"},
      {{Presence::State::hidden, "/", false, EACCES},
       "/d",
       "is behind a folder that can't be searched"},
      {{Presence::State::hidden, "/d", true, EACCES},
       "/d",
       "is behind a folder that can't be searched"},
      {{Presence::State::hidden, "/d", true, ELOOP},
       "/d",
       std::string("can't be reached (") + std::strerror(ELOOP) + ")"},
  };
  for (const Row& row : rows) EXPECT_EQ(hiddenBecause(row.subject, row.hidden), row.said);
}

}  // namespace
}  // namespace kelvo::files
