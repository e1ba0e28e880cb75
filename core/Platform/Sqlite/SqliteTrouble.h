// What keeps a read-only reader from reading a database of the data folder, told apart so
// that its answer names what happened: a file that is not there yet, a file locked elsewhere
// or a read the deadline cut short, a damaged file, a database of another program, or a file
// that cannot be read now (permissions, a full disk, side files that cannot be opened or made,
// something else in its place).
//
// Pure functions of the file system and of a connection's last failure; any thread may call
// them, a connection's from the thread that runs its statements.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "Platform/Sqlite/Sqlite.h"

namespace kelvo::sqlite {

enum class Trouble {
  none,        // nothing found wrong: the failure was of the statement itself
  empty,       // no file, or a database without a single table: nothing there yet
  busy,        // a lock held elsewhere, or the deadline
  damaged,     // SQLITE_CORRUPT or SQLITE_NOTADB
  foreign,     // a database with tables, but not the store's (or not a layout it can read)
  unreadable,  // cannot be read now; `cause` says why
};

struct Diagnosis {
  Trouble trouble = Trouble::none;
  // For `unreadable`: a phrase that names the file and the cause, such as "kelvo.sqlite's
  // folder is full or not writable" (no final period).
  std::string cause;
  bool operator==(const Diagnosis&) const = default;
};

// What kind of failure a SQLite call met: the one sorting of result codes that the stores, the
// readers and the connection ask.
enum class Failure {
  none,     // no failure, or one of the statement itself (no such table, a constraint …)
  busy,     // a lock held elsewhere or the deadline: SQLITE_BUSY, SQLITE_LOCKED, SQLITE_INTERRUPT
  damaged,  // not a database, or damaged: SQLITE_NOTADB or SQLITE_CORRUPT
  access,   // a file that cannot be opened, read or made now: SQLITE_CANTOPEN, SQLITE_IOERR,
            // SQLITE_PERM, SQLITE_READONLY or SQLITE_NOLFS
  full,     // SQLITE_FULL, or a file that cannot be opened or grow because the disk or the
            // user's quota is full (SQLite names it "disk I/O error": ENOSPC or EDQUOT below)
};

// The kind of SQLite's result code `code` (extended codes included). `systemError` is the
// system's error SQLite recorded with it (`sqlite3_system_errno`, 0 when unknown); it counts
// only with SQLITE_IOERR and SQLITE_CANTOPEN, the failures SQLite records it for: after any
// other it is left over from an earlier failure.
Failure failureOf(int code, int systemError);
// The last failure on `db`.
Failure failureOf(const Connection& db);
Failure failureOf(const StoreError& error);

// Why the database at `path` cannot be read now, found by looking at it and its side files as
// SQLite needs them: its folder cannot be entered, it is a folder or not a regular file, it or
// its -wal or -shm cannot be opened, or a -wal lies there without a -shm that the folder has
// no room or permission for. `fallback` (SQLite's own reason) when none of these is seen.
std::string accessCause(const std::string& path, std::string_view fallback);

// A database at `path` that could not be opened at all: `empty` when nothing is there (nor
// its folder), else `unreadable` with its cause.
Diagnosis diagnoseUnopened(const std::string& path);

// After a read on `db` failed or found the store's layout wanting: busy, damaged or
// unreadable by the failure itself (a full disk named as full, "the disk holding kelvo.sqlite is
// full"); otherwise by the file's schema, read here: `empty` for
// no table at all, `foreign` when no table or view is named `baseTable`, else `none`.
Diagnosis diagnose(Connection& db, std::string_view baseTable);

// Runs `read`, a read of a store on `db` that never throws, under the connection's lock, and
// returns what it read. `trouble`, when given, learns whether the file could be read whole:
// `damaged` when a statement of the read (or the file's opening again before one, see
// `Connection::damageMet`) found it not a database or damaged, whatever rows came back; else
// `busy` when a lock held elsewhere or an interruption cut a statement of it short, or a file
// put at the path was not open yet (`Connection::busyMet`); else `none`. Rows that fail to step
// read as fewer rows, so only this tells a read cut short from nothing to find. Each statement
// counts its own failure as it fails: the connection's last error says nothing once a later
// statement of the read succeeded.
template <class Read>
std::invoke_result_t<Read> readNotingTrouble(Connection& db, Trouble* trouble, Read&& read) {
  auto guard = db.lock();
  const std::uint64_t damageBefore = db.damageMet();
  const std::uint64_t busyBefore = db.busyMet();
  auto out = std::forward<Read>(read)();
  if (trouble != nullptr) {
    *trouble = db.damageMet() != damageBefore ? Trouble::damaged
               : db.busyMet() != busyBefore   ? Trouble::busy
                                              : Trouble::none;
  }
  return out;
}

}  // namespace kelvo::sqlite
