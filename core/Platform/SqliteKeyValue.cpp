/*
 * Reads, writes and deletes single values by key in a table with key and value columns, each call
 * holding the connection's lock from preparing its cached statement until it is done with it.
 */
#include "Platform/SqliteKeyValue.h"

namespace kelvo::sqlite::keyvalue {

std::optional<std::string> get(Connection& db, const std::string& table, const std::string& key) {
  auto guard = db.lock();
  // A missing table, a failed read and an absent key all read as nothing, while set and remove let
  // a StoreError reach the caller.
  auto st = db.tryPrepareCached("SELECT value FROM " + table + " WHERE key = ?");
  if (!st) return std::nullopt;
  try {
    (*st)->bindText(1, key);
  } catch (const StoreError&) {
    return std::nullopt;
  }
  if ((*st)->tryStep() != Statement::Step::row) return std::nullopt;
  return (*st)->columnOptionalText(0);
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
  st->step();
}

}  // namespace kelvo::sqlite::keyvalue
