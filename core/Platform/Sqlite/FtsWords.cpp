#include "Platform/Sqlite/FtsWords.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kelvo::sqlite {
namespace {

// The statements that move a row's words between a view and its index, made once per index.
struct WordStatements {
  int columns = 0;
  std::string read;  // the row's values in the view
  std::string held;  // the same, only when the index holds the row
  std::string kept;  // whether the index holds the row, then the values kept aside for it
  std::string forget;
  std::string drop;
  std::string add;
};

WordStatements wordStatements(const FullText& text) {
  WordStatements out;
  out.columns = 1 + static_cast<int>(std::count(text.columns.begin(), text.columns.end(), ','));
  std::string marks = "?";
  for (int i = 0; i < out.columns; ++i) marks += ", ?";
  out.read = "SELECT " + text.columns + " FROM " + text.view + " WHERE id = ?1";
  out.held = out.read + " AND EXISTS (SELECT 1 FROM " + text.index + "_docsize WHERE id = ?1)";
  if (!text.kept.empty()) {
    out.kept = "SELECT EXISTS (SELECT 1 FROM " + text.index + "_docsize WHERE id = ?1), " +
               text.columns + " FROM " + text.kept + " WHERE id = ?1";
    out.forget = "DELETE FROM " + text.kept + " WHERE id = ?1";
  }
  out.drop = "INSERT INTO " + text.index + "(" + text.index + ", rowid, " + text.columns +
             ") VALUES('delete', " + marks + ")";
  out.add = "INSERT INTO " + text.index + "(rowid, " + text.columns + ") VALUES(" + marks + ")";
  return out;
}

// Reads `columns` values of row `id` with `from`, from its column `first` on.
std::optional<std::vector<std::optional<std::string>>> readWords(sqlite::Connection& db,
                                                                 int columns,
                                                                 const std::string& from,
                                                                 std::int64_t id, int first = 0) {
  auto st = db.prepareCached(from);
  st->bindInt64(1, id);
  if (!st->step()) return std::nullopt;
  std::vector<std::optional<std::string>> values;
  if (first > 0 && st->columnInt64(0) == 0) return values;  // the index holds no such row
  for (int i = 0; i < columns; ++i) values.push_back(st->columnOptionalText(first + i));
  return values;
}

// Writes `values` of row `id` with `to`.
void writeWords(sqlite::Connection& db, const std::string& to, std::int64_t id,
                const std::vector<std::optional<std::string>>& values) {
  auto st = db.prepareCached(to);
  st->bindInt64(1, id);
  for (std::size_t i = 0; i < values.size(); ++i)
    st->bindOptionalText(static_cast<int>(i) + 2, values[i]);
  st->step();
}

// Writes with `to` the values `from` reads for row `id`; false when it reads none.
bool copyWords(sqlite::Connection& db, int columns, const std::string& from, const std::string& to,
               std::int64_t id) {
  const auto values = readWords(db, columns, from, id);
  if (!values) return false;
  writeWords(db, to, id, *values);
  return true;
}

// The unsigned varint of SQLite's record formats at the start of `bytes`: big-endian groups of
// seven bits, each byte but the last with its high bit set, the ninth byte whole; nothing when
// `bytes` ends first.
std::optional<std::uint64_t> leadingVarint(std::string_view bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes.size() && i < 9; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (i == 8) return (value << 8) | byte;
    value = (value << 7) | (byte & 0x7fU);
    if ((byte & 0x80U) == 0) return value;
  }
  return std::nullopt;
}

}  // namespace

bool keptValuesHold(sqlite::Connection& db, const FullText& text) {
  auto guard = db.lock();
  // FTS5 writes the count it keeps in memory to its record at a savepoint (or the commit): the
  // record then tells this connection's own writes too.
  db.exec("SAVEPOINT kelvo_index_counts; RELEASE kelvo_index_counts;");
  auto st =
      db.prepareCached("SELECT (SELECT block FROM " + text.index +
                       "_data WHERE id = 1), (SELECT count(*) FROM " + text.index + "_docsize)");
  if (!st->step()) return false;
  // An index that never held a row has no such record.
  std::uint64_t counted = 0;
  if (!st->isNull(0)) {
    const auto total = leadingVarint(st->columnBlob(0));
    if (!total) return false;
    counted = *total;
  }
  return counted == static_cast<std::uint64_t>(st->columnInt64(1));
}

bool dropWords(sqlite::Connection& db, const FullText& text, std::int64_t id, KeptValues hold) {
  const WordStatements sql = wordStatements(text);
  auto guard = db.lock();
  // Only a row the index holds is taken out of it: taking out words it never got would leave it
  // damaged.
  // Values kept for the row are what the index was given; its view no longer gives them.
  if (!sql.kept.empty()) {
    if (const auto kept = readWords(db, sql.columns, sql.kept, id, 1)) {
      if (!kept->empty() && hold == KeptValues::unchecked && !keptValuesHold(db, text)) {
        return false;
      }
      if (!kept->empty()) writeWords(db, sql.drop, id, *kept);
      auto forget = db.prepareCached(sql.forget);
      forget->bindInt64(1, id);
      forget->step();
      return !kept->empty();
    }
  }
  return copyWords(db, sql.columns, sql.held, sql.drop, id);
}

void addWords(sqlite::Connection& db, const FullText& text, std::int64_t id) {
  const WordStatements sql = wordStatements(text);
  auto guard = db.lock();
  copyWords(db, sql.columns, sql.read, sql.add, id);
}

void replaceWords(sqlite::Connection& db, const FullText& text, std::int64_t id,
                  const std::function<void()>& change) {
  auto guard = db.lock();
  dropWords(db, text, id);
  change();
  addWords(db, text, id);
}

}  // namespace kelvo::sqlite
