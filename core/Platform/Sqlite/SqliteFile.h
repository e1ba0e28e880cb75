// What a SQLite file tells of itself: the numbers its pragmas read and the bytes its tables'
// pages take. What a step that grows the file weighs against the free space, and never throws:
// a file that cannot tell reads as the least it could be. And the room a step claims in the
// file and its log before it writes, and the part of it the file keeps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Sqlite/Sqlite.h"

struct sqlite3_file;

namespace kelvo::sqlite {

// The number a PRAGMA of the file reads, such as "page_count"; 0 when it cannot be read or is
// below 0. Never throws.
std::int64_t pragmaOf(sqlite::Connection& db, const char* name);
// The file's page size, and 512 (SQLite's least) when it cannot be read.
std::uint64_t pageSizeOf(sqlite::Connection& db);

// The bytes the pages of `tables` take in the file (SQLite's "dbstat"); nothing when the file
// cannot tell. Never throws.
std::optional<std::uint64_t> pageBytes(sqlite::Connection& db,
                                       const std::vector<std::string>& tables);

// Whether blocks the file system holding `path` gives a file stay the file's to write over: false
// where a write over them may still need new room (copy-on-write file systems: btrfs, ZFS) or
// where the server may not hold them for the file (NFS, SMB), and where it cannot be told.
bool keepsGivenBlocks(const std::string& path);

// What a claim of room found.
enum class Claim {
  held,     // the files take the bytes asked
  lacking,  // the system refused the room (a full disk or quota); what it gave stays claimed
  failed,   // the system refused for another reason (`systemError` tells it)
};
struct ClaimResult {
  Claim claim = Claim::held;
  int systemError = 0;
};

// Makes the database file take `fileBytes` and its write-ahead log `logBytes` on the disk, ahead
// of the writes that will fill them: a file shorter than that is given the zeros it lacks,
// written through SQLite's own file, so that the system hands the blocks to the file now (and
// charges them to its owner's quota) as it does for a page written. SQLite reads
// neither file past what its header and frames say, writes its pages and frames over the room as
// they come, and gives the database file's room back when a checkpoint has copied the whole log
// in. The database file is written only past its last page, so a checkpoint copying a page in
// meanwhile is never met. Only inside a write transaction of `db`: no other connection then
// appends to the log, nor commits a page past the file's last.
ClaimResult claimRoom(sqlite::Connection& db, std::uint64_t fileBytes, std::uint64_t logBytes);

// The file layer our stores open their files through: SQLite's own unix files, except that a
// database file whose connection keeps room (`keepRoom`) is cut back by that connection to no
// less than its pages and the room kept. SQLite otherwise cuts the file to its pages whenever a
// checkpoint has copied the whole log in, or when the last connection closes, which gives a
// claim back to the disk at once: a capture that comes next grows the file again and, on a full
// disk or quota, cannot. Other programs, and connections that keep nothing, cut as SQLite does.
const char* keepingFiles();
// SQLite's own unix file inside a database file opened through `keepingFiles`; `file` itself for
// any other file (null stays null).
sqlite3_file* unixFileOf(sqlite3_file* file);
// Has every cut of the database file `db` makes leave up to `bytes` past the file's pages, of
// the room the file already takes (it never grows the file). False for a file not opened through
// `keepingFiles` (nothing is kept then).
bool keepRoom(sqlite::Connection& db, std::uint64_t bytes);

}  // namespace kelvo::sqlite
