#include "Platform/Sqlite/SqliteFile.h"

#include <algorithm>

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

}  // namespace kelvo::sqlite
