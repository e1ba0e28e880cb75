#include "Stores/ScreenshotFormat.h"

#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Clock.h"
#include "Platform/Sqlite/SqliteKeyValue.h"
#include "Platform/Text.h"
#include "Platform/Url.h"
#include "Stores/ScreenshotSchema.h"
#include "Stores/ShownIndex.h"

namespace kelvo {

using sqlite::Statement;

// ---- value types ----------------------------------------------------------------

std::string_view toString(NameSource value) {
  switch (value) {
    case NameSource::original:
      return "original";
    case NameSource::fallback:
      return "fallback";
    case NameSource::ai:
      return "ai";
    case NameSource::user:
      return "user";
  }
  return "original";
}

std::string_view toString(AIStatus value) {
  switch (value) {
    case AIStatus::processing:
      return "processing";
    case AIStatus::done:
      return "done";
    case AIStatus::pending:
      return "pending";
    case AIStatus::skipped:
      return "skipped";
  }
  return "processing";
}

template <>
std::optional<NameSource> fromString<NameSource>(std::string_view raw) {
  for (auto v : {NameSource::original, NameSource::fallback, NameSource::ai, NameSource::user}) {
    if (toString(v) == raw) return v;
  }
  return std::nullopt;
}

template <>
std::optional<AIStatus> fromString<AIStatus>(std::string_view raw) {
  for (auto v : {AIStatus::processing, AIStatus::done, AIStatus::pending, AIStatus::skipped}) {
    if (toString(v) == raw) return v;
  }
  return std::nullopt;
}

ScreenshotRecord::ScreenshotRecord(std::string path, std::string originalName, double createdAt,
                                   double indexedAt)
    : path(std::move(path)),
      originalName(std::move(originalName)),
      createdAt(createdAt),
      indexedAt(indexedAt) {}

ScreenshotRecord::ScreenshotRecord(std::string path, std::string originalName, double createdAt)
    : ScreenshotRecord(std::move(path), std::move(originalName), createdAt, systemNow()) {}

std::string ScreenshotRecord::fileName() const {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ScreenshotRecord::fileURL() const {
  return "file://" + url::percentEncode(path, url::kUnreservedPathBytes);
}

namespace screenshots {

namespace {

// Which of the tables of values kept aside the file has.
struct Aside {
  bool shown = false;
  bool stored = false;
};

// The file's tables of values kept aside, as the schema the caller's reads before read it: a
// reader asks this at every answer, each on a connection of its own, where a statement reading
// the schema would cost as much as the rest of the answer's set-up; nothing when reading the
// schema was cut short.
std::optional<Aside> asideTables(sqlite::Connection& db) {
  const auto shown = db.schemaHoldsTable(kShownAside);
  if (!shown) return std::nullopt;
  const auto stored = db.schemaHoldsTable(kStoredAside);
  if (!stored) return std::nullopt;
  return Aside{*shown, *stored};
}

}  // namespace

std::optional<std::string_view> storedSource(sqlite::Connection& db) {
  switch (sqlite::keyvalue::read(db, shownVersionTable, storedApartKey).found) {
    case sqlite::keyvalue::Read::Found::value: {
      const auto aside = asideTables(db);
      if (!aside) return std::nullopt;
      if (!aside->shown) return storedTextNothingAside;
      return aside->stored ? storedText : storedTextShownAside;
    }
    case sqlite::keyvalue::Read::Found::missing:
      return "screenshots_fts";
    case sqlite::keyvalue::Read::Found::cutShort:
      break;
  }
  return std::nullopt;
}

std::string_view recordColumns() {
  return kRecordColumns;
}

std::optional<Conversion> toldConversion(sqlite::Connection& db) {
  const auto kind = sqlite::keyvalue::read(db, shownVersionTable, convertingKey);
  switch (kind.found) {
    case sqlite::keyvalue::Read::Found::value:
      return kind.value == storedConversion ? Conversion::stored : Conversion::whole;
    case sqlite::keyvalue::Read::Found::missing:
      return Conversion::none;
    case sqlite::keyvalue::Read::Found::cutShort:
      break;
  }
  return std::nullopt;
}

std::int64_t repairFrom(sqlite::Connection& db) {
  // A read cut short is taken as a key not there, which at worst repairs rows again.
  return toldRepairFrom(db).value_or(std::numeric_limits<std::int64_t>::min());
}

std::optional<std::int64_t> toldRepairFrom(sqlite::Connection& db) {
  using Found = sqlite::keyvalue::Read::Found;
  const auto cursor = sqlite::keyvalue::read(db, shownVersionTable, kRepairKey);
  if (cursor.found == Found::cutShort) return std::nullopt;
  if (cursor.found == Found::value) {
    std::int64_t id = 0;
    const char* end = cursor.value.data() + cursor.value.size();
    auto [ptr, ec] = std::from_chars(cursor.value.data(), end, id);
    if (ec == std::errc() && ptr == end) return id;
  }
  // Rows above what the key has seen were written without the store; without a key (forgotten
  // by a trigger, or never written) any row may have been.
  const auto raw = sqlite::keyvalue::read(db, shownVersionTable, captureOrderKey);
  if (raw.found == Found::cutShort) return std::nullopt;
  const auto order = raw.found == Found::value ? parsedCaptureOrder(raw.value) : std::nullopt;
  return order ? order->seen : std::numeric_limits<std::int64_t>::min();
}

std::optional<std::int64_t> conversionMadeUpTo(sqlite::Connection& db) {
  // The rules the rows were made with do not matter here.
  const auto cursor = sqlite::keyvalue::read(db, shownVersionTable,
                                             shownindex::Rebuild::cursorKey(kConversionPass));
  if (cursor.found == sqlite::keyvalue::Read::Found::cutShort) return std::nullopt;
  if (cursor.found == sqlite::keyvalue::Read::Found::missing) return 0;
  return shownindex::Rebuild::madeUpTo(cursor.value).value_or(0);
}

std::string rowsAwaitingRepairSQL(Conversion conversion, bool shownCurrent, std::int64_t madeUpTo,
                                  bool keptAside) {
  auto lacks = [](const std::string& index) {
    return "NOT EXISTS (SELECT 1 FROM " + index + "_docsize d WHERE d.id = s.id)";
  };
  std::string lacking = lacks(shownFTS);
  if (conversion == Conversion::whole) {
    lacking = lacks("screenshots_fts") + (shownCurrent ? " OR " + lacking : "") +
              " OR (s.id <= " + std::to_string(madeUpTo) + " AND " + lacks(kNextShownFTS) + ")";
  }
  if (keptAside) {
    lacking += std::string(" OR EXISTS (SELECT 1 FROM ") + kShownAside + " k WHERE k.id = s.id)";
  }
  return "SELECT s.id FROM screenshots s WHERE s.id > ?1 AND (" + lacking +
         ") ORDER BY s.id LIMIT ?2";
}

std::optional<bool> rowsAwaitRepair(sqlite::Connection& db) {
  auto guard = db.lock();
  // Each read tells whether a lock held elsewhere or the deadline cut it short (nothing then),
  // noted as it failed: after a call that succeeded, SQLite's error code means nothing.
  // The store writes the key afresh once nothing awaits the repair.
  const auto ordered = toldCaptureOrderHolds(db);
  if (!ordered) return std::nullopt;
  if (*ordered) return false;
  const auto conversion = toldConversion(db);
  if (!conversion) return std::nullopt;
  bool shownCurrent = false;
  std::int64_t madeUpTo = 0;
  if (*conversion == Conversion::none) {
    // A file of an earlier layout that no store of today's has opened has none of the triggers
    // that take a row's words out: its writer keeps its indexes' copies itself.
    using Found = sqlite::keyvalue::Read::Found;
    const Found apart = sqlite::keyvalue::read(db, shownVersionTable, storedApartKey).found;
    if (apart == Found::cutShort) return std::nullopt;
    if (apart == Found::missing) return false;
  } else if (*conversion == Conversion::whole) {
    const auto current = shownindex::toldCurrent(db, shownVersionTable);
    const auto made = conversionMadeUpTo(db);
    if (!current || !made) return std::nullopt;
    shownCurrent = *current;
    madeUpTo = *made;
  }
  const auto from = toldRepairFrom(db);
  if (!from) return std::nullopt;
  // Values kept aside for a row that is gone await the repair too.
  const auto aside = asideTables(db);
  if (!aside) return std::nullopt;
  std::string kept;
  for (const auto& [has, table] :
       {std::pair{aside->shown, kShownAside}, std::pair{aside->stored, kStoredAside}}) {
    if (has) kept += std::string("EXISTS (SELECT 1 FROM ") + table + ") OR ";
  }
  auto st = db.tryPrepareCached(
      std::string("SELECT EXISTS (SELECT 1 FROM meta WHERE key = '") + kRemakeKey + "') OR " +
      kept + "EXISTS (" + rowsAwaitingRepairSQL(*conversion, shownCurrent, madeUpTo, aside->shown) +
      ")");
  if (!st) return std::nullopt;
  (*st)->bindInt64(1, *from).bindInt64(2, 1);
  if ((*st)->tryStep() != Statement::Step::row) return std::nullopt;
  return (*st)->columnInt64(0) != 0;
}

std::vector<std::string> splitTags(std::string_view stored) {
  std::vector<std::string> tags;
  std::size_t start = 0;
  while (start <= stored.size()) {
    std::size_t comma = stored.find(',', start);
    if (comma == std::string_view::npos) comma = stored.size();
    if (comma > start) tags.emplace_back(stored.substr(start, comma - start));
    start = comma + 1;
  }
  return tags;
}

ScreenshotRecord recordFromRow(const Statement& row) {
  ScreenshotRecord r;
  r.id = row.columnInt64(0);
  r.path = row.columnText(1);
  r.inode = static_cast<std::uint64_t>(row.columnInt64(2));
  r.originalName = row.columnText(3);
  r.createdAt = row.columnDouble(4);
  r.indexedAt = row.columnDouble(5);
  r.app = row.columnOptionalText(6);
  r.bundleID = row.columnOptionalText(7);
  r.windowTitle = row.columnOptionalText(8);
  r.url = row.columnOptionalText(9);
  r.ocrText = row.columnText(10);
  r.title = row.columnOptionalText(11);
  r.tags = splitTags(row.columnText(12));
  r.client = row.columnOptionalText(13);
  r.summary = row.columnOptionalText(14);
  r.sensitive = row.columnInt64(15) != 0;
  r.fileSize = row.columnInt64(16);
  r.width = static_cast<std::int32_t>(row.columnInt64(17));
  r.height = static_cast<std::int32_t>(row.columnInt64(18));
  r.thumbPath = row.columnOptionalText(19);
  r.nameSource = fromString<NameSource>(row.columnText(20)).value_or(NameSource::original);
  r.aiStatus = fromString<AIStatus>(row.columnText(21)).value_or(AIStatus::done);
  r.caption = row.columnOptionalText(22);
  r.project = row.columnOptionalText(23);
  return r;
}

}  // namespace screenshots
}  // namespace kelvo
