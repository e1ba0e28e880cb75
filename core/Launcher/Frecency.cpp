/*
 * Ranks launcher items by how often and how recently they were picked, and by the query typed at
 * the time. The model half is plain arithmetic over a map: recording fills an item's count, visits
 * and queries, and the ranking functions weigh them against a moment the caller passes in. The
 * JSON pair turns that map into text and back. The store half wraps one model with a clock, a
 * mutex and a file; its two mutators go through `change`, which edits and encodes under the lock
 * but writes after releasing it.
 */
#include "Launcher/Frecency.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "Launcher/FuzzyMatch.h"
#include "Launcher/LauncherJson.h"
#include "Platform/Clock.h"
#include "Platform/RecordJson.h"
#include "Platform/Text.h"

namespace kelvo {
namespace {

constexpr double kDay = 86400;

// Stops at the maximum because overflowing a signed integer is undefined behaviour.
std::int64_t incremented(std::int64_t value) {
  return value == std::numeric_limits<std::int64_t>::max() ? value : value + 1;
}

// Upper bounds are exclusive: a visit exactly 4 days old weighs 70, not 100. A visit later than
// `now`, as after the clock was set back, has a negative age and weighs 120.
double weight(Date visit, Date now) {
  double age = (now - visit) / kDay;
  if (age < 1) return 120;
  if (age < 4) return 100;
  if (age < 14) return 70;
  if (age < 31) return 50;
  if (age < 90) return 30;
  return 10;
}

// `stored` begins with `typed` in whole characters: a prefix that ends inside a character
// (a consonant without its vowel sign) does not count.
bool beginsWith(std::string_view stored, std::string_view typed) {
  if (!stored.starts_with(typed)) return false;
  // With a lone consonant typed and consonant plus vowel sign stored, the first stored character
  // is longer in bytes than `typed`, so the sizes differ and the match fails.
  return text::graphemePrefix(stored, text::graphemeCount(typed)).size() == typed.size();
}

}  // namespace

void FrecencyModel::record(const std::string& id, std::string_view query, Date at) {
  FrecencyEntry& entry = entries[id];
  entry.count = incremented(entry.count);
  entry.visits.insert(entry.visits.begin(), at);
  if (entry.visits.size() > kMaxVisits) entry.visits.resize(kMaxVisits);
  std::string folded = FuzzyMatch::normalize(query);
  // A pick made with a blank query has already been counted and dated above; it just leaves no
  // query behind.
  if (folded.empty()) return;
  std::int64_t& picks = entry.queries[folded];
  picks = incremented(picks);
  if (entry.queries.size() <= kMaxQueries) return;
  // The least used other query goes; among equals the one that sorts first (byte order of
  // UTF-8 is the order of the scalars), which the map visits first.
  auto victim = entry.queries.end();
  for (auto it = entry.queries.begin(); it != entry.queries.end(); ++it) {
    // A query new to the map has one pick, so without this skip it could be evicted on arrival and
    // never build up a count.
    if (it->first == folded) continue;
    if (victim == entry.queries.end() || it->second < victim->second) victim = it;
  }
  if (victim != entry.queries.end()) entry.queries.erase(victim);
}

void FrecencyModel::forget(const std::string& id) {
  entries.erase(id);
}

// The count is not capped as the visits are, so old picks still matter: 20 picks whose ten kept
// visits are all under a day old give 120 * 20 = 2400.
double FrecencyModel::frecency(const std::string& id, Date now) const {
  auto found = entries.find(id);
  if (found == entries.end() || found->second.visits.empty()) return 0;
  const FrecencyEntry& entry = found->second;
  double sum = 0;
  for (Date visit : entry.visits) sum += weight(visit, now);
  return sum / static_cast<double>(entry.visits.size()) * static_cast<double>(entry.count);
}

double FrecencyModel::boost(const std::string& id, std::string_view query, Date now) const {
  auto found = entries.find(id);
  if (found == entries.end()) return 1;
  // The logarithm flattens heavy use: a frecency of 300 gives 1 + 0.12 * log2(4) = 1.24.
  double base = 1 + 0.12 * std::log2(frecency(id, now) / 100 + 1);
  std::string folded = FuzzyMatch::normalize(query);
  if (folded.empty()) return base;
  double sum = 0;
  for (const auto& [stored, picks] : found->second.queries) {
    if (stored == folded) {
      sum += 2 * static_cast<double>(picks);
    } else if (beginsWith(stored, folded)) {
      // Only a stored query that extends the typed one counts: typing "sa" profits from a stored
      // "saf", but typing "safari" does not. Three such picks add 0.15 * log2(4) = 0.3.
      sum += static_cast<double>(picks);
    }
  }
  return sum >= 1 ? base + 0.15 * std::log2(sum + 1) : base;
}

std::vector<std::string> FrecencyModel::top(std::int64_t limit, Date now) const {
  if (limit <= 0) return {};
  std::vector<std::pair<double, const std::string*>> ranked;
  for (const auto& [id, entry] : entries) {
    double score = frecency(id, now);
    if (score > 0) ranked.emplace_back(score, &id);
  }
  // The map gives identifiers in ascending order, so a stable sort by score keeps ties so.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> out;
  for (const auto& [score, id] : ranked) {
    if (static_cast<std::int64_t>(out.size()) == limit) break;
    out.push_back(*id);
  }
  return out;
}

std::optional<std::string> encodeFrecency(const FrecencyModel& model) {
  recordjson::Out entries = recordjson::Out::object();
  for (const auto& [id, entry] : model.entries) {
    recordjson::Out item = recordjson::Out::object();
    item["count"] = entry.count;
    recordjson::Out queries = recordjson::Out::object();
    for (const auto& [query, picks] : entry.queries) queries[query] = picks;
    item["queries"] = std::move(queries);
    recordjson::Out visits = recordjson::Out::array();
    for (Date visit : entry.visits)
      visits.push_back(recordjson::writeDate(visit, LauncherFiles::kJSON));
    item["visits"] = std::move(visits);
    entries[id] = std::move(item);
  }
  recordjson::Out document = recordjson::Out::object();
  document["entries"] = std::move(entries);
  return recordjson::tryEncode(document, LauncherFiles::kJSON);
}

std::optional<FrecencyModel> decodeFrecency(std::string_view json) {
  using namespace recordjson;
  auto decoded = decode<FrecencyModel>(json, LauncherFiles::kJSON, [](const In& document) {
    FrecencyModel model;
    const In& entries = requireObject(required(requireObject(document), "entries"));
    for (const auto& [id, value] : entries.items()) {
      const In& item = requireObject(value);
      FrecencyEntry entry;
      entry.count = readInt64(required(item, "count"));
      for (const auto& [query, picks] : requireObject(required(item, "queries")).items()) {
        entry.queries[query] = readInt64(picks);
      }
      for (const In& visit : requireArray(required(item, "visits"))) {
        entry.visits.push_back(readDate(visit, LauncherFiles::kJSON));
      }
      model.entries[id] = std::move(entry);
    }
    return model;
  });
  return std::move(decoded.value);
}

// `model_` is loaded through `changes_` and `file_`, and members initialize in declaration order,
// so both must stay declared before it.
FrecencyStore::FrecencyStore(std::string path, Clock clock)
    : clock_(clock ? std::move(clock) : Clock(systemNow)),
      file_(std::move(path)),
      changes_(
          [](files::OrderedFile& file) {
            return LauncherFiles::File::read(file, decodeFrecency, FrecencyModel{});
          },
          files::mapItems<FrecencyModel>([](auto& model) -> auto& { return model.entries; })),
      model_(changes_.load(file_.ordered())) {}

FrecencyModel FrecencyStore::snapshot() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return model_;
}

