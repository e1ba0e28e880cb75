// What a restore by hand does to a store's file, for the tests that restore one beside the
// stores and readers that hold it.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "Platform/Files.h"
#include "Platform/Sqlite/Sqlite.h"

namespace kelvo::test {

// Writes `bytes` over the file at `path` in place (truncated, then written), as a copy by hand
// does, from another process: a descriptor of the file opened and closed here would drop this
// process's locks on it, those of an open store's connection included.
inline void copyOver(const std::string& path, const std::string& bytes) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    bool ok =
        fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ok = fd >= 0 && ::close(fd) == 0 && ok;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Puts a copy of the file at `backup` in the place of the file at `path` by a rename, as a restore
// by hand does: the copy is made in the same folder first, and the path then names another file
// while descriptors open on the earlier one keep it.
inline void renameOver(const std::string& path, const std::string& backup) {
  const std::string placed =
      (std::filesystem::path(path).parent_path() / "restoring.sqlite").string();
  ASSERT_TRUE(files::copyFile(backup, placed));
  ASSERT_EQ(std::rename(placed.c_str(), path.c_str()), 0);
}

// What SQLite's own check says of the file at `path`: "ok" when it is sound.
inline std::string integrityOf(const std::string& path) {
  auto db = sqlite::Connection::openReadOnly(path, sqlite::Origin::own);
  if (!db) return "cannot open";
  sqlite::Statement st(*db, "PRAGMA integrity_check");
  return st.step() ? st.columnText(0) : "no answer";
}

}  // namespace kelvo::test
