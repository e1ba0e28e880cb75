#include "Platform/Sqlite/FtsWords.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <regex>
#include <string_view>
#include <vector>

#include "Platform/Sqlite/SqliteSchema.h"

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

// The unsigned varint of SQLite's record formats at `at` in `bytes`, `at` moved past it:
// big-endian groups of seven bits, each byte but the last with its high bit set, the ninth byte
// whole; nothing when `bytes` ends first.
std::optional<std::uint64_t> varintAt(std::string_view bytes, std::size_t& at) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; at < bytes.size() && i < 9; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[at++]);
    if (i == 8) return (value << 8) | byte;
    value = (value << 7) | (byte & 0x7fU);
    if ((byte & 0x80U) == 0) return value;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> leadingVarint(std::string_view bytes) {
  std::size_t at = 0;
  return varintAt(bytes, at);
}

// ", tokenize = …" as `index`'s declaration gives it; empty for FTS5's default tokenizer.
std::string tokenizeOption(sqlite::Connection& db, const std::string& index) {
  static const std::regex option(R"(tokenize\s*=\s*('(?:[^']|'')*'|"[^"]*"|\w+))",
                                 std::regex::icase);
  const auto declared = schemaSQL(db, index);
  std::smatch found;
  if (!declared || !std::regex_search(*declared, found, option)) return "";
  return ", " + found.str(0);
}

// Whether `text`'s index holds for row `id` the words of `values` and no others. Its size row
// must count in each column as many words as the value makes (the index's own tokenizer counts
// them, in a table of the connection's own that keeps no text), and the column's words must
// begin with the value's, as one phrase: as many words, the same from the first on, are the same
// words.
bool holdsJust(sqlite::Connection& db, const FullText& text, std::int64_t id,
               const std::vector<std::optional<std::string>>& values) {
  const std::string counter = "kelvo_words_" + text.index;
  db.exec("CREATE VIRTUAL TABLE IF NOT EXISTS temp." + counter + " USING fts5(" + text.columns +
          ", content = ''" + tokenizeOption(db, text.index) + "); INSERT INTO temp." + counter +
          "(" + counter + ") VALUES('delete-all');");
  std::string marks = "?";
  for (std::size_t i = 0; i < values.size(); ++i) marks += ", ?";
  writeWords(db,
             "INSERT INTO temp." + counter + "(rowid, " + text.columns + ") VALUES(" + marks + ")",
             id, values);
  std::string sizes;
  {
    auto st = db.prepareCached("SELECT (SELECT sz FROM temp." + counter +
                               "_docsize WHERE id = ?1), (SELECT sz FROM main." + text.index +
                               "_docsize WHERE id = ?1)");
    st->bindInt64(1, id);
    if (!st->step() || st->isNull(0) || st->isNull(1)) return false;
    sizes = st->columnBlob(0);
    if (sizes != st->columnBlob(1)) return false;
  }
  std::vector<std::string> columns;
  for (std::size_t from = 0; from <= text.columns.size();) {
    std::size_t comma = text.columns.find(',', from);
    if (comma == std::string::npos) comma = text.columns.size();
    const std::size_t first = text.columns.find_first_not_of(' ', from);
    columns.push_back(text.columns.substr(first, comma - first));
    from = comma + 1;
  }
  auto begins = db.prepareCached("SELECT 1 FROM main." + text.index + " WHERE " + text.index +
                                 " MATCH ? AND rowid = ?");
  std::size_t at = 0;
  for (std::size_t i = 0; i < values.size() && i < columns.size(); ++i) {
    const auto words = varintAt(sizes, at);
    if (!words) return false;
    if (*words == 0 || !values[i]) continue;
    std::string phrase;
    for (char c : *values[i]) phrase += c == '"' ? std::string("\"\"") : std::string(1, c);
    begins->reset();
    begins->bindText(1, "{" + columns[i] + "} : ^ \"" + phrase + "\"").bindInt64(2, id);
    if (!begins->step()) return false;
  }
  return true;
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

bool keptValuesTellRow(sqlite::Connection& db, const FullText& text, std::int64_t id) {
  const WordStatements sql = wordStatements(text);
  if (sql.kept.empty()) return true;
  auto guard = db.lock();
  const auto kept = readWords(db, sql.columns, sql.kept, id, 1);
  return !kept || kept->empty() || holdsJust(db, text, id, *kept);
}

bool dropWords(sqlite::Connection& db, const FullText& text, std::int64_t id, KeptValues hold) {
  const WordStatements sql = wordStatements(text);
  auto guard = db.lock();
  // Only a row the index holds is taken out of it: taking out words it never got would leave it
  // damaged.
  // Values kept for the row are what the index was given; its view no longer gives them.
  if (!sql.kept.empty()) {
    if (const auto kept = readWords(db, sql.columns, sql.kept, id, 1)) {
      if (!kept->empty() && hold == KeptValues::unchecked &&
          (!keptValuesHold(db, text) || !holdsJust(db, text, id, *kept))) {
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
