// The capture-order key: the one promise that lets a search read its newest matches straight
// from the full-text index. Ids are handed out in the order rows are written, not captured; the
// key in `meta` says from which id on they follow capture time too, so that, from that id up,
// the highest rowids of a match are its newest screenshots (`screenshotsearch::SearchPlan::
// newestMatches` runs only where the key holds, and the repair of other programs' writes is due
// while it does not). The store keeps the key true at every write; the file forgets it, through
// its triggers, whenever another writer could break it; readers (the store's searches and
// `kelvo-mcp`'s) trust it only while no row is newer than what it has seen.
//
// The key's value is "<from> <seen>": every row from id <from> on was captured no earlier than
// every row with a lower id, and <seen> is the highest id the store had written when it last
// kept the key. A row inserted with an id above <seen> was written by a program that does not
// keep the key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Sqlite/Sqlite.h"

namespace kelvo::screenshots {

inline constexpr const char* captureOrderKey = "capture_order";

// The key as written, without checking it against the rows.
struct CaptureOrder {
  std::int64_t from = 0;
  std::int64_t seen = 0;
};
// The key as written; nothing when it is missing, unreadable or not of the key's form.
std::optional<CaptureOrder> storedCaptureOrder(sqlite::Connection& db);
// A value of the key as written; nothing when it is not of the key's form.
std::optional<CaptureOrder> parsedCaptureOrder(const std::string& raw);
// Writes the key. Throws StoreError.
void writeCaptureOrder(sqlite::Connection& db, std::int64_t from, std::int64_t seen);
// Forgets the key, until the store writes it afresh. Throws StoreError.
void forgetCaptureOrder(sqlite::Connection& db);

// The id from which ids follow capture time, as the key tells it on `db`; nothing when the
// key is missing, unreadable, or older than the rows.
std::optional<std::int64_t> captureOrderFrom(sqlite::Connection& db);
// Whether `captureOrderFrom` tells an id; nothing when a lock held elsewhere or the connection's
// deadline cut a read short, which tells neither.
std::optional<bool> toldCaptureOrderHolds(sqlite::Connection& db);

// Writes the key afresh from the capture-time index when it is missing or stale; true when it
// wrote it. Inside the caller's write. Throws StoreError.
bool markCaptureOrder(sqlite::Connection& db);

// Keeps the key for the row `id` just written with capture time `createdAt`, inside the write;
// `moved` says an update changed its capture time. A key that is missing stays so (the store
// writes it afresh at the next open). Throws StoreError.
void noteCaptureOrder(sqlite::Connection& db, std::int64_t id, double createdAt, bool moved);

// The triggers through which the file forgets the key for every writer: any other writer (the
// previous release after a downgrade, a database tool) that changes a capture time or an id, or
// inserts a row below the highest id, breaks the key's promise, so that no search trusts it
// until the store writes it afresh. A row inserted above every id needs no trigger: the key's
// <seen> tells it. The store's own inserts take the highest id and run no trigger body.
//
// Makes them where the file lacks one, forgetting the key then: a file without them may have had
// capture times changed by anyone, so the key it holds is checked against the rows again (see
// `markCaptureOrder`). Inside the caller's write. Throws StoreError.
void keepCaptureOrderTriggers(sqlite::Connection& db);

}  // namespace kelvo::screenshots
