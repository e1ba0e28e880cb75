#include "Platform/Sqlite/SqliteTrouble.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "Platform/Files.h"

namespace kelvo::sqlite {
namespace {

// A system error as the end of a cause, in words that do not depend on the process locale.
std::string troubleReason(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "permission denied";
    case ENOSPC:
    case EDQUOT:
      return "the disk or quota is full";
    case EROFS:
      return "the disk is read-only";
    case EIO:
      return "a disk error";
    case EMFILE:
    case ENFILE:
      return "too many open files";
    default:
      return std::error_code(error, std::generic_category()).message();
  }
}

// The system error that keeps this process from reading `path`; 0 when it may. Asked without
// opening the file: closing a descriptor of it would drop every lock this process's connections
// hold on it.
int troubleOpenError(const std::string& path) {
  return ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0 ? 0 : errno;
}

}  // namespace

Failure failureOf(int code, int systemError) {
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_INTERRUPT:
      return Failure::busy;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return Failure::damaged;
    case SQLITE_FULL:
      return Failure::full;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
      // SQLite names a file that cannot grow (a -shm, a write over the user's quota) "disk I/O
      // error"; the system's error tells.
      return systemError == ENOSPC || systemError == EDQUOT ? Failure::full : Failure::access;
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_NOLFS:
      return Failure::access;
    default:
      return Failure::none;
  }
}

Failure failureOf(const Connection& db) {
  return failureOf(sqlite3_extended_errcode(db.handle()), db.systemError());
}

Failure failureOf(const StoreError& error) {
  return failureOf(error.code(), error.systemError());
}

std::string accessCause(const std::string& path, std::string_view fallback) {
  const std::string name = files::lastPathComponent(path);
  struct ::stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int error = errno;
    if (error == EACCES) return name + "'s folder can't be entered (" + troubleReason(error) + ")";
    return name + " can't be opened (" + troubleReason(error) + ")";
  }
  if (S_ISDIR(st.st_mode)) return name + " is a folder, not a file";
  if (!S_ISREG(st.st_mode)) return name + " is not a regular file";
  if (int error = troubleOpenError(path)) {
    return name + " can't be opened (" + troubleReason(error) + ")";
  }
  bool walThere = false;
  bool shmThere = false;
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string side = path + suffix;
    if (!files::linkStat(side)) continue;
    (suffix[1] == 'w' ? walThere : shmThere) = true;
    if (int error = troubleOpenError(side)) {
      return name + suffix + " can't be opened (" + troubleReason(error) + ")";
    }
  }
  // A log left without its index: SQLite must make the -shm beside it before it reads.
  if (walThere && !shmThere) return name + "'s folder is full or not writable";
  return name + " can't be opened (" + std::string(fallback) + ")";
}

Diagnosis diagnoseUnopened(const std::string& path) {
  struct ::stat st {};
  if (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
    return {Trouble::empty, {}};
  }
  return {Trouble::unreadable, accessCause(path, "unable to open database file")};
}

Diagnosis diagnose(Connection& db, std::string_view baseTable) {
  auto byFailure = [&db]() -> std::optional<Diagnosis> {
    switch (failureOf(db)) {
      case Failure::busy:
        return Diagnosis{Trouble::busy, {}};
      case Failure::damaged:
        return Diagnosis{Trouble::damaged, {}};
      case Failure::full:
        return Diagnosis{Trouble::unreadable, "the disk or quota holding " +
                                                  files::lastPathComponent(db.path()) + " is full"};
      case Failure::access:
        return Diagnosis{Trouble::unreadable, accessCause(db.path(), db.errorMessage())};
      case Failure::none:
        break;
    }
    return std::nullopt;
  };
  if (auto found = byFailure()) return *found;
  // The failure was of the statement (no such table or column): the schema tells whether the
  // file is a store at all.
  auto st = Statement::tryPrepare(
      db,
      "SELECT count(*), count(CASE WHEN type IN ('table', 'view') AND name = ?1 THEN 1 END) "
      "FROM sqlite_schema");
  if (!st) return byFailure().value_or(Diagnosis{});
  try {
    st->bindText(1, baseTable);
  } catch (const StoreError&) {
    return Diagnosis{};
  }
  if (st->tryStep() != Statement::Step::row) return byFailure().value_or(Diagnosis{});
  if (st->columnInt64(0) == 0) return {Trouble::empty, {}};
  if (st->columnInt64(1) == 0) return {Trouble::foreign, {}};
  return Diagnosis{};
}

}  // namespace kelvo::sqlite
