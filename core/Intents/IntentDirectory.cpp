/*
 * Answers lookups over screenshots, clips and snippets, turning store records into short summaries
 * with a title and, for screenshots and clips, a detail line. Each lookup comes in two forms: by
 * query with a limit, or by a list of ids whose order it keeps. Screenshot and clip queries are
 * first reduced to search terms, and their records pass a filter that drops sensitive screenshots,
 * file clips and clips holding secrets. When a screenshot search for several terms finds nothing,
 * the terms are searched one by one and the results ranked by how many terms they match. Every
 * lookup gathers the trouble of its store reads into the single place the caller may supply.
 */
#include "Intents/IntentDirectory.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>
#include <utility>

#include "Intents/SpotlightEntries.h"
#include "Platform/Numeric.h"
#include "Platform/Text.h"

namespace kelvo {
namespace {

// The trouble of a lookup made of several store reads, each handed a place for its own through
// `next`: the first any of them met, for one read cut short leaves the whole answer short. The
// caller's place (when given) holds it from each read's end on.
class Troubles {
 public:
  // Folding here resets the caller's place to none, so a lookup that returns before its first read
  // leaves no stale trouble behind.
  explicit Troubles(sqlite::Trouble* out) : out_(out) { fold(); }
  ~Troubles() { fold(); }
  Troubles(const Troubles&) = delete;
  Troubles& operator=(const Troubles&) = delete;
  // All reads share one slot, so the previous read's result is folded away before the slot is
  // handed out again. Call this once per read, just before it.
  sqlite::Trouble* next() {
    fold();
    return &last_;
  }
  // Folds first, because the latest read's trouble may still sit in the slot.
  bool met() {
    fold();
    return first_ != sqlite::Trouble::none;
  }

