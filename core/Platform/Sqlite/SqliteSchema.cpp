#include "Platform/Sqlite/SqliteSchema.h"

#include <algorithm>
#include <string_view>

namespace kelvo::sqlite {
namespace {

// `sql`, the CREATE text of a table, with AUTOINCREMENT after the key of its first column, when
// that column is "id INTEGER PRIMARY KEY" (in any letter case and spacing) as every release
// wrote it; nothing for any other shape.
std::optional<std::string> withAutoincrement(const std::string& sql) {
  const auto open = sql.find('(');
  if (open == std::string::npos) return std::nullopt;
  const auto end = sql.find_first_of(",)", open + 1);
  if (end == std::string::npos) return std::nullopt;
  std::string words;
  bool blank = true;
  for (char c : std::string_view(sql).substr(open + 1, end - open - 1)) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      blank = true;
      continue;
    }
    if (blank && !words.empty()) words += ' ';
    blank = false;
    // SQL keywords are ASCII; a full case mapping could turn other letters into ASCII ones.
    words += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (words != "ID INTEGER PRIMARY KEY") return std::nullopt;
  return sql.substr(0, end) + " AUTOINCREMENT" + sql.substr(end);
}

bool isWordByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// Where the quoted name or text that begins at `at` ends (one past its closing quote). A closing
// quote written twice stands for itself inside, except in a name in brackets.
std::size_t quotedEnd(std::string_view sql, std::size_t at) {
  const char close = sql[at] == '[' ? ']' : sql[at];
  std::size_t i = at + 1;
  while (i < sql.size()) {
    if (sql[i] != close) {
      ++i;
    } else if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
      i += 2;
    } else {
      return i + 1;
    }
  }
  return sql.size();
}

// The words and signs of the CREATE text `sql` after the "(" that follows the table's name:
// words in upper case (SQL keywords and names are read without regard to ASCII case), quoted
// names and texts as written, spacing and comments left out.
std::vector<std::string> declarationTokens(std::string_view sql) {
  std::vector<std::string> out;
  bool open = false;
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    std::size_t end = i + 1;
    std::string token;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      // spacing
    } else if (sql.substr(i, 2) == "--") {
      end = std::min(sql.find('\n', i), sql.size());
    } else if (sql.substr(i, 2) == "/*") {
      end = std::min(sql.find("*/", i + 2), sql.size() - 2) + 2;
    } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
      end = quotedEnd(sql, i);
      token = sql.substr(i, end - i);
    } else if (isWordByte(c)) {
      while (end < sql.size() && isWordByte(sql[end])) ++end;
      for (char w : sql.substr(i, end - i)) {
        token += w >= 'a' && w <= 'z' ? static_cast<char>(w - 'a' + 'A') : w;
      }
    } else {
      token = c;
    }
    i = end;
    if (token.empty()) continue;
    if (open) {
      out.push_back(std::move(token));
    } else if (token == "(") {
      open = true;
    }
  }
  return out;
}

// Each column of `table` as SQLite reads its CREATE text: name, type, whether it may be null, its
// default, its place in the key and whether it is hidden.
std::vector<std::string> columnsAsRead(Connection& db, const std::string& table) {
  std::vector<std::string> out;
  Statement st(db,
               "SELECT quote(name) || ' ' || quote(type) || ' ' || \"notnull\" || ' ' || "
               "quote(dflt_value) || ' ' || pk || ' ' || hidden FROM pragma_table_xinfo(?)");
  st.bindText(1, table);
  while (st.step()) out.push_back(st.columnText(0));
  return out;
}

// Whether `edited`, read by a private database, makes a table `table` with the columns `db`'s
// has and with AUTOINCREMENT. A schema text SQLite cannot read would leave the file unreadable.
bool readsAlike(Connection& db, const std::string& table, const std::string& edited) {
  auto scratch = Connection::openStore(":memory:");
  try {
    Statement(*scratch, edited).step();
  } catch (const StoreError&) {
    return false;
  }
  return schemaSQL(*scratch, "sqlite_sequence") &&
         columnsAsRead(*scratch, table) == columnsAsRead(db, table);
}

// Turns off the editing of the schema table when it leaves, whatever happened meanwhile.
class SchemaEdit {
 public:
  explicit SchemaEdit(Connection& db) : db_(db) { db_.exec("PRAGMA writable_schema = ON"); }
  ~SchemaEdit() {
    try {
      db_.exec("PRAGMA writable_schema = OFF");
    } catch (const StoreError&) {
      // Setting a flag of the connection does not fail.
    }
  }
  SchemaEdit(const SchemaEdit&) = delete;
  SchemaEdit& operator=(const SchemaEdit&) = delete;

 private:
  Connection& db_;
};

