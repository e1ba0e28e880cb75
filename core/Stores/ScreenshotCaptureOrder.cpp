#include "Stores/ScreenshotCaptureOrder.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "Platform/Sqlite/SqliteKeyValue.h"
#include "Platform/Sqlite/SqliteSchema.h"
#include "Stores/ScreenshotFormat.h"

namespace kelvo::screenshots {

using sqlite::Statement;

std::optional<CaptureOrder> parsedCaptureOrder(const std::string& raw) {
  CaptureOrder order;
  const char* end = raw.data() + raw.size();
  auto [space, fromError] = std::from_chars(raw.data(), end, order.from);
  if (fromError != std::errc() || space == end || *space != ' ') return std::nullopt;
  auto [last, seenError] = std::from_chars(space + 1, end, order.seen);
  if (seenError != std::errc() || last != end) return std::nullopt;
  return order;
}

namespace {

// `captureOrderFrom`, and whether a lock held elsewhere or the deadline cut one of its reads
// short: noted as that read fails, while SQLite's error code is its own.
struct OrderRead {
  std::optional<std::int64_t> from;
  bool cutShort = false;
};

OrderRead readCaptureOrderFrom(sqlite::Connection& db) {
  using Found = sqlite::keyvalue::Read::Found;
  const auto raw = sqlite::keyvalue::read(db, shownVersionTable, captureOrderKey);
  if (raw.found == Found::cutShort) return {.from = std::nullopt, .cutShort = true};
  const auto order = raw.found == Found::value ? parsedCaptureOrder(raw.value) : std::nullopt;
  if (!order) return {};
  auto guard = db.lock();
  auto failed = [&] {
    return OrderRead{.from = std::nullopt, .cutShort = db.lastFailureWasBusyOrInterrupted()};
  };
  auto newest = db.tryPrepareCached("SELECT id FROM screenshots ORDER BY id DESC LIMIT 1");
  if (!newest) return failed();
  const auto step = (*newest)->tryStep();
  if (step == Statement::Step::error) return failed();
  if (step == Statement::Step::row && (*newest)->columnInt64(0) > order->seen) return {};
  return {.from = order->from, .cutShort = false};
}

}  // namespace

std::optional<CaptureOrder> storedCaptureOrder(sqlite::Connection& db) {
  const auto raw = sqlite::keyvalue::get(db, shownVersionTable, captureOrderKey);
  if (!raw) return std::nullopt;
  return parsedCaptureOrder(*raw);
}

void writeCaptureOrder(sqlite::Connection& db, std::int64_t from, std::int64_t seen) {
  sqlite::keyvalue::set(db, shownVersionTable, captureOrderKey,
                        std::to_string(from) + " " + std::to_string(seen));
}

void forgetCaptureOrder(sqlite::Connection& db) {
  sqlite::keyvalue::remove(db, shownVersionTable, captureOrderKey);
}

std::optional<std::int64_t> captureOrderFrom(sqlite::Connection& db) {
  return readCaptureOrderFrom(db).from;
}

std::optional<bool> toldCaptureOrderHolds(sqlite::Connection& db) {
  const auto read = readCaptureOrderFrom(db);
  if (read.cutShort) return std::nullopt;
  return read.from.has_value();
}

bool markCaptureOrder(sqlite::Connection& db) {
  if (captureOrderFrom(db)) return false;
  // A row is out of order when a row with a lower id was captured later. Walking the
  // capture-time index newest first, that is a row whose id is above the lowest id of the rows
  // captured strictly later.
  std::int64_t lowestLater = std::numeric_limits<std::int64_t>::max();
  std::int64_t lowestOfGroup = lowestLater;
  std::int64_t lastOutOfOrder = 0;
  std::int64_t highest = 0;
  std::optional<double> group;
  Statement st(db, "SELECT id, created_at FROM screenshots ORDER BY created_at DESC");
  while (st.step()) {
    const std::int64_t id = st.columnInt64(0);
    const double at = st.columnDouble(1);
    if (group != at) {
      lowestLater = std::min(lowestLater, lowestOfGroup);
      lowestOfGroup = std::numeric_limits<std::int64_t>::max();
      group = at;
    }
    if (id > lowestLater) lastOutOfOrder = std::max(lastOutOfOrder, id);
    lowestOfGroup = std::min(lowestOfGroup, id);
    highest = std::max(highest, id);
  }
  writeCaptureOrder(db, lastOutOfOrder + 1, highest);
  return true;
}

void noteCaptureOrder(sqlite::Connection& db, std::int64_t id, double createdAt, bool moved) {
  auto guard = db.lock();
  const auto order = storedCaptureOrder(db);
  if (!order) return;  // written afresh at the next open
  std::optional<double> newestOther;
  std::int64_t highestOther = 0;
  {
    auto st = db.prepareCached(
        "SELECT created_at FROM screenshots WHERE id != ? ORDER BY created_at DESC LIMIT 1");
    st->bindInt64(1, id);
    if (st->step()) newestOther = st->columnDouble(0);
  }
  {
    auto top =
        db.prepareCached("SELECT id FROM screenshots WHERE id != ? ORDER BY id DESC LIMIT 1");
    top->bindInt64(1, id);
    if (top->step()) highestOther = top->columnInt64(0);
  }
  // Rows above what the key has seen were written without it: it stays stale until the next
  // open writes it afresh.
  if (highestOther > order->seen) return;
  std::int64_t orderedFrom = order->from;
  // A capture time changed in place may break the order anywhere: only later rows follow it.
  if (moved) orderedFrom = std::max(id, highestOther) + 1;
  // An import of an older screenshot: the ids follow capture time again from the next one.
  if (!moved && newestOther && createdAt < *newestOther) orderedFrom = id + 1;
  writeCaptureOrder(db, orderedFrom, std::max(id, highestOther));
}

void keepCaptureOrderTriggers(sqlite::Connection& db) {
  constexpr const char* moved = "screenshots_capture_moved";
  constexpr const char* inserted = "screenshots_capture_inserted";
  if (sqlite::schemaSQL(db, moved) && sqlite::schemaSQL(db, inserted)) return;
  const std::string forget = std::string(" BEGIN DELETE FROM ") + shownVersionTable +
                             " WHERE key = '" + captureOrderKey + "'; END;";
  db.writeSavepoint([&] {
    db.exec(std::string("CREATE TRIGGER IF NOT EXISTS ") + moved +
            " AFTER UPDATE OF created_at, id ON screenshots WHEN NEW.created_at IS NOT "
            "OLD.created_at OR NEW.id IS NOT OLD.id" +
            forget + "CREATE TRIGGER IF NOT EXISTS " + inserted +
            " AFTER INSERT ON screenshots WHEN EXISTS (SELECT 1 FROM screenshots WHERE id > "
            "NEW.id)" +
            forget);
    forgetCaptureOrder(db);
  });
}

}  // namespace kelvo::screenshots
