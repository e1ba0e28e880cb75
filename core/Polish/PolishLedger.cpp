/*
 * Turns polish records into the ledger's JSON text and back, sums them into the statistics of use,
 * and holds the shared list behind a lock. A change goes through `changes_.make`, which applies it
 * to the list in memory and gives a ticket. `add` then encodes a copy of the list and writes it
 * with that ticket after the lock is released, while `markLast` stops at the change in memory.
 * Statistics are worked out afresh from a copy of the records at each call, so no running totals
 * have to be kept in step.
 */
#include "Polish/PolishLedger.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "AI/AIUsage.h"
#include "Platform/Numeric.h"
#include "Platform/RecordJson.h"

namespace kelvo {

namespace {

// Indexed by the enum's value, so the order here must follow `PolishRecord::Outcome`. The words
// are also what the file holds: renaming one would leave existing records unreadable.
constexpr std::array<std::string_view, 5> outcomeNames = {"accepted", "undone", "rejected",
                                                          "failed", "unchanged"};

std::int64_t nonNegative(std::int64_t value) {
  return std::max<std::int64_t>(0, value);
}

// Rejected and failed runs stay out of the average durations, though they still count as runs and
// tokens.
bool timed(PolishRecord::Outcome outcome) {
  return outcome == PolishRecord::Outcome::accepted || outcome == PolishRecord::Outcome::undone ||
         outcome == PolishRecord::Outcome::unchanged;
}

// Shared by `encode` and `decode`, so that both sides agree on the date form; a change on one side
// alone would shift every date.
recordjson::Options fileOptions() {
  recordjson::Options options;
  options.dates = recordjson::DateForm::secondsSince2001;
  options.layout = recordjson::Layout::compact;
  options.maxBytes = PolishLedger::maxFileBytes;
  return options;
}

}  // namespace

std::string_view toString(PolishRecord::Outcome outcome) {
  return outcomeNames[static_cast<std::size_t>(outcome)];
}

// The match is exact, case included; an unknown word gives nothing rather than a default outcome.
std::optional<PolishRecord::Outcome> polishOutcomeFromString(std::string_view raw) {
  for (std::size_t i = 0; i < outcomeNames.size(); ++i) {
    if (outcomeNames[i] == raw) return static_cast<PolishRecord::Outcome>(i);
  }
  return std::nullopt;
}

PolishRecord PolishRecord::make(Date date, std::string app, std::string model,
                                std::int64_t inputTokens, std::int64_t outputTokens,
                                std::int64_t cacheReadTokens, std::int64_t cacheWriteTokens,
                                std::int64_t cacheWrite1hTokens, Outcome outcome,
                                std::int64_t totalMs, std::int64_t localMs) {
  PolishRecord record;
  record.date = date;
  record.app = std::move(app);
  record.model = std::move(model);
  record.inputTokens = inputTokens;
  record.outputTokens = outputTokens;
  record.cacheReadTokens = cacheReadTokens;
  record.cacheWriteTokens = cacheWriteTokens;
  // The one-hour count is a part of all cache writes, so it may not exceed them: 100 writes with a
  // one-hour count of 150 are stored as 100.
  record.cacheWrite1hTokens = std::min(cacheWriteTokens, cacheWrite1hTokens);
  record.outcome = outcome;
  record.totalMs = totalMs;
  record.localMs = localMs;
  return record;
}

// The one-hour count is left out because `cacheWriteTokens` already holds it. Each part is raised
// to 0 before it is added, so a negative count cannot cancel a real one.
std::int64_t PolishRecord::totalTokens() const {
  std::int64_t sum = nonNegative(inputTokens);
  sum = numeric::addSaturating<std::int64_t>(sum, nonNegative(cacheReadTokens));
  sum = numeric::addSaturating<std::int64_t>(sum, nonNegative(cacheWriteTokens));
  return numeric::addSaturating<std::int64_t>(sum, nonNegative(outputTokens));
}

std::optional<double> PolishRecord::cost() const {
  if (model == "on-device") return 0.0;
  const std::int64_t writes = nonNegative(cacheWriteTokens);
  // Limited again here because a decoded record did not pass through `make`. With 100 writes, 30
  // of them one-hour, the entry gets 70 and 30; without the limit the five-minute part could fall
  // below 0.
  const std::int64_t writes1h = std::min(nonNegative(cacheWrite1hTokens), writes);
  UsageEntry entry;
  entry.date = date;
  entry.source = UsageSource::claudeCode;
  entry.model = model;
  entry.input = nonNegative(inputTokens);
  entry.output = nonNegative(outputTokens);
  entry.cacheWrite5m = writes - writes1h;
  entry.cacheWrite1h = writes1h;
  entry.cacheRead = nonNegative(cacheReadTokens);
  entry.fast = false;
  entry.recordedCost = std::nullopt;
  return UsagePricing::cost(entry);
}

PolishStats PolishStats::make(const std::vector<PolishRecord>& records, Date now,
                              const calendar::TimeZone& zone, int firstWeekday) {
  PolishStats stats;
  // A moment the calendar cannot place counts nothing in the windows.
  const Date never = std::numeric_limits<double>::infinity();
  const auto today = calendar::startOfDay(now, zone);
  const Date todayStart = today ? *today : never;
  const auto week = calendar::startOfWeek(now, zone, firstWeekday);
  // 518400 seconds are six days of 86400. When today's start is missing as well, the infinite
  // bound keeps every finite date out of the window.
  const Date weekStart = week ? *week : (today ? *today - 518400.0 : never);

  for (const PolishRecord& record : records) {
    const std::int64_t tokens = record.totalTokens();
    // A model without a price still adds its run and tokens; only its cost counts as 0.
    const double cost = record.cost().value_or(0.0);
    // There is no upper bound, so a record dated after `now` counts too. The two windows are
    // tested apart, and a run of today normally adds to both.
    if (record.date >= weekStart) {
      stats.weekCount = numeric::addSaturating<std::int64_t>(stats.weekCount, 1);
      stats.weekTokens = numeric::addSaturating<std::int64_t>(stats.weekTokens, tokens);
      stats.weekCost += cost;
    }
    if (record.date >= todayStart) {
      stats.todayCount = numeric::addSaturating<std::int64_t>(stats.todayCount, 1);
      stats.todayTokens = numeric::addSaturating<std::int64_t>(stats.todayTokens, tokens);
      stats.todayCost += cost;
    }
    // Counted over all the records given, not just those of the week.
    if (record.outcome == PolishRecord::Outcome::undone) {
      stats.undone = numeric::addSaturating<std::int64_t>(stats.undone, 1);
    }
  }

  std::vector<const PolishRecord*> timedRuns;
  for (const PolishRecord& record : records) {
    if (timed(record.outcome)) timedRuns.push_back(&record);
  }
  // Leaves both averages empty, which tells "no timed run" from an average of 0, and keeps the
  // division below from dividing by zero.
  if (timedRuns.empty()) return stats;
  // The last 50 timed runs by position in the list, not by date: with 120 of them the loop starts
  // at index 70 and `count` is 50.
  const std::size_t from = timedRuns.size() > 50 ? timedRuns.size() - 50 : 0;
  std::int64_t total = 0;
  std::int64_t local = 0;
  for (std::size_t i = from; i < timedRuns.size(); ++i) {
    total = numeric::addSaturating<std::int64_t>(total, nonNegative(timedRuns[i]->totalMs));
    local = numeric::addSaturating<std::int64_t>(local, nonNegative(timedRuns[i]->localMs));
  }
  const auto count = static_cast<std::int64_t>(timedRuns.size() - from);
  // Whole milliseconds, with the fraction dropped: 100 and 101 average to 100.
  stats.averageMs = total / count;
  stats.averageLocalMs = local / count;
  return stats;
}

namespace PolishLedgerFile {

// One record whose date cannot be written makes the whole result empty, so a partial ledger is
// never handed to the writer.
std::optional<std::string> encode(const std::vector<PolishRecord>& records) {
  const recordjson::Options options = fileOptions();
  recordjson::Out array = recordjson::Out::array();
  try {
    for (const PolishRecord& record : records) {
      recordjson::Out object = recordjson::Out::object();
      object["date"] = recordjson::writeDate(record.date, options);
      object["app"] = record.app;
      object["model"] = record.model;
      object["inputTokens"] = record.inputTokens;
      object["outputTokens"] = record.outputTokens;
      object["cacheReadTokens"] = record.cacheReadTokens;
      object["cacheWriteTokens"] = record.cacheWriteTokens;
      object["cacheWrite1hTokens"] = record.cacheWrite1hTokens;
      object["outcome"] = std::string(toString(record.outcome));
      object["totalMs"] = record.totalMs;
      object["localMs"] = record.localMs;
      array.push_back(std::move(object));
    }
  } catch (const recordjson::EncodeError&) {
    return std::nullopt;
  }
  return recordjson::tryEncode(array, options);
}

std::optional<std::vector<PolishRecord>> decode(std::string_view text) {
  const recordjson::Options options = fileOptions();
  auto decoded = recordjson::decode<std::vector<PolishRecord>>(
      text, options, [&options](const recordjson::In& document) {
        // The three cache counts may be absent and then read as 0; the other fields are required.
        auto count = [](const recordjson::In& object, const char* key) -> std::int64_t {
          const recordjson::In* value = recordjson::optional(object, key);
          return value ? recordjson::readInt64(*value) : 0;
        };
        std::vector<PolishRecord> records;
        for (const recordjson::In& element : recordjson::requireArray(document)) {
          const recordjson::In& object = recordjson::requireObject(element);
          PolishRecord record;
          record.date = recordjson::readDate(recordjson::required(object, "date"), options);
          record.app = recordjson::requiredString(object, "app");
          record.model = recordjson::requiredString(object, "model");
          record.inputTokens = recordjson::readInt64(recordjson::required(object, "inputTokens"));
          record.outputTokens = recordjson::readInt64(recordjson::required(object, "outputTokens"));
          record.cacheReadTokens = count(object, "cacheReadTokens");
          record.cacheWriteTokens = count(object, "cacheWriteTokens");
          record.cacheWrite1hTokens = count(object, "cacheWrite1hTokens");
          record.outcome = recordjson::readEnum<PolishRecord::Outcome>(
              recordjson::required(object, "outcome"), polishOutcomeFromString);
          record.totalMs = recordjson::readInt64(recordjson::required(object, "totalMs"));
          record.localMs = recordjson::readInt64(recordjson::required(object, "localMs"));
          records.push_back(std::move(record));
        }
        return records;
      });
  return decoded.value;
}

}  // namespace PolishLedgerFile

// The members are built in declaration order: `file_` first, then `changes_` with its loader, then
// `items_`, which needs both. Reordering them in the class would load through members not yet
// built.
PolishLedger::PolishLedger(std::optional<std::string> path, Clock now)
    : file_(std::move(path), std::move(now)),
      changes_([](files::OrderedFile& file) {
        return file.load(maxFileBytes, PolishLedgerFile::decode)
            .value_or(std::vector<PolishRecord>{});
      }),
      items_(changes_.load(file_)) {}

// Returns a copy, so the caller can read it without the lock while other threads add records.
std::vector<PolishRecord> PolishLedger::records() const {
  std::lock_guard<std::mutex> guard(lock_);
  return items_;
}

bool PolishLedger::add(const PolishRecord& record) {
  std::vector<PolishRecord> snapshot;
  std::uint64_t ticket = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The record is captured by value because the change can be made again later, on a list read
    // anew from the file. The trim to `limit` is inside the change for the same reason: the 501st
    // record pushes out the oldest there too.
    ticket = changes_.make(file_, items_, [record](std::vector<PolishRecord>& items) {
      items.push_back(record);
      if (items.size() > limit) {
        items.erase(items.begin(), items.end() - static_cast<std::ptrdiff_t>(limit));
      }
    });
    // Copied under the same lock that gave the ticket, so ticket order and list contents agree;
    // encoding and writing then happen without holding up readers.
    snapshot = items_;
  }
  if (!file_.path()) return true;
  auto bytes = PolishLedgerFile::encode(snapshot);
  // When encoding gives nothing, no write is tried and the answer is false; the record is still in
  // `items_`.
  return bytes && changes_.write(file_, ticket, *bytes);
}

void PolishLedger::markLast(PolishRecord::Outcome outcome) {
  std::lock_guard<std::mutex> guard(lock_);
  if (items_.empty()) return;
  // Made again on the newest record like it, which on the file as another process left it
  // may no longer be the last.
  (void)changes_.make(file_, items_, [marked = items_.back(), outcome](auto& items) {
    // `marked` is a copy from before the change and is compared on every field, old outcome
    // included. The search runs from the end, so of equal records the newest is marked; when none
    // is equal, the list stays as it is.
    auto same = std::find(items.rbegin(), items.rend(), marked);
    if (same != items.rend()) same->outcome = outcome;
  });
}

// The lock is held just for the copy in `records()`, not while the sums are made.
PolishStats PolishLedger::stats(Date now, const calendar::TimeZone& zone, int firstWeekday) const {
  return PolishStats::make(records(), now, zone, firstWeekday);
}

}  // namespace kelvo
