// SqliteSchema: what a store asks of its file's schema, and the one edit of it the stores make.
//
// Table names given here are the store's own, never outside text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Sqlite/Sqlite.h"

namespace kelvo::sqlite {

// The CREATE text SQLite keeps for the table, index, view or trigger `name`; nothing when there
// is none or it cannot be read. Never throws.
std::optional<std::string> schemaSQL(Connection& db, const std::string& name);
// Whether the file has a table, index, view or trigger named `name`. Never throws.
bool hasTable(Connection& db, const std::string& name);
// The same, nothing when a lock held elsewhere or the connection's deadline cut the read short,
// which tells neither. Never throws.
std::optional<bool> toldHasTable(Connection& db, const std::string& name);
// The tables FTS5 keeps the index `name` in (its segments, their index and the rows' sizes), and
// its copy of the rows' text when it keeps one (`withContent`): what the index's pages weigh.
std::vector<std::string> ftsTables(const std::string& name, bool withContent = false);

// Whether the CREATE text SQLite keeps for `table` holds AUTOINCREMENT (in any letter case).
// False for a missing table, an unreadable schema or no connection. Never throws.
bool usesAutoincrement(Connection* db, const std::string& table);

// Adds AUTOINCREMENT to the key of `table`, which an earlier release made without it, by
// editing its CREATE text in place: the rows and pages stay as they are. Only done when the
// table's first column is "id INTEGER PRIMARY KEY" (in any letter case and spacing), and when a
// private database reading the edited text finds the same columns; any other shape is left for
// the caller to copy. With `declaredAs`, the CREATE text of the table the caller would copy into
// (under any name), only a table whose edited text declares the same is edited: the same words
// and signs after the name, letter case, spacing and comments aside, so that a table of looser
// columns than today's is copied into today's. The sequence starts above the table's highest id
// and every number the SQL expressions of `alsoUsed` give (each a scalar, such as the highest
// rowid of a full-text index of the rows), so no id already handed out is handed out again. One
// write, nested in the caller's when one is open. True when the table uses AUTOINCREMENT
// afterwards; false, with nothing changed, otherwise (a connection that refuses to edit the
// schema among them).
bool addAutoincrementInPlace(Connection& db, const std::string& table,
                             const std::vector<std::string>& alsoUsed = {},
                             const std::optional<std::string>& declaredAs = std::nullopt);

}  // namespace kelvo::sqlite