bool FrecencyStore::change(std::function<void(FrecencyModel&, Date)> apply) {
  std::optional<std::string> bytes;
  std::uint64_t ticket = 0;
  Date now = clock_();
  {
    // The edit and its encoding share one locked section, so the bytes match the model as this
    // change left it and belong to `ticket`.
    std::lock_guard<std::mutex> guard(mutex_);
    // Made again at the same moment when it is made on the file as another process left it.
    ticket =
        changes_.make(file_.ordered(), model_,
                      [apply = std::move(apply), now](FrecencyModel& model) { apply(model, now); });
    bytes = encodeFrecency(model_);
    if (!bytes) return false;
  }
  // Runs with the mutex released, so `boost`, `top` and `snapshot` need not wait for the disk.
  return changes_.write(file_.ordered(), ticket, *bytes, now);
}

bool FrecencyStore::record(const std::string& id, std::string_view query) {
  // The lambda owns copies of both strings because it may be applied again by a later save, when
  // the caller's `query` view may no longer be valid.
  return change([id, query = std::string(query)](FrecencyModel& model, Date now) {
    // The file keeps whole seconds; so does the model, so the two always agree.
    model.record(id, query, std::floor(now));
  });
}

bool FrecencyStore::forget(const std::string& id) {
  return change([id](FrecencyModel& model, Date) { model.forget(id); });
}
double FrecencyStore::boost(const std::string& id, std::string_view query) const {
  Date now = clock_();
  std::lock_guard<std::mutex> guard(mutex_);
  return model_.boost(id, query, now);
}

std::vector<std::string> FrecencyStore::top(std::int64_t limit) const {
  Date now = clock_();
  // Ranks in place under the lock, which spares the full model copy that `snapshot` makes.
  std::lock_guard<std::mutex> guard(mutex_);
  return model_.top(limit, now);
}

}  // namespace kelvo
