/*
 * Reads, replaces and deletes single rows of a key-value table through cached statements, each
 * under the connection's lock; a failed read becomes a result, while a failed write throws to the
 * caller.
 */
#include "Platform/Sqlite/SqliteKeyValue.h"

#include <utility>

namespace kelvo::sqlite::keyvalue {

Read read(Connection& db, const std::string& table, const std::string& key) {
  auto guard = db.lock();
  // Asks about the connection's last failure, so it must run under the guard, before another
  // statement can replace that failure.
  auto none = [&] {
    return Read{db.lastFailureWasBusyOrInterrupted() ? Read::Found::cutShort : Read::Found::missing,
                {}};
  };
  auto st = db.tryPrepareCached("SELECT value FROM " + table + " WHERE key = ?");
  if (!st) return none();
  try {
    (*st)->bindText(1, key);
  } catch (const StoreError&) {
    return none();
  }
  const auto step = (*st)->tryStep();
  if (step == Statement::Step::error) return none();
  // No row and a NULL value are answers, not failures, so the last failure is not consulted: the
  // default Read is `missing`.
  if (step != Statement::Step::row || (*st)->isNull(0)) return Read{};
  return Read{Read::Found::value, (*st)->columnText(0)};
}

std::optional<std::string> get(Connection& db, const std::string& table, const std::string& key) {
  Read found = read(db, table, key);
  if (found.found != Read::Found::value) return std::nullopt;
  return std::move(found.value);
}

void set(Connection& db, const std::string& table, const std::string& key,
         const std::string& value) {
  auto guard = db.lock();
  auto st = db.prepareCached("INSERT OR REPLACE INTO " + table + "(key, value) VALUES(?, ?)");
  st->bindText(1, key).bindText(2, value);
  st->step();
}

void remove(Connection& db, const std::string& table, const std::string& key) {
  auto guard = db.lock();
  auto st = db.prepareCached("DELETE FROM " + table + " WHERE key = ?");
  st->bindText(1, key);
  // A key that matches no row still steps to its end without an error.
  st->step();
}

}  // namespace kelvo::sqlite::keyvalue
