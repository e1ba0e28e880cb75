// The stores' shown indexes: beside each column the read tools search or filter on, the store
// keeps its shown form (`shown::indexed`, the redactor's output) with a full-text index of its
// own, so that a search with redaction on reads only what it would show. Each store writes the
// shown form in the same transaction as the row, and records in a key-value table of its own
// the rules version (`Redactor::rulesVersion`) its shown text was made with.
//
// When that version is not today's (a store written before the shown index existed, or after a
// rule changed), the store makes the shown form of every row again on open, in steps that each
// hold the database's write lock for at most a step's time, and tells how far it got. A rebuild
// cut short goes on where it stopped at the next open; the version is recorded only once every
// row is done, and until then a reader finds the index not current and searches nothing.
//
// Free functions over a connection the caller serialises (they take its lock for each step).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Sqlite.h"

namespace kelvo::shownindex {

// How far a rebuild got: rows made so far of all it has to make, and the longest any step held
// the write lock.
struct Progress {
  std::int64_t done = 0;
  std::int64_t total = 0;
  std::chrono::steady_clock::duration longestStep{};
};
using ProgressReport = std::function<void(const Progress&)>;

// The key under which a store records the rules version of its shown text.
inline constexpr const char* versionKey = "shown_version";
// The most one rebuild step holds the write lock (a row that alone takes longer still ends its
// step).
inline constexpr std::chrono::milliseconds stepTime{100};

// The value of `key` in the store's key-value table `table` (key TEXT PRIMARY KEY, value TEXT);
// nothing when the table or the key is missing or unreadable. Never throws.
std::optional<std::string> value(sqlite::Connection& db, const std::string& table,
                                 const std::string& key);
// Whether the shown text of the store was made with today's rules.
bool current(sqlite::Connection& db, const std::string& table);

// One table whose rows get their shown form made by `write(id)`, called inside the step's
// write transaction for each row id in increasing order.
struct Pass {
  std::string table;
  std::function<void(std::int64_t id)> write;
};

// A full-text index that reads its rows from a view (FTS5 external content).
struct FullText {
  std::string index;    // the FTS5 table
  std::string view;     // the view it reads from, with the row id as `id`
  std::string columns;  // the index's columns, comma-separated, as the view names them
};

// Takes row `id`'s words out of `text` as its view gives them now, when the index holds the row
// (taking out words it never got would damage it); true when it did. Throws StoreError.
bool dropWords(sqlite::Connection& db, const FullText& text, std::int64_t id);
// Puts row `id`'s words into `text` as its view gives them; nothing when the view has no such
// row. Throws StoreError.
void addWords(sqlite::Connection& db, const FullText& text, std::int64_t id);

// `dropWords`, `change`, then `addWords`. Both read the words first and write them with their
// values bound: an INSERT … SELECT into the index makes FTS5 write out its pending words at
// once, as a segment of their own. A rebuild writing each row that way would write two one-page
// segments per row, and FTS5, which does a share of merge work for every so many pages written,
// would spend most of its time merging them, in bursts of tens of milliseconds inside single
// rows. Bound, the words of a step go out once, at its commit. Throws StoreError.
void replaceWords(sqlite::Connection& db, const FullText& text, std::int64_t id,
                  const std::function<void()>& change);

// Makes the shown form of every row of `passes` again unless it is current, in steps of at most
// `step` each (see above), telling `progress` after each step. Throws StoreError when a step
// fails (the steps before it stay).
void rebuild(sqlite::Connection& db, const std::string& table, const std::vector<Pass>& passes,
             const ProgressReport& progress = {}, std::chrono::milliseconds step = stepTime);

}  // namespace kelvo::shownindex
