#include "Platform/Sqlite/FtsWords.h"

#include <algorithm>
#include <optional>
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

}  // namespace

bool dropWords(sqlite::Connection& db, const FullText& text, std::int64_t id) {
  const WordStatements sql = wordStatements(text);
  auto guard = db.lock();
  // Only a row the index holds is taken out of it: taking out words it never got would leave it
  // damaged.
  // Values kept for the row are what the index was given; its view no longer gives them.
  if (!sql.kept.empty()) {
    if (const auto kept = readWords(db, sql.columns, sql.kept, id, 1)) {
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
