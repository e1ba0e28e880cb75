/*
 * Keeps a bounded list of recent folders and an ordered list of favourites, ranks the recents by a
 * fading score, and turns both lists into JSON and back. Folders are matched by their normalised
 * path, so different spellings of one folder meet in one entry. `record` merges a use into its
 * entry and trims the list with the same ranking that `ranked` returns, so the entries cut are
 * those that would be listed last. The stored order carries no rank until such a trim.
 */
#include "FileDialogs/FolderHistory.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "FileDialogs/FolderPaths.h"
#include "Platform/Numeric.h"
#include "Platform/RecordJson.h"
#include "Platform/Text.h"

namespace kelvo {
namespace rj = recordjson;
namespace {

constexpr double kSecondsPerDay = 86'400;
// Uses closer together than this are one visit, however often the panel reports the folder.
constexpr double kSameUseSeconds = 30;

// The fallback lets a caller still reach an entry whose stored text does not normalise, for
// instance one that came in through `decodeFolderHistory`, which takes paths as they stand.
std::string normalizedOrAsGiven(std::string_view path, std::string_view home) {
  auto normal = FolderPaths::normalize(path, home);
  return normal ? std::move(*normal) : std::string(path);
}

// The order of `ranked`, as a stable permutation of `entries`.
std::vector<FolderHistory::Entry> rankedCopy(const std::vector<FolderHistory::Entry>& entries,
                                             Date now) {
  // Scored once before sorting, so the comparison sees fixed values and does not work out the
  // exponential again for each pair.
  std::vector<double> scores;
  scores.reserve(entries.size());
  for (const auto& entry : entries) {
    double score = FolderHistory::score(entry, now);
    // A time that is no number ranks every entry alike instead of breaking the sort.
    scores.push_back(std::isnan(score) ? -std::numeric_limits<double>::infinity() : score);
  }
  // Sorting positions instead of entries keeps each score lined up with its entry.
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (scores[a] != scores[b]) return scores[a] > scores[b];
    // Equal scores put the later use first; entries equal in both keep their stored order.
    return entries[a].lastUsed > entries[b].lastUsed;
  });
  std::vector<FolderHistory::Entry> out;
  out.reserve(entries.size());
  for (std::size_t i : order) out.push_back(entries[i]);
  return out;
}

}  // namespace

// Example: 3 uses, last seen 14 days ago, give (3 + 0) · 2^-2 = 0.75, while a single use one hour
// ago gives (1 + 2) · 2^(-1/168), about 2.99. A fresh folder thus passes an older, busier one.
double FolderHistory::score(const Entry& entry, Date now) {
  const double age = now - entry.lastUsed;
  double days = 0;
  double boost = 2;
  // Written as a negation so that an age that is no number enters the branch and makes the score
  // no number too, which `rankedCopy` then handles. A use later than `now` counts as zero days
  // old, so it keeps the boost but gains nothing more from lying ahead.
  if (!(age < 0)) {
    days = age / kSecondsPerDay;
    boost = days < 1 ? 2 : 0;
  }
  return (static_cast<double>(entry.uses) + boost) * std::exp2(-days / 7);
}

void FolderHistory::record(std::string_view path, std::string_view source, Date at,
                           std::string_view home) {
  // A time that is not finite would stay in `lastUsed` and make `encode` fail for the whole
  // history.
  if (!std::isfinite(at)) return;
  auto normal = FolderPaths::normalize(path, home);
  if (!normal || !FolderPaths::isSuggestible(*normal, home) || !text::isValidUTF8(*normal)) {
    return;
  }
  // Unlike the path, the source does not identify the entry, so bad bytes are repaired instead of
  // refusing the use.
  std::string repairedSource = text::repairUTF8(source);
  auto found = std::find_if(recents_.begin(), recents_.end(),
                            [&](const Entry& entry) { return entry.path == *normal; });
  if (found != recents_.end()) {
    // The gap is measured from the latest report, not from the start of the visit: reports at 0,
    // 20 and 40 seconds stay one use, because `lastUsed` moves along each time. A late report
    // gives a negative gap and adds no use.
    if (at - found->lastUsed > kSameUseSeconds) {
      found->uses = numeric::addSaturating<std::int64_t>(found->uses, 1);
    }
    found->lastUsed = std::max(at, found->lastUsed);
    found->source = std::move(repairedSource);
  } else {
    recents_.push_back(Entry{std::move(*normal), at, 1, std::move(repairedSource)});
  }
  // A new entry scores (1 + 2) · 2^0 = 3 here, and can itself be dropped when the other 40 rank
  // above it. After the cut the list is left in ranked order.
  if (recents_.size() > keep) {
    recents_ = rankedCopy(recents_, at);
    recents_.resize(keep);
  }
}

