// The screenshot index's file: the value types that travel in and out of it, and what a reader
// of the file needs to know of its layout.
//
// The database file is read directly, read-only, by `kelvo-mcp` and other areas, so its table and
// column names, column order, indexes, the full-text tokenizer and the rule "full-text rowid =
// screenshot id" are a file format: what this header names is that format, and the reader takes
// it from here (and its searches from ScreenshotSearch.h) instead of copying it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Sqlite/Sqlite.h"
#include "Stores/ScreenshotCaptureOrder.h"

namespace kelvo {

// Where a screenshot's current title and file name came from.
enum class NameSource { original, fallback, ai, user };
// The state of the language-model metadata step of one screenshot.
enum class AIStatus { processing, done, pending, skipped };

std::string_view toString(NameSource value);
std::string_view toString(AIStatus value);
template <class E>
std::optional<E> fromString(std::string_view raw);
template <>
std::optional<NameSource> fromString<NameSource>(std::string_view raw);
template <>
std::optional<AIStatus> fromString<AIStatus>(std::string_view raw);

// One indexed screenshot. Times are seconds since 1970-01-01 00:00:00 UTC.
struct ScreenshotRecord {
  std::int64_t id = 0;  // 0 until inserted
  std::string path;     // absolute, unique within the index
  std::uint64_t inode = 0;
  std::string originalName;
  double createdAt = 0;
  double indexedAt = 0;
  std::optional<std::string> app;
  std::optional<std::string> bundleID;
  std::optional<std::string> windowTitle;
  std::optional<std::string> url;
  std::string ocrText;
  std::optional<std::string> title;
  std::vector<std::string> tags;  // stored joined with ","
  std::optional<std::string> client;
  std::optional<std::string> summary;
  bool sensitive = false;
  std::int64_t fileSize = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::optional<std::string> thumbPath;
  NameSource nameSource = NameSource::original;
  AIStatus aiStatus = AIStatus::processing;
  std::optional<std::string> caption;
  std::optional<std::string> project;

  ScreenshotRecord() = default;
  // A new record indexed at `indexedAt`.
  ScreenshotRecord(std::string path, std::string originalName, double createdAt, double indexedAt);
  // A new record indexed now (the clock is read here, where the row is stamped).
  ScreenshotRecord(std::string path, std::string originalName, double createdAt);

  // The last path component: the text after the last "/", or the whole path.
  std::string fileName() const;
  // "file://" followed by the percent-encoded path.
  std::string fileURL() const;

  bool operator==(const ScreenshotRecord&) const = default;
};

// The one query shape of the index. An empty filter matches everything, newest first.
struct SearchFilter {
  std::string text;  // words for the full-text index; no letter or digit sets no condition
  std::optional<double> since;
  bool sensitiveOnly = false;
  std::optional<std::string> client;  // compared without regard to ASCII letter case
  std::optional<std::string> app;     // compared exactly
  std::optional<std::string> project;
  bool hasText = false;  // recognised text of at least 12 characters
  int limit = 600;

  bool operator==(const SearchFilter&) const = default;
};

// One entry of a facet list: a value and how many rows carry it.
struct Facet {
  std::string name;
  std::optional<std::string> bundleID;  // app facets only
  std::int64_t count = 0;