// Inside the edit's write: the sequence of `table` starts above its highest id and every number
// of `alsoUsed`. A plain INTEGER PRIMARY KEY reuses the highest id after it is deleted, so the
// highest id ever used may survive only elsewhere (a full-text rowid); words that a row of a
// deleted id left behind then never find a new row.
void startSequenceAbove(Connection& db, const std::string& table,
                        const std::vector<std::string>& alsoUsed) {
  // A table with AUTOINCREMENT needs "sqlite_sequence", which SQLite makes with the first such
  // table of a file and keeps once made.
  if (!hasTable(db, "sqlite_sequence")) {
    db.exec(
        "CREATE TABLE kelvo_sequence_maker(id INTEGER PRIMARY KEY AUTOINCREMENT);"
        "DROP TABLE kelvo_sequence_maker;");
  }
  std::string highest =
      "max(coalesce((SELECT seq FROM sqlite_sequence WHERE name = ?1), 0), "
      "coalesce((SELECT max(id) FROM " +
      table + "), 0)";
  for (const auto& used : alsoUsed) highest += ", coalesce((" + used + "), 0)";
  highest += ")";
  // Read before the table's row goes: it may hold the highest id of all (a row removed since).
  std::int64_t seq = 0;
  {
    Statement read(db, "SELECT " + highest);
    read.bindText(1, table);
    if (read.step()) seq = read.columnInt64(0);
  }
  Statement(db, "DELETE FROM sqlite_sequence WHERE name = ?").bindText(1, table).step();
  Statement(db, "INSERT INTO sqlite_sequence(name, seq) VALUES(?, ?)")
      .bindText(1, table)
      .bindInt64(2, seq)
      .step();
}

// The CREATE text `select` (a query of "sqlite_master" by name) finds for `name`; nothing when
// there is none or it cannot be read. `cutShort`, when given, tells whether a lock held elsewhere
// or the deadline cut the read short: noted as the read fails, while SQLite's error code is that
// failure's own.
std::optional<std::string> createText(Connection& db, const char* select, const std::string& name,
                                      bool* cutShort = nullptr) {
  auto guard = db.lock();
  auto failed = [&]() -> std::optional<std::string> {
    if (cutShort != nullptr) *cutShort = db.lastFailureWasBusyOrInterrupted();
    return std::nullopt;
  };
  auto st = Statement::tryPrepare(db, select);
  if (!st) return failed();
  try {
    st->bindText(1, name);
  } catch (const StoreError&) {
    return failed();
  }
  const auto step = st->tryStep();
  if (step == Statement::Step::error) return failed();
  if (step != Statement::Step::row || st->isNull(0)) return std::nullopt;
  return st->columnText(0);
}

constexpr const char* kSchemaByName = "SELECT sql FROM sqlite_master WHERE name = ?";

}  // namespace

std::optional<std::string> schemaSQL(Connection& db, const std::string& name) {
  return createText(db, kSchemaByName, name);
}

bool hasTable(Connection& db, const std::string& name) {
  return toldHasTable(db, name).value_or(false);
}

std::optional<bool> toldHasTable(Connection& db, const std::string& name) {
  bool cutShort = false;
  const bool has = createText(db, kSchemaByName, name, &cutShort).has_value();
  if (cutShort) return std::nullopt;
  return has;
}

std::vector<std::string> ftsTables(const std::string& name, bool withContent) {
  std::vector<std::string> tables{name + "_data", name + "_idx", name + "_docsize"};
  if (withContent) tables.push_back(name + "_content");
  return tables;
}

bool usesAutoincrement(Connection* db, const std::string& table) {
  if (db == nullptr) return false;
  auto sql =
      createText(*db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?", table);
  if (!sql) return false;
  // SQL keywords are ASCII; a full case mapping could turn other letters into ASCII ones.
  for (char& c : *sql) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return sql->find("AUTOINCREMENT") != std::string::npos;
}

bool addAutoincrementInPlace(Connection& db, const std::string& table,
                             const std::vector<std::string>& alsoUsed,
                             const std::optional<std::string>& declaredAs) {
  auto guard = db.lock();
  const auto sql = schemaSQL(db, table);
  const auto edited = sql ? withAutoincrement(*sql) : std::nullopt;
  if (!edited || !readsAlike(db, table, *edited)) return false;
  if (declaredAs && declarationTokens(*edited) != declarationTokens(*declaredAs)) return false;
  try {
    db.writeSavepoint([&] {
      startSequenceAbove(db, table, alsoUsed);
      // AUTOINCREMENT only makes SQLite keep the highest id in "sqlite_sequence": the table's rows
      // and pages stay as they are, and only its CREATE text changes. That is the edit SQLite
      // documents for changes that leave the stored content alone: the text in the schema table,
      // then a new schema version in the same transaction, so every connection (this one too)
      // reads the schema again before its next statement.
      std::int64_t version = 0;
      {
        Statement st(db, "PRAGMA schema_version");
        if (st.step()) version = st.columnInt64(0);
      }
      SchemaEdit edit(db);
      Statement update(db, "UPDATE sqlite_master SET sql = ? WHERE type = 'table' AND name = ?");
      update.bindText(1, *edited).bindText(2, table);
      update.step();
      if (db.changes() != 1) throw StoreError("unknown");
      db.exec("PRAGMA schema_version = " + std::to_string(version + 1));
    });
  } catch (const StoreError&) {
    // A connection that refuses to edit the schema (defensive mode) changed nothing.
    return false;
  }
  return usesAutoincrement(&db, table);
}

}  // namespace kelvo::sqlite