std::vector<FolderHistory::Entry> FolderHistory::ranked(Date now) const {
  return rankedCopy(recents_, now);
}

void FolderHistory::forget(std::string_view path, std::string_view home) {
  const std::string target = normalizedOrAsGiven(path, home);
  std::erase_if(recents_, [&](const Entry& entry) { return entry.path == target; });
}

bool FolderHistory::isFavorite(std::string_view path, std::string_view home) const {
  const std::string target = normalizedOrAsGiven(path, home);
  return std::find(favorites_.begin(), favorites_.end(), target) != favorites_.end();
}

void FolderHistory::toggleFavorite(std::string_view path, std::string_view home) {
  auto normal = FolderPaths::normalize(path, home);
  if (!normal || !text::isValidUTF8(*normal)) return;
  auto found = std::find(favorites_.begin(), favorites_.end(), *normal);
  if (found != favorites_.end()) {
    favorites_.erase(found);
  } else {
    favorites_.push_back(std::move(*normal));
  }
}

void FolderHistory::moveFavorite(std::ptrdiff_t from, std::ptrdiff_t to) {
  const auto count = static_cast<std::ptrdiff_t>(favorites_.size());
  if (from < 0 || from >= count || to < 0 || to > count) return;
  std::string moved = std::move(favorites_[static_cast<std::size_t>(from)]);
  favorites_.erase(favorites_.begin() + from);
  // `to` is a place in the list after the removal. With A, B, C, moving 0 to 1 gives B, A, C;
  // moving 0 to 3 lowers the target to 2 and gives B, C, A.
  to = std::min(to, static_cast<std::ptrdiff_t>(favorites_.size()));
  favorites_.insert(favorites_.begin() + to, std::move(moved));
}

std::optional<std::string> encode(const FolderHistory& history) {
  // The date form and the key names must stay the same as in `decodeFolderHistory`, or stored
  // histories come back with shifted times or not at all.
  const rj::Options options{.dates = rj::DateForm::secondsSince2001};
  try {
    rj::Out recents = rj::Out::array();
    for (const auto& entry : history.recents()) {
      rj::Out item = rj::Out::object();
      item["path"] = entry.path;
      item["lastUsed"] = rj::writeDate(entry.lastUsed, options);
      item["uses"] = entry.uses;
      item["source"] = entry.source;
      recents.push_back(std::move(item));
    }
    rj::Out out = rj::Out::object();
    out["recents"] = std::move(recents);
    out["favorites"] = history.favorites();
    return rj::encode(out, options);
  } catch (const rj::EncodeError&) {
    return std::nullopt;
  }
}

// Paths, duplicates and the length of the list are taken as stored; a list longer than `keep` is
// cut by the next use that `record` accepts.
std::optional<FolderHistory> decodeFolderHistory(std::string_view json) {
  const rj::Options options{.dates = rj::DateForm::secondsSince2001};
  return rj::decode<FolderHistory>(
             json, options,
             [&](const rj::In& document) {
               const rj::In& object = rj::requireObject(document);
               std::vector<FolderHistory::Entry> recents;
               for (const rj::In& item : rj::requireArray(rj::required(object, "recents"))) {
                 // Called for its check alone; the fields are then read from `item` itself.
                 rj::requireObject(item);
                 FolderHistory::Entry entry;
                 entry.path = rj::readString(rj::required(item, "path"));
                 entry.lastUsed = rj::readDate(rj::required(item, "lastUsed"), options);
                 entry.uses = rj::readInt64(rj::required(item, "uses"));
                 entry.source = rj::readString(rj::required(item, "source"));
                 recents.push_back(std::move(entry));
               }
               std::vector<std::string> favorites;
               for (const rj::In& item : rj::requireArray(rj::required(object, "favorites"))) {
                 favorites.push_back(rj::readString(item));
               }
               return FolderHistory(std::move(recents), std::move(favorites));
             })
      .value;
}

}  // namespace kelvo
