#include "ShownIndex.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "Redactor.h"

namespace kelvo::shownindex {
namespace {

using sqlite::Statement;
using Clock = std::chrono::steady_clock;

// Where a rebuild of `pass` stands: "<version> <last id done>".
std::string cursorKey(const Pass& pass) {
  return "shown_rebuild_" + pass.table;
}

void setValue(sqlite::Connection& db, const std::string& table, const std::string& key,
              const std::string& text) {
  Statement st(db, "INSERT OR REPLACE INTO " + table + "(key, value) VALUES(?, ?)");
  st.bindText(1, key).bindText(2, text);
  st.step();
}

void removeValue(sqlite::Connection& db, const std::string& table, const std::string& key) {
  Statement st(db, "DELETE FROM " + table + " WHERE key = ?");
  st.bindText(1, key);
  st.step();
}

constexpr std::int64_t kNoneYet = std::numeric_limits<std::int64_t>::min();

// The last id a rebuild under today's rules made, or `kNoneYet` when none began.
std::int64_t cursorOf(sqlite::Connection& db, const std::string& table, const Pass& pass) {
  auto raw = value(db, table, cursorKey(pass));
  if (!raw) return kNoneYet;
  const std::string version = std::to_string(Redactor::rulesVersion) + " ";
  if (!raw->starts_with(version)) return kNoneYet;
  std::int64_t id = 0;
  const char* begin = raw->data() + version.size();
  const char* end = raw->data() + raw->size();
  auto [ptr, ec] = std::from_chars(begin, end, id);
  if (ec != std::errc() || ptr != end) return kNoneYet;
  return id;
}

std::int64_t countOf(sqlite::Connection& db, const std::string& sql, std::int64_t bound) {
  Statement st(db, sql);
  st.bindInt64(1, bound);
  return st.tryStep() == Statement::Step::row ? st.columnInt64(0) : 0;
}

// `sql` as kept prepared by the connection; prepared anew (to throw with SQLite's reason) when
// it cannot be kept.
sqlite::CachedStatement prepared(sqlite::Connection& db, const std::string& sql) {
  if (auto cached = db.tryPrepareCached(sql)) return std::move(*cached);
  return sqlite::CachedStatement(Statement(db, sql));
}

}  // namespace

std::optional<std::string> value(sqlite::Connection& db, const std::string& table,
                                 const std::string& key) {
  auto guard = db.lock();
  // Kept prepared: the screenshot store reads its capture-order key at every insert and search.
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

bool current(sqlite::Connection& db, const std::string& table) {
  return value(db, table, versionKey) == std::to_string(Redactor::rulesVersion);
}

void replaceWords(sqlite::Connection& db, const FullText& text, std::int64_t id,
                  const std::function<void()>& change) {
  const auto columns = 1 + std::count(text.columns.begin(), text.columns.end(), ',');
  std::string marks = "?";
  for (int i = 0; i < columns; ++i) marks += ", ?";
  const std::string read = "SELECT " + text.columns + " FROM " + text.view + " WHERE id = ?1";
  // Only a row the index holds is taken out of it: taking out words it never got would leave it
  // damaged.
  const std::string held =
      read + " AND EXISTS (SELECT 1 FROM " + text.index + "_docsize WHERE id = ?1)";
  const std::string drop = "INSERT INTO " + text.index + "(" + text.index + ", rowid, " +
                           text.columns + ") VALUES('delete', " + marks + ")";
  const std::string add =
      "INSERT INTO " + text.index + "(rowid, " + text.columns + ") VALUES(" + marks + ")";
  auto copy = [&](const std::string& from, const std::string& to) {
    std::vector<std::optional<std::string>> values;
    {
      auto st = prepared(db, from);
      st->bindInt64(1, id);
      if (!st->step()) return;
      for (int i = 0; i < columns; ++i) values.push_back(st->columnOptionalText(i));
    }
    auto st = prepared(db, to);
    st->bindInt64(1, id);
    for (int i = 0; i < columns; ++i) st->bindOptionalText(i + 2, values[i]);
    st->step();
  };
  auto guard = db.lock();
  copy(held, drop);
  change();
  copy(read, add);
}

void rebuild(sqlite::Connection& db, const std::string& table, const std::vector<Pass>& passes,
             const ProgressReport& progress, std::chrono::milliseconds step) {
  if (current(db, table)) return;
  Progress told;
  std::vector<std::int64_t> cursors;
  {
    auto guard = db.lock();
    for (const auto& pass : passes) {
      cursors.push_back(cursorOf(db, table, pass));
      told.total += countOf(db, "SELECT count(*) FROM " + pass.table + " WHERE id >= ?", kNoneYet);
      told.done +=
          countOf(db, "SELECT count(*) FROM " + pass.table + " WHERE id <= ?", cursors.back());
    }
  }
  for (std::size_t i = 0; i < passes.size(); ++i) {
    const Pass& pass = passes[i];
    const std::string next = "SELECT id FROM " + pass.table + " WHERE id > ? ORDER BY id LIMIT 64";
    // What the commit of a step takes per row made in it, as the last commit took: the rows'
    // full-text entries are written when the step commits, still holding the write lock.
    Clock::duration commitPerRow{};
    for (bool more = true; more;) {
      const auto start = Clock::now();
      Clock::duration slowest{};
      int rows = 0;
      Clock::time_point rowsMade;
      // Another row fits while the step, with room for one more row as slow as the slowest yet
      // and for the commit of them all, stays within its time.
      auto anotherFits = [&] {
        return Clock::now() - start + slowest + commitPerRow * (rows + 1) < step;
      };
      db.writeSavepoint([&] {
        more = false;
        // Each step makes one row at least.
        for (bool first = true; first || anotherFits(); first = false) {
          std::vector<std::int64_t> ids;
          {
            Statement st(db, next);
            st.bindInt64(1, cursors[i]);
            while (st.tryStep() == Statement::Step::row) ids.push_back(st.columnInt64(0));
          }
          more = !ids.empty();
          if (!more) break;
          for (std::int64_t id : ids) {
            const auto before = Clock::now();
            pass.write(id);
            cursors[i] = id;
            ++told.done;
            ++rows;
            slowest = std::max(slowest, Clock::now() - before);
            if (!anotherFits()) break;
          }
        }
        setValue(db, table, cursorKey(pass),
                 std::to_string(Redactor::rulesVersion) + " " + std::to_string(cursors[i]));
        rowsMade = Clock::now();
      });
      if (rows > 0) commitPerRow = (Clock::now() - rowsMade) / rows;
      told.longestStep = std::max(told.longestStep, Clock::now() - start);
      told.done = std::min(told.done, told.total);
      if (progress) progress(told);
    }
  }
  db.writeSavepoint([&] {
    for (const auto& pass : passes) removeValue(db, table, cursorKey(pass));
    setValue(db, table, versionKey, std::to_string(Redactor::rulesVersion));
  });
  told.done = told.total;
  if (progress) progress(told);
}

}  // namespace kelvo::shownindex
