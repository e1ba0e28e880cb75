// The polish ledger: one record per polish run (app, model, tokens by kind, outcome,
// durations), the newest 500 kept in memory and in one JSON file, and the statistics of use
// drawn from them (today, the current week, average durations, undone runs).
//
// A record read from the file is taken as written, so every count and duration is read as
// max(0, value) where it is priced, summed or averaged, and the sums stop at the largest
// 64-bit value instead of wrapping.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Calendar.h"
#include "Platform/OrderedFile.h"
#include "Platform/UnwrittenChanges.h"

namespace kelvo {

struct PolishRecord {
  enum class Outcome { accepted, undone, rejected, failed, unchanged };

  Date date = 0;
  std::string app;
  std::string model;  // "on-device" for the on-device model
  std::int64_t inputTokens = 0;
  std::int64_t outputTokens = 0;
  std::int64_t cacheReadTokens = 0;
  std::int64_t cacheWriteTokens = 0;    // all lifetimes together
  std::int64_t cacheWrite1hTokens = 0;  // the one-hour part of cacheWriteTokens
  Outcome outcome = Outcome::accepted;
  std::int64_t totalMs = 0;
  std::int64_t localMs = 0;

  bool operator==(const PolishRecord&) const = default;

  // Every field; the one-hour count is stored as the smaller of the two cache-write counts.
  static PolishRecord make(Date date, std::string app, std::string model, std::int64_t inputTokens,
                           std::int64_t outputTokens, std::int64_t cacheReadTokens,
                           std::int64_t cacheWriteTokens, std::int64_t cacheWrite1hTokens,
                           Outcome outcome, std::int64_t totalMs, std::int64_t localMs);

  // input + cache read + cache write + output, each at least 0, saturating.
  std::int64_t totalTokens() const;
  // Dollars: 0 for "on-device"; nothing when the price table has no row for the model.
  std::optional<double> cost() const;
};

std::string_view toString(PolishRecord::Outcome outcome);
std::optional<PolishRecord::Outcome> polishOutcomeFromString(std::string_view raw);

struct PolishStats {
  std::int64_t todayCount = 0;
  std::int64_t todayTokens = 0;
  double todayCost = 0;
  std::int64_t weekCount = 0;
  std::int64_t weekTokens = 0;
  double weekCost = 0;
  std::optional<std::int64_t> averageMs;
  std::optional<std::int64_t> averageLocalMs;
  std::int64_t undone = 0;

  bool operator==(const PolishStats&) const = default;

  // The statistics of `records` at `now`, days in `zone` and weeks starting on `firstWeekday`
  // (1 = Sunday ... 7). A week start the calendar cannot give is six days before today's.
  static PolishStats make(const std::vector<PolishRecord>& records, Date now,
                          const calendar::TimeZone& zone, int firstWeekday);
};

namespace PolishLedgerFile {

// The ledger file's text: a compact JSON array, oldest first, dates as seconds since 2001.
// Nothing when a date is not finite.
std::optional<std::string> encode(const std::vector<PolishRecord>& records);
// The records of a file's text, or nothing when any record does not decode.
std::optional<std::vector<PolishRecord>> decode(std::string_view text);

}  // namespace PolishLedgerFile

class PolishLedger {
 public:
  static constexpr std::size_t limit = 500;
  // Larger files are not read; they count as undecodable.
  static constexpr std::uint64_t maxFileBytes = 16u << 20;

  using Clock = std::function<Date()>;

  // Loads the file at `path` when given; a missing, unreadable or undecodable file gives an
  // empty ledger, and a regular file that did not decode is moved aside before the first
  // write replaces it (`now` names that copy; the system clock when not given). Without a
  // path the ledger never touches the disk. Throws `files::FileInUseError` when another
  // process has the file open.
  explicit PolishLedger(std::optional<std::string> path, Clock now = {});
  PolishLedger(const PolishLedger&) = delete;
  PolishLedger& operator=(const PolishLedger&) = delete;

  std::vector<PolishRecord> records() const;
  // Appends, keeps the newest 500 and rewrites the file (folder 0700, file 0600). True when
  // the file now holds the ledger with the record (always, for a ledger without a path). When
  // it does not (a read-only folder, a file that could not be read or is another user's, no
  // lock), the record stays in memory and goes with the next save that succeeds, and the
  // desktop program shows that the polish history could not be saved. Once the file can be
  // read again (or another process's save found since is read), the next `add` reads it and
  // appends this run's unsaved records (and their outcomes) to what it holds.
  bool add(const PolishRecord& record);
  // Changes the newest record's outcome in memory; the next `add` writes it.
  void markLast(PolishRecord::Outcome outcome);
  PolishStats stats(Date now, const calendar::TimeZone& zone, int firstWeekday) const;

 private:
  files::OrderedFile file_;
  files::UnwrittenChanges<std::vector<PolishRecord>> changes_;

  mutable std::mutex lock_;  // guards items_; file tickets are taken under it
  std::vector<PolishRecord> items_;
};

}  // namespace kelvo
