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
  out.drop = "INSERT INTO " + text.index + "(" + text.index + ", rowid, " + text.columns +
             ") VALUES('delete', " + marks + ")";
  out.add = "INSERT INTO " + text.index + "(rowid, " + text.columns + ") VALUES(" + marks + ")";
  return out;
}

// Writes with `to` the values `from` reads for row `id`; false when it reads none.
bool copyWords(sqlite::Connection& db, int columns, const std::string& from, const std::string& to,
               std::int64_t id) {
  std::vector<std::optional<std::string>> values;
  {
    auto st = db.prepareCached(from);
    st->bindInt64(1, id);
    if (!st->step()) return false;
    for (int i = 0; i < columns; ++i) values.push_back(st->columnOptionalText(i));
  }
  auto st = db.prepareCached(to);
  st->bindInt64(1, id);
  for (int i = 0; i < columns; ++i)
    st->bindOptionalText(i + 2, values[static_cast<std::size_t>(i)]);
  st->step();
  return true;
}

}  // namespace

bool dropWords(sqlite::Connection& db, const FullText& text, std::int64_t id) {
  const WordStatements sql = wordStatements(text);
  auto guard = db.lock();
  // Only a row the index holds is taken out of it: taking out words it never got would leave it
  // damaged.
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
