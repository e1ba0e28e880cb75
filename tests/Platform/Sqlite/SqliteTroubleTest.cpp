#include "Platform/Sqlite/SqliteTrouble.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>

namespace kelvo::sqlite {
namespace {

// The kinds meet where callers once sorted codes each their own way: extended codes count by
// their primary code, a lock of this connection's own counts as busy, and the system's error
// names a full disk only beside the failures SQLite records it for, never left over from an
// earlier one.
TEST(SqliteTroubleTest, SortsEachFailureOnce) {
  struct Case {
    int code;
    int systemError;
    Failure kind;
  };
  const Case cases[] = {
      {SQLITE_OK, ENOSPC, Failure::none},
      {SQLITE_CONSTRAINT_UNIQUE, 0, Failure::none},
      {SQLITE_BUSY_SNAPSHOT, 0, Failure::busy},
      {SQLITE_LOCKED_SHAREDCACHE, 0, Failure::busy},
      {SQLITE_INTERRUPT, 0, Failure::busy},
      {SQLITE_CORRUPT_VTAB, 0, Failure::damaged},
      {SQLITE_NOTADB, 0, Failure::damaged},
      {SQLITE_FULL, 0, Failure::full},
      {SQLITE_IOERR_SHMSIZE, ENOSPC, Failure::full},
      {SQLITE_IOERR_WRITE, EDQUOT, Failure::full},
      {SQLITE_CANTOPEN, ENOSPC, Failure::full},
      {SQLITE_IOERR_READ, EIO, Failure::access},
      {SQLITE_READONLY_CANTINIT, ENOSPC, Failure::access},
      {SQLITE_PERM, EDQUOT, Failure::access},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failureOf(c.code, c.systemError), c.kind) << c.code << " " << c.systemError;
  }
}

}  // namespace
}  // namespace kelvo::sqlite
