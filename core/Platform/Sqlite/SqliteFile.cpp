#include "Platform/Sqlite/SqliteFile.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include <sqlite3.h>
#include <sys/statfs.h>

namespace kelvo::sqlite {

std::int64_t pragmaOf(sqlite::Connection& db, const char* name) {
  auto st = Statement::tryPrepare(db, std::string("PRAGMA ") + name);
  if (!st || st->tryStep() != Statement::Step::row) return 0;
  return std::max<std::int64_t>(st->columnInt64(0), 0);
}

std::uint64_t pageSizeOf(sqlite::Connection& db) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(pragmaOf(db, "page_size"), 512));
}

std::optional<std::uint64_t> pageBytes(sqlite::Connection& db,
                                       const std::vector<std::string>& tables) {
  std::uint64_t total = 0;
  for (const auto& table : tables) {
    auto st =
        Statement::tryPrepare(db, "SELECT coalesce(sum(pgsize), 0) FROM dbstat WHERE name = ?");
    if (!st) return std::nullopt;
    st->bindText(1, table);
    if (st->tryStep() != Statement::Step::row) return std::nullopt;
    total += static_cast<std::uint64_t>(std::max<std::int64_t>(st->columnInt64(0), 0));
  }
  return total;
}

namespace {

// The room is written in pieces of this many zero bytes, each ending on a block's end: a few
// writes a claim, and no block left half given. SQLite's unix files write at most 128 KB less a
// byte in one call, and the largest page there is.
constexpr std::int64_t kRoomPiece = 64 * 1024;
constexpr std::int64_t kRoomBlock = 4096;

// Writes zeros into `file` from `from` (or its end, when further) up to `to`.
ClaimResult extend(sqlite3_file* file, std::int64_t from, std::int64_t to) {
  if (file == nullptr || file->pMethods == nullptr) return {};
  sqlite3_int64 size = 0;
  if (file->pMethods->xFileSize(file, &size) != SQLITE_OK) return {Claim::failed, 0};
  from = std::max<std::int64_t>(from, size);
  static const std::string zeros(kRoomPiece, '\0');
  while (from < to) {
    const std::int64_t bytes = std::min(to, (from + kRoomPiece) / kRoomBlock * kRoomBlock) - from;
    const int rc = file->pMethods->xWrite(file, zeros.data(), static_cast<int>(bytes), from);
    if (rc != SQLITE_OK) {
      int error = 0;
      file->pMethods->xFileControl(file, SQLITE_FCNTL_LAST_ERRNO, &error);
      // SQLite names ENOSPC "full" and keeps no error number for it; EDQUOT is an I/O error.
      const bool full = (rc & 0xff) == SQLITE_FULL || error == ENOSPC || error == EDQUOT;
      return {full ? Claim::lacking : Claim::failed, full && error == 0 ? ENOSPC : error};
    }
    from += bytes;
  }
  return {};
}

}  // namespace

bool keepsGivenBlocks(const std::string& path) {
  struct ::statfs fs {};
  if (::statfs(path.c_str(), &fs) != 0) return false;
  switch (static_cast<std::uint32_t>(fs.f_type)) {
    case 0x9123683EU:  // btrfs
    case 0x2FC12FC1U:  // ZFS
    case 0x6969U:      // NFS
    case 0xFF534D42U:  // CIFS
    case 0xFE534D42U:  // SMB2
    case 0xCA451A4EU:  // bcachefs
      return false;
    default:
      return true;
  }
}

ClaimResult claimRoom(sqlite::Connection& db, std::uint64_t fileBytes, std::uint64_t logBytes) {
  auto guard = db.lock();
  sqlite3_file* file = nullptr;
  sqlite3_file* log = nullptr;
  if (sqlite3_file_control(db.handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK) {
    file = nullptr;
  }
  if (sqlite3_file_control(db.handle(), "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK) {
    log = nullptr;
  }
  // Past the last page only: a page the log holds is copied in there by any checkpoint.
  const auto lastPage = static_cast<std::int64_t>(
      static_cast<std::uint64_t>(pragmaOf(db, "page_count")) * pageSizeOf(db));
  const ClaimResult inFile = extend(file, lastPage, static_cast<std::int64_t>(fileBytes));
  if (inFile.claim != Claim::held) return inFile;
  return extend(log, 0, static_cast<std::int64_t>(logBytes));
}

}  // namespace kelvo::sqlite
