// SqliteKeyValue: the reads and writes of a store's key-value table (key TEXT PRIMARY KEY,
// value TEXT), where it keeps its bookkeeping: versions, progress records, marks.
//
// Keys and values are always bound; only `table`, the store's own table name and never outside
// text, is part of the statement. The statements are kept prepared on the connection: some
// stores read a key at every insert and search. Each call takes the connection's lock.
#pragma once

#include <optional>
#include <string>

#include "Platform/Sqlite/Sqlite.h"

namespace kelvo::sqlite::keyvalue {

// What a read of a key found. `missing`: the table or the key is missing, the value is NULL, or
// the read failed for another reason (a damaged file, which the caller's next read of the file
// meets again); `cutShort`: a lock held elsewhere or the connection's deadline cut the read short,
// which tells neither whether the key is there nor what it holds.
struct Read {
  enum class Found { value, missing, cutShort };
  Found found = Found::missing;
  std::string value;  // when `found` is `value`

  bool operator==(const Read&) const = default;
};
// The read of `key`. Never throws.
Read read(Connection& db, const std::string& table, const std::string& key);
// The value of `key`; nothing when `read` finds none, or is cut short (the connection's last
// failure tells why). Never throws.
std::optional<std::string> get(Connection& db, const std::string& table, const std::string& key);
// Writes `value` under `key`, replacing what was there. Throws StoreError.
void set(Connection& db, const std::string& table, const std::string& key,
         const std::string& value);
// Removes `key` (nothing to do when it is missing). Throws StoreError.
void remove(Connection& db, const std::string& table, const std::string& key);

}  // namespace kelvo::sqlite::keyvalue
