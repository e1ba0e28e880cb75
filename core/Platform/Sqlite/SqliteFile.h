// What a SQLite file tells of itself: the numbers its pragmas read and the bytes its tables'
// pages take. What a step that grows the file weighs against the free space, and never throws:
// a file that cannot tell reads as the least it could be.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Sqlite/Sqlite.h"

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

}  // namespace kelvo::sqlite
