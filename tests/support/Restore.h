// What a restore by hand does to a store's file, for the tests that restore one beside the
// stores and readers that hold it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Platform/Files.h"
#include "Platform/Sqlite/Sqlite.h"

namespace kelvo::test {

// Writes `bytes` over the file at `path` in place (truncated, then written), as a copy by hand
// does, from another process: a descriptor of the file opened and closed here would drop this
// process's locks on it, those of an open store's connection included. With `backupsTimes`, the
// file is then given times long past, as a copy that keeps the backup's times (`cp -p`) does.
inline void copyOver(const std::string& path, const std::string& bytes, bool backupsTimes = false) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    bool ok =
        fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    const struct ::timespec past[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    if (backupsTimes) ok = fd >= 0 && ::futimens(fd, past) == 0 && ok;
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

// Puts the file at `backup` at `path` as a restore does beside a store that holds it: renamed
// over it, or (`renamed` false) copied over it in place while another connection, which `holder`
// gets and the caller closes, is reading the file, so that the log the store holds waits for it.
inline void putBackupOver(const std::string& path, const std::string& backup, bool renamed,
                          sqlite3** holder) {
  if (renamed) {
    ASSERT_EQ(::rename(backup.c_str(), path.c_str()), 0);
    return;
  }
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), holder, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(*holder, "SELECT count(*) FROM t", nullptr, nullptr, nullptr), SQLITE_OK);
  copyOver(path, files::readFile(backup, 1 << 24).value_or(""));
}

// What SQLite's own check says of the file at `path`: "ok" when it is sound.
inline std::string integrityOf(const std::string& path) {
  auto db = sqlite::Connection::openReadOnly(path, sqlite::Origin::own);
  if (!db) return "cannot open";
  sqlite::Statement st(*db, "PRAGMA integrity_check");
  return st.step() ? st.columnText(0) : "no answer";
}

// Touches the file at `path` as `touch` does, from another process: opened for writing without
// truncating, its times set to now through that descriptor, closed. Nothing of it is written.
inline void touchFile(const std::string& path) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    bool ok = fd >= 0 && ::futimens(fd, nullptr) == 0;
    ok = fd >= 0 && ::close(fd) == 0 && ok;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Waits until a file written now gets a later time than the file at `path` was last changed: a
// restore by hand comes after the store's last write, which the file system's clock, ticking a few
// milliseconds at a time, would otherwise stamp alike.
inline void passFileClock(const std::string& path) {
  auto changed = [](const std::string& name) -> std::int64_t {
    struct ::stat st {};
    if (::stat(name.c_str(), &st) != 0) return 0;
    return static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  };
  const std::string probe = path + ".clock";
  const std::int64_t last = changed(path);
  for (;;) {
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);
    if (changed(probe) > last) break;
    ::usleep(500);
  }
  ::unlink(probe.c_str());
}

}  // namespace kelvo::test