 private:
  // Keeps the earliest trouble: after reads ending in none, A, none, B, the result stays A.
  // Clearing the slot keeps one read's trouble from being counted for the next.
  void fold() {
    if (first_ == sqlite::Trouble::none) first_ = last_;
    last_ = sqlite::Trouble::none;
    if (out_ != nullptr) *out_ = first_;
  }
  sqlite::Trouble* out_;
  sqlite::Trouble first_ = sqlite::Trouble::none;
  sqlite::Trouble last_ = sqlite::Trouble::none;
};

// The parts trimmed, the empty ones left out, the rest joined with " · ".
std::string detailLine(std::initializer_list<std::string_view> parts) {
  // For example, "Mail", a blank part and "Pinned" give "Mail · Pinned", with no doubled
  // separator.
  std::string out;
  for (std::string_view part : parts) {
    std::string_view trimmed = text::trimWhitespaceAndNewlines(part);
    if (trimmed.empty()) continue;
    if (!out.empty()) out.append(" \u00B7 ");
    out.append(trimmed);
  }
  return out;
}

std::int64_t countOrZero(std::int64_t limit) {
  return std::max<std::int64_t>(limit, 0);
}

// Twice the limit, for the stores: dropping unsafe rows must still leave up to `limit`.
std::int64_t doubled(std::int64_t limit) {
  // Clamping comes before doubling, so a limit of -3 gives 0, and a huge limit saturates instead
  // of overflowing.
  return numeric::multiplySaturating<std::int64_t>(countOrZero(limit), 2);
}

SearchFilter screenshotFilter(std::string text, std::int64_t limit) {
  SearchFilter filter;
  filter.text = std::move(text);
  // The cap is applied in 64 bits before the cast: a limit of 2,000,000,000 doubles to
  // 4,000,000,000, which an int cannot hold, and becomes 2,147,483,647.
  filter.limit = static_cast<int>(std::min<std::int64_t>(doubled(limit), INT32_MAX));
  return filter;
}

std::string joinedTerms(const std::vector<std::string>& terms) {
  std::string out;
  for (const std::string& term : terms) {
    if (!out.empty()) out.push_back(' ');
    out.append(term);
  }
  return out;
}

// A creation time for ordering: NaN sorts as the oldest, so the order stays strict.
double orderDate(Date date) {
  // A NaN compares false with everything, which would break the strict weak ordering std::sort
  // requires.
  return std::isnan(date) ? -std::numeric_limits<double>::infinity() : date;
}

}  // namespace

namespace IntentTextSearch {

const std::vector<std::string_view>& filler() {
  // Entries must be lower-case, since they are compared with whole words of the lower-cased query.
  static const std::vector<std::string_view> words = {
      "my",    "the",     "a",     "an",   "of",    "about",      "from",        "with",   "in",
      "for",   "to",      "that",  "this", "me",    "screenshot", "screenshots", "screen", "shot",
      "image", "picture", "photo", "clip", "clips", "kelvo",      "find",        "show",   "where"};
  return words;
}

// Splits at anything that is not a letter or number and drops filler words, keeping order and
// repeats: "Show my Invoice-2024 screenshots" gives "invoice" and "2024".
std::vector<std::string> terms(std::string_view query) {
  const std::string lower = text::lowercased(query);
  const auto& fillerWords = filler();
  std::vector<std::string> out;
  std::string word;
  auto finish = [&] {
    if (!word.empty() &&
        std::find(fillerWords.begin(), fillerWords.end(), word) == fillerWords.end()) {
      out.push_back(word);
    }
    word.clear();
  };
  // A character belongs to a word by its first code point, so a letter with combining marks
  // stays whole.
  text::forEachGrapheme(lower, [&](std::string_view cluster) {
    const char32_t first = text::firstCodePoint(cluster);
    if (text::isLetter(first) || text::isNumber(first)) {
      word.append(cluster);
    } else {
      finish();
    }
    return true;
  });
  // A query ending in a letter or digit has no separator after its last word, so that word is
  // closed here.
  finish();
  return out;
}

}  // namespace IntentTextSearch

// Either store may be null; lookups that need it then return an empty list and report no trouble.
IntentDirectory::IntentDirectory(std::shared_ptr<ScreenshotStore> screenshots,
                                 std::shared_ptr<ClipStore> clips, std::string locale,
                                 calendar::TimeZone zone)
    : screenshots_(std::move(screenshots)),
      clips_(std::move(clips)),
      locale_(std::move(locale)),
      zone_(std::move(zone)) {}

ScreenshotSummary IntentDirectory::summary(const ScreenshotRecord& record,
                                           const std::string& locale,
                                           const calendar::TimeZone& zone) {
  ScreenshotSummary out;
  out.id = record.id;
  out.date = record.createdAt;
  out.path = record.path;
  out.text = record.ocrText;
  // A title of nothing but whitespace counts as absent, so the file name takes its place.
  std::optional<std::string> title =
      record.title ? text::trimmedOrNil(*record.title) : std::nullopt;
  out.title = title ? std::move(*title) : record.fileName();
  const std::string label = SpotlightMapper::dateLabel(record.createdAt, locale, zone);
  out.detail = detailLine({record.app.value_or(""), record.client.value_or(""), label});
  return out;
}

ClipSummary IntentDirectory::summary(const ClipRecord& record) {
  ClipSummary out;
  out.id = record.id;
  out.kind = record.kind;
  out.pinned = record.pinned;
  out.text = record.plain;
  std::optional<std::string> title = text::trimmedOrNil(record.title);
  // Cuts by user-perceived characters, so an emoji or accented letter is not split at the
  // boundary.
  out.title = title ? std::move(*title) : std::string(text::graphemePrefix(record.plain, 60));
  out.detail = detailLine(
      {record.sourceApp.value_or(""), record.pinned ? "Pinned" : "", label(record.kind)});
  return out;
}

bool IntentDirectory::offered(const ClipRecord& record) {
  if (record.kind == ClipKind::file) return false;
  // The clip's whole text goes to the shortcut, so its length is no reason to skip the test.
  return record.plain.empty() || !SecretDetector::holdsSecret(record.plain);
}

std::vector<ScreenshotSummary> IntentDirectory::screenshots(std::string_view query,
                                                            std::int64_t limit,
                                                            sqlite::Trouble* trouble) const {
  Troubles troubles(trouble);
  const std::int64_t wanted = countOrZero(limit);
  if (!screenshots_ || wanted == 0) return {};
  const std::vector<std::string> terms = IntentTextSearch::terms(query);
  std::vector<ScreenshotRecord> found =
      screenshots_->search(screenshotFilter(joinedTerms(terms), limit), troubles.next());

  // A search cut short found nothing it can vouch for: the fallback would rank a partial answer.
  if (found.empty() && terms.size() >= 2 && !troubles.met()) {
    struct Tally {
      ScreenshotRecord record;
      std::size_t terms = 0;
      std::size_t firstSeen = 0;
    };
    std::vector<Tally> tallies;
    std::unordered_map<std::int64_t, std::size_t> byID;
    // A repeated term counts again without a second search.
    std::map<std::string, std::vector<ScreenshotRecord>> searched;
    // The cap counts positions in the query, so a repeated term uses one up although it costs no
    // second search.
    const std::size_t searchedTerms = std::min(terms.size(), maxFallbackTerms);
    for (std::size_t t = 0; t < searchedTerms; ++t) {
      auto it = searched.find(terms[t]);
      if (it == searched.end()) {
        it = searched
                 .emplace(terms[t],
                          screenshots_->search(screenshotFilter(terms[t], limit), troubles.next()))
                 .first;
      }
      for (const ScreenshotRecord& record : it->second) {
        // The index stored is the one the new tally is about to get. For an id seen before,
        // emplace changes nothing and returns the existing index.
        auto [at, isNew] = byID.emplace(record.id, tallies.size());
        if (isNew) tallies.push_back({record, 0, tallies.size()});
        ++tallies[at->second].terms;
      }
    }
    // A record matching two terms comes before a newer one matching only one. Equal counts go
    // newest first, and firstSeen settles the remaining ties, so the result does not depend on
    // std::sort being stable.
    std::sort(tallies.begin(), tallies.end(), [](const Tally& a, const Tally& b) {
      if (a.terms != b.terms) return a.terms > b.terms;
      const double da = orderDate(a.record.createdAt);
      const double db = orderDate(b.record.createdAt);
      if (da != db) return da > db;
      return a.firstSeen < b.firstSeen;
    });
    for (Tally& tally : tallies) found.push_back(std::move(tally.record));
  }

  std::vector<ScreenshotSummary> out;
  for (const ScreenshotRecord& record : found) {
    // A limit of 5 asks the store for 10, so five sensitive records can be dropped and the answer
    // still filled.
    if (static_cast<std::int64_t>(out.size()) >= wanted) break;
    if (record.sensitive) continue;
    out.push_back(summary(record, locale_, zone_));
  }
  return out;
}

// Unknown and sensitive ids are skipped without a gap, so results can't be matched to ids by
// position. A repeated id yields a repeated summary, and a failed read does not stop the later
// ones.
std::vector<ScreenshotSummary> IntentDirectory::screenshots(std::span<const std::int64_t> ids,
                                                            sqlite::Trouble* trouble) const {
  Troubles troubles(trouble);
  std::vector<ScreenshotSummary> out;
  if (!screenshots_) return out;
  for (std::int64_t id : ids) {
    std::optional<ScreenshotRecord> record = screenshots_->record(id, troubles.next());
    if (record && !record->sensitive) out.push_back(summary(*record, locale_, zone_));
  }
  return out;
}

std::vector<ClipSummary> IntentDirectory::clips(std::string_view query, bool pinnedOnly,
                                                std::int64_t limit,
                                                sqlite::Trouble* trouble) const {
  Troubles troubles(trouble);
  const std::int64_t wanted = countOrZero(limit);
  if (!clips_ || wanted == 0) return {};
  ClipFilter filter;
  filter.text = joinedTerms(IntentTextSearch::terms(query));
  filter.pinnedOnly = pinnedOnly;
  filter.limit = doubled(limit);
  std::vector<ClipSummary> out;
  for (const ClipRecord& record : clips_->clips(filter, troubles.next())) {
    if (static_cast<std::int64_t>(out.size()) >= wanted) break;
    // Skipped clips do not count towards the limit.
    if (offered(record)) out.push_back(summary(record));
  }
  return out;
}

std::vector<ClipSummary> IntentDirectory::clips(std::span<const std::int64_t> ids,
                                                sqlite::Trouble* trouble) const {
  Troubles troubles(trouble);
  std::vector<ClipSummary> out;
  if (!clips_) return out;
  for (std::int64_t id : ids) {
    std::optional<ClipRecord> record = clips_->clip(id, troubles.next());
    // The same test as in the query lookup, so asking by id does not bring out a clip that a
    // search holds back.
    if (record && offered(*record)) out.push_back(summary(*record));
  }
  return out;
}

namespace {

SnippetSummary snippetSummary(const Snippet& snippet) {
  return SnippetSummary{snippet.id, snippet.name, snippet.keyword, snippet.body};
}

}  // namespace

std::vector<SnippetSummary> IntentDirectory::snippets(std::string_view query, std::int64_t limit,
                                                      sqlite::Trouble* trouble) const {
  Troubles troubles(trouble);
  const std::int64_t wanted = countOrZero(limit);
  if (!clips_ || wanted == 0) return {};
  // Unlike the other queries, this one keeps its filler words, letter case and punctuation; only
  // the ends are trimmed.
  const std::string trimmed(text::trimWhitespace(query));
  std::vector<SnippetSummary> out;
  for (const Snippet& snippet : clips_->snippets(trimmed, troubles.next())) {
    // The store call takes no limit, so the list is cut here.
    if (static_cast<std::int64_t>(out.size()) >= wanted) break;
    out.push_back(snippetSummary(snippet));
  }
  return out;
}

std::vector<SnippetSummary> IntentDirectory::snippets(std::span<const std::int64_t> ids,
                                                      sqlite::Trouble* trouble) const {
  Troubles troubles(trouble);
  std::vector<SnippetSummary> out;
  if (!clips_ || ids.empty()) return out;
  // One read serves all the ids, instead of one read for each.
  const std::vector<Snippet> all = clips_->snippets("", troubles.next());
  std::unordered_map<std::int64_t, std::size_t> first;
  // emplace keeps the first entry, so if an id occurred twice the earlier snippet would win.
  for (std::size_t i = 0; i < all.size(); ++i) first.emplace(all[i].id, i);
  for (std::int64_t id : ids) {
    auto it = first.find(id);
    if (it != first.end()) out.push_back(snippetSummary(all[it->second]));
  }
  return out;
}

}  // namespace kelvo
