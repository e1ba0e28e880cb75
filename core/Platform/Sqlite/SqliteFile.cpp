#include "Platform/Sqlite/SqliteFile.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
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

// A database file opened through `keepingFiles`: SQLite's own file follows this header in the
// same allocation.
struct KeepingFile {
  sqlite3_file base;
  sqlite3_int64 keep;  // bytes past the pages a cut leaves
};
static_assert(sizeof(KeepingFile) % alignof(std::max_align_t) == 0);

// Asked by `keepRoom`: a number no SQLite file layer answers.
constexpr int kKeepRoom = 0x4b6c7601;

sqlite3_file* own(sqlite3_file* file) {
  return reinterpret_cast<sqlite3_file*>(reinterpret_cast<KeepingFile*>(file) + 1);
}

sqlite3_vfs* unixFiles() {
  static sqlite3_vfs* const unix = sqlite3_vfs_find("unix");
  return unix;
}

// A cut to `size` leaves what the file takes past it, up to the room kept. A cut that grows the
// file (SQLite's chunk size) is made as asked.
int keepingTruncate(sqlite3_file* file, sqlite3_int64 size) {
  sqlite3_file* inner = own(file);
  const sqlite3_int64 keep = reinterpret_cast<KeepingFile*>(file)->keep;
  sqlite3_int64 now = 0;
  if (keep > 0 && inner->pMethods->xFileSize(inner, &now) == SQLITE_OK && now > size) {
    size = std::min(now, size + keep);
  }
  return inner->pMethods->xTruncate(inner, size);
}

int keepingControl(sqlite3_file* file, int op, void* arg) {
  if (op == kKeepRoom) {
    reinterpret_cast<KeepingFile*>(file)->keep = *static_cast<sqlite3_int64*>(arg);
    return SQLITE_OK;
  }
  return own(file)->pMethods->xFileControl(own(file), op, arg);
}

const sqlite3_io_methods kKeepingMethods = {
    3,
    [](sqlite3_file* f) {
      const int rc = own(f)->pMethods->xClose(own(f));
      f->pMethods = nullptr;
      return rc;
    },
    [](sqlite3_file* f, void* data, int n, sqlite3_int64 at) {
      return own(f)->pMethods->xRead(own(f), data, n, at);
    },
    [](sqlite3_file* f, const void* data, int n, sqlite3_int64 at) {
      return own(f)->pMethods->xWrite(own(f), data, n, at);
    },
    keepingTruncate,
    [](sqlite3_file* f, int flags) { return own(f)->pMethods->xSync(own(f), flags); },
    [](sqlite3_file* f, sqlite3_int64* size) { return own(f)->pMethods->xFileSize(own(f), size); },
    [](sqlite3_file* f, int lock) { return own(f)->pMethods->xLock(own(f), lock); },
    [](sqlite3_file* f, int lock) { return own(f)->pMethods->xUnlock(own(f), lock); },
    [](sqlite3_file* f, int* out) { return own(f)->pMethods->xCheckReservedLock(own(f), out); },
    keepingControl,
    [](sqlite3_file* f) { return own(f)->pMethods->xSectorSize(own(f)); },
    [](sqlite3_file* f) { return own(f)->pMethods->xDeviceCharacteristics(own(f)); },
    [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
      return own(f)->pMethods->xShmMap(own(f), region, size, extend, out);
    },
    [](sqlite3_file* f, int offset, int n, int flags) {
      return own(f)->pMethods->xShmLock(own(f), offset, n, flags);
    },
    [](sqlite3_file* f) { own(f)->pMethods->xShmBarrier(own(f)); },
    [](sqlite3_file* f, int remove) { return own(f)->pMethods->xShmUnmap(own(f), remove); },
    [](sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
      return own(f)->pMethods->xFetch(own(f), at, n, out);
    },
    [](sqlite3_file* f, sqlite3_int64 at, void* page) {
      return own(f)->pMethods->xUnfetch(own(f), at, page);
    },
};

// The log, the shared memory and temporary files are SQLite's own files as they are; only a
// database file is wrapped.
int keepingOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out) {
  sqlite3_vfs* unix = unixFiles();
  if ((flags & SQLITE_OPEN_MAIN_DB) == 0) return unix->xOpen(unix, name, file, flags, out);
  auto* keeping = reinterpret_cast<KeepingFile*>(file);
  keeping->base.pMethods = nullptr;
  keeping->keep = 0;
  const int rc = unix->xOpen(unix, name, own(file), flags, out);
  // SQLite calls xClose only on a file whose methods are set.
  if (rc == SQLITE_OK && own(file)->pMethods != nullptr) keeping->base.pMethods = &kKeepingMethods;
  return rc;
}

sqlite3_vfs* keepingVfs() {
  static sqlite3_vfs* const vfs = [] {
    static sqlite3_vfs made = *unixFiles();
    made.pNext = nullptr;
    made.zName = "kelvo-keeping";
    made.szOsFile = unixFiles()->szOsFile + static_cast<int>(sizeof(KeepingFile));
    made.xOpen = keepingOpen;
    made.pAppData = nullptr;
    sqlite3_vfs_register(&made, 0);
    return &made;
  }();
  return vfs;
}

}  // namespace

const char* keepingFiles() {
  return keepingVfs()->zName;
}

sqlite3_file* unixFileOf(sqlite3_file* file) {
  return file != nullptr && file->pMethods == &kKeepingMethods ? own(file) : file;
}

bool keepRoom(sqlite::Connection& db, std::uint64_t bytes) {
  auto guard = db.lock();
  sqlite3_vfs* vfs = nullptr;
  if (sqlite3_file_control(db.handle(), "main", SQLITE_FCNTL_VFS_POINTER, &vfs) != SQLITE_OK ||
      vfs != keepingVfs()) {
    return false;
  }
  auto keep = static_cast<sqlite3_int64>(bytes);
  return sqlite3_file_control(db.handle(), "main", kKeepRoom, &keep) == SQLITE_OK;
}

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