  bool operator==(const Facet&) const = default;
};

namespace screenshots {

// The shown index (see ShownIndex.h): the full-text index of the texts as the read tools show
// them (name, title, tags, client, summary, app and recognised text, without the caption and
// the URL, which they do not show), and the columns "shown_app" and "shown_client" beside
// "app" and "client". Its rules version is kept in `meta`. Neither index keeps text of its
// own: they read it through the views "screenshots_indexed" and "screenshots_shown_indexed",
// and the shown text is kept apart ("screenshots_shown_text") only for the rows where it
// differs from the stored one.
inline constexpr const char* shownFTS = "screenshots_shown_fts";
inline constexpr const char* shownVersionTable = "meta";
// Once `meta` holds this key, the stored index ("screenshots_fts") holds only the rows whose
// stored words differ from their shown words ("screenshots_stored_apart"); the shown index
// answers for every other row, so most rows are indexed once. Files from before hold every
// row in the stored index until the store opens them.
inline constexpr const char* storedApartKey = "stored_apart";
// Where the functions below take the full-text table to search (`ftsTable`), this name
// searches the stored text of a file with `storedApartKey`: the stored index, and the shown
// index for the rows not kept apart.
inline constexpr const char* storedText = "screenshots_fts+shown";
// The same, on a file made before the shown index's values were kept aside for the repair: no
// table tells which rows to pass over.
inline constexpr const char* storedTextNothingAside = "screenshots_fts+shown, nothing aside";
// The same, on a file made while only the shown index's values were kept aside: the stored index
// lost a row's words at once.
inline constexpr const char* storedTextShownAside = "screenshots_fts+shown, shown aside";
// What searches the stored text of `db`: `storedText` (or `storedTextNothingAside`), or
// "screenshots_fts" on a file from before `storedApartKey`; nothing when a lock held elsewhere or
// the connection's deadline cut the read of the key short, which tells neither.
std::optional<std::string_view> storedSource(sqlite::Connection& db);
// The 24 record columns, in the order `recordFromRow` reads them.
std::string_view recordColumns();
// The key in `meta` that says from which id on ids follow capture time, `captureOrderKey`, and
// its reading, `captureOrderFrom`, are in ScreenshotCaptureOrder.h.
// Set while the file is being brought over from the earlier layout; writes then keep both the
// earlier indexes and the new ones.
inline constexpr const char* convertingKey = "converting";
// The value of `convertingKey` while only the stored index is made anew: the file's indexes
// already read the rows, but its stored index holds every row (a layout no release wrote). The
// earlier stored index answers until the switch; the shown index stays as it is.
inline constexpr const char* storedConversion = "stored";
// Which conversion the file is in (`convertingKey`): of both indexes from the layout whose
// indexes keep their own copy of the words, of the stored index alone (`storedConversion`), or
// none.
enum class Conversion { none, whole, stored };
// The conversion the file is in; nothing when a lock held elsewhere or the connection's deadline
// cut the read short, which tells neither.
std::optional<Conversion> toldConversion(sqlite::Connection& db);
// The id above which rows may await the store's repair of what other programs wrote: where the
// repair stands, else the highest id the capture-order key has seen (every row the store writes
// is indexed at once), else the lowest of all.
std::int64_t repairFrom(sqlite::Connection& db);
// The same; nothing when a lock held elsewhere or the connection's deadline cut a read short,
// which tells neither.
std::optional<std::int64_t> toldRepairFrom(sqlite::Connection& db);
// Where a conversion's pass over the rows stands: the last id it made, 0 before it made one;
// nothing when a lock held elsewhere or the connection's deadline cut the read short.
std::optional<std::int64_t> conversionMadeUpTo(sqlite::Connection& db);
// The one statement that tells which rows await that repair in a file of `conversion` (and, in a
// whole conversion, whose shown text is made with today's rules, `shownCurrent`, and whose pass
// has made the rows up to `madeUpTo`): the ids above ?1 of the rows that an index a search reads
// lacks, at most ?2 of them, by id. It calls no SQL function, so readers that allow none run it.
// The store's repair makes the rows it lists, and readers ask it whether an answer may lack rows;
// both take it from here, so that they never disagree. With `keptAside` (the file has the table
// of values kept aside for the repair), the rows whose shown words' values are kept there await
// it too: the shown index still holds their words as they were.
//
// Today's layout, and a conversion of the stored index alone, search the shown index for every
// row (the stored index answers only beside it, and the earlier stored index loses a row's words
// together with the shown one). A whole conversion searches the earlier indexes, which keep their
// own copy of the words: a row lacks one when another program's change took the row's copy out
// (the shown one counts only while made with today's rules; else no search reads it), and, for
// the repair, the new shown index lacks a row that the conversion has passed.
std::string rowsAwaitingRepairSQL(Conversion conversion, bool shownCurrent, std::int64_t madeUpTo,
                                  bool keptAside = true);
// Whether rows another program wrote or changed await that repair on `db`, in any layout the
// store leaves: the indexes that answer lack them (or hold words of a row whose id another took),
// so no search finds them by their words until the desktop program's upkeep steps have made
// them again. Nothing when a read was cut short, which tells neither.
std::optional<bool> rowsAwaitRepair(sqlite::Connection& db);
// A row of `recordColumns()` as a record.
ScreenshotRecord recordFromRow(const sqlite::Statement& row);
// The stored `tags` column as a list: split at every comma, empty pieces dropped, pieces
// kept as they are (not trimmed).
std::vector<std::string> splitTags(std::string_view stored);

}  // namespace screenshots
}  // namespace kelvo
