#include "Memory/MemoryEngine.h"

#include <cblas.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "Memory/MemoryChunker.h"
#include "Memory/MemoryQuery.h"
#include "Platform/Hash.h"
#include "Platform/Sqlite/FtsMatch.h"
#include "Platform/Text.h"

namespace kelvo {
namespace {

constexpr std::size_t kBodyCharacters = 6000;
constexpr std::size_t kAnswerTitleCharacters = 200;
constexpr std::size_t kAnswerCharacters = 8000;

// Items keep their texts as stored and are redacted when shown: a cut must not leave the
// start of a value that the redactor, seeing only that start, would show in clear.
std::string prefix(std::string_view text, std::size_t characters) {
  return std::string(Redactor::safePrefix(text, characters));
}

std::string trimmed(std::string_view text) {
  return std::string(text::trimWhitespaceAndNewlines(text));
}

std::string hex(std::uint64_t value) {
  char buffer[16];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
  (void)ec;  // 16 hexadecimal digits always fit
  return std::string(buffer, end);
}

std::optional<std::string> projectOf(const std::map<std::int64_t, std::string>& projects,
                                     std::int64_t id) {
  auto it = projects.find(id);
  if (it == projects.end()) return std::nullopt;
  return it->second;
}

}  // namespace

MemoryEngine::MemoryEngine(std::shared_ptr<MemoryStore> store,
                           std::shared_ptr<MemoryEmbedder> embedder, std::size_t maxVectors,
                           std::optional<LoadedVectors> loaded)
    : maxVectors(maxVectors), store_(std::move(store)), embedder_(std::move(embedder)) {
  if (loaded && loaded->complete && embedder_ && loaded->model == embedder_->modelID() &&
      loaded->limit == maxVectors) {
    cache_ = std::move(loaded);
  }
}

// ---- Items ----

MemoryItem MemoryEngine::item(const ScreenshotRecord& record,
                              const std::optional<std::string>& project) {
  MemoryItem item;
  item.key = "screenshot:" + std::to_string(record.id);
  item.kind = MemoryKind::screenshot;
  item.sourceID = record.id;
  item.title = memoryTitle(record);
  std::vector<std::string> parts;
  auto add = [&](const std::optional<std::string>& text) {
    if (text && !text->empty()) parts.push_back(*text);
  };
  add(record.caption);
  add(record.summary);
  if (!record.tags.empty()) {
    std::string tags;
    for (const auto& tag : record.tags) tags += (tags.empty() ? "" : ", ") + tag;
    add(tags);
  }
  add(record.client);
  add(record.windowTitle);
  add(record.url);
  add(prefix(record.ocrText, kBodyCharacters));
  for (const auto& part : parts) item.body += (item.body.empty() ? "" : "\n") + part;
  item.app = record.app;
  item.project = project;
  item.createdAt = record.createdAt;
  item.path = record.path;
  item.thumbPath = record.thumbPath;
  return item;
}

std::optional<MemoryItem> MemoryEngine::voiceItem(const ScreenshotRecord& record,
                                                  const std::optional<std::string>& project) {
  if (!record.caption) return std::nullopt;
  std::string caption = trimmed(*record.caption);
  if (caption.empty()) return std::nullopt;
  MemoryItem item;
  item.key = "voice:" + std::to_string(record.id);
  item.kind = MemoryKind::voiceNote;
  item.sourceID = record.id;
  item.title = memoryTitle(record);
  item.body = std::move(caption);
  item.app = record.app;
  item.project = project;
  item.createdAt = record.createdAt;
  item.path = record.path;
  item.thumbPath = record.thumbPath;
  return item;
}

std::optional<MemoryItem> MemoryEngine::item(const ClipRecord& clip,
                                             const std::optional<std::string>& project) {
  if (clip.kind == ClipKind::color) return std::nullopt;
  const std::string text = trimmed(clip.plain);
  if (clip.kind != ClipKind::file && text.empty()) return std::nullopt;
  MemoryItem item;
  item.key = "clip:" + std::to_string(clip.id);
  item.kind = MemoryKind::clip;
  item.sourceID = clip.id;
  item.title = clip.title;
  item.body =
      prefix(text.empty() ? std::string_view(clip.title) : std::string_view(text), kBodyCharacters);
  item.app = clip.sourceApp;
  item.project = project;
  item.createdAt = clip.createdAt;
  item.thumbPath = clip.thumbPath;
  return item;
}

std::optional<MemoryItem> MemoryEngine::answerItem(const std::string& question,
                                                   const std::optional<std::string>& about,
                                                   const std::string& answer, Date at,
                                                   const std::optional<std::string>& project) {
  const std::string q = trimmed(question);
  const std::string a = trimmed(answer);
  if (a.empty()) return std::nullopt;
  MemoryItem item;
  // The same question and answer always give the same key, whatever the topic.
  item.key = "answer:" + hex(hash::fnv1a64(q + "\x01" + a));
  item.kind = MemoryKind::answer;
  item.sourceID = 0;
  std::string title = q;
  if (about) title += " \u00B7 " + *about;
  item.title = prefix(title, kAnswerTitleCharacters);
  item.body = prefix(a, kAnswerCharacters);
  item.app = "Claude";
  item.project = project;
  item.createdAt = at;
  return item;
}

// ---- Writing ----

std::size_t MemoryEngine::sync(const std::vector<ScreenshotRecord>& screenshots,
                               const std::vector<ClipRecord>& clips,
                               const std::map<std::int64_t, std::string>& clipProjects,
                               const std::map<std::int64_t, std::string>& screenshotProjects) {
  std::set<std::string> shotKeys, voiceKeys, clipKeys;
  std::vector<MemoryItem> items;
  items.reserve(screenshots.size() * 2 + clips.size());
  for (const auto& record : screenshots) {
    const auto project = projectOf(screenshotProjects, record.id);
    items.push_back(item(record, project));
    shotKeys.insert(items.back().key);
    if (auto voice = voiceItem(record, project)) {
      voiceKeys.insert(voice->key);
      items.push_back(std::move(*voice));
    }
  }
  for (const auto& clip : clips) {
    if (auto clipItem = item(clip, projectOf(clipProjects, clip.id))) {
      clipKeys.insert(clipItem->key);
      items.push_back(std::move(*clipItem));
    }
  }
  // A transaction per batch of records keeps a large sync to a few commits, while a search on
  // the same store waits for one batch at most. An item that fails rolls back alone and is
  // tried again by the next sync; a batch whose commit fails counts nothing.
  std::size_t changes = 0;
  for (std::size_t from = 0; from < items.size(); from += syncBatch) {
    const std::size_t to = std::min(items.size(), from + syncBatch);
    std::size_t changed = 0;
    try {
      store_->batch([&] {
        for (std::size_t i = from; i < to; ++i) {
          try {
            if (store_->upsert(items[i]).changed) ++changed;
          } catch (const StoreError&) {
          }
        }
      });
      changes += changed;
    } catch (const StoreError&) {
    }
  }
  changes += store_->removeMissing(MemoryKind::screenshot, shotKeys);
  changes += store_->removeMissing(MemoryKind::voiceNote, voiceKeys);
  changes += store_->removeMissing(MemoryKind::clip, clipKeys);
  return changes;
}

std::optional<MemoryItem> MemoryEngine::addAnswer(const std::string& question,
                                                  const std::optional<std::string>& about,
                                                  const std::string& answer, Date at,
                                                  const std::optional<std::string>& project) {
  auto item = answerItem(question, about, answer, at, project);
  if (item) addNow(*item);
  return item;
}

std::vector<MemoryStore::Passage> MemoryEngine::embedPassages(
    const MemoryItem& item, const std::map<std::string, std::vector<float>>& made) {
  // The passages are cut from the item as the read tools show it, redacted whole before it is
  // cut: no vector, nor the passage kept beside it, carries a hidden value (a phone number or a
  // token carries little meaning anyway), so one set of vectors serves with redaction on or off.
  // A passage whose vector the model made before gets the same vector again.
  std::vector<MemoryStore::Passage> out;
  for (auto& text : MemoryChunker::passages(MemoryStore::shownItem(item))) {
    auto kept = made.find(text);
    auto vector = kept != made.end() ? std::optional(kept->second) : embedder_->embed(text);
    out.push_back({std::move(text), std::move(vector)});
  }
  return out;
}

bool MemoryEngine::addNow(const MemoryItem& item) {
  MemoryStore::Upserted stored;
  try {
    stored = store_->upsert(item);
  } catch (const StoreError&) {
    return false;
  }
  if (stored.changed && embedder_) {
    try {
      store_->setChunks(stored.id, embedPassages(item, {}), embedder_->modelID());
    } catch (const StoreError&) {
      // The item stays pending; a later embedBatch takes it.
    }
  }
  return true;
}

std::size_t MemoryEngine::embedBatch(int limit, sqlite::Trouble* trouble) {
  if (trouble != nullptr) *trouble = sqlite::Trouble::none;
  if (!embedder_) return 0;
  std::size_t stored = 0;
  for (const auto& [id, item] : store_->needingEmbedding(embedder_->modelID(), limit, trouble)) {
    try {
      store_->setChunks(id, embedPassages(item, store_->madeVectors(id, embedder_->modelID())),
                        embedder_->modelID());
    } catch (const StoreError&) {
      break;  // the next ones would fail the same way; all stay pending
    }
    ++stored;
  }
  return stored;
}

std::int64_t MemoryEngine::pendingCount(sqlite::Trouble* trouble) {
  if (trouble != nullptr) *trouble = sqlite::Trouble::none;
  if (!embedder_) return 0;
  return store_->pendingCount(embedder_->modelID(), trouble);
}

// ---- Search ----

MemoryEngine::LoadedVectors MemoryEngine::loadVectors(MemoryStore& store, const std::string& model,
                                                      std::size_t dimension, std::size_t limit,
                                                      MemoryStore::ReadBudget* budget) {
  LoadedVectors out;
  // Read before loading: a write during the load then shows as a new version next time.
  out.version = store.vectorVersion(budget);
  out.model = model;
  out.dimension = dimension;
  out.limit = limit;
  out.vectors = std::make_shared<const MemoryStore::VectorMatrix>(store.vectorMatrix(
      model, static_cast<int>(std::min<std::size_t>(limit, 1u << 30)), dimension, budget));
  // A load cut short holds only some vectors: kept, it would hide the others from every
  // later search until the file changed. (Any read of this search cut short counts.)
  out.complete =
      !(budget != nullptr && budget->cutShort()) && out.version != MemoryStore::unknownVersion;
  return out;
}

std::shared_ptr<const MemoryStore::VectorMatrix> MemoryEngine::cachedVectors(
    std::size_t dimension, MemoryStore::ReadBudget* budget) {
  // Another search may be loading the vectors of a slow file: wait for it only as long as our
  // own deadline allows.
  std::unique_lock guard(cacheLock_, std::defer_lock);
  if (!MemoryStore::ReadBudget::lock(guard, budget)) return nullptr;
  const std::string& model = embedder_->modelID();
  const std::uint64_t version = store_->vectorVersion(budget);
  if (cache_ && cache_->version == version && cache_->model == model &&
      cache_->dimension == dimension && cache_->limit == maxVectors) {
    return cache_->vectors;
  }
  LoadedVectors loaded = loadVectors(*store_, model, dimension, maxVectors, budget);
  auto vectors = loaded.vectors;
  if (loaded.complete) cache_ = std::move(loaded);
  return vectors;
}

std::vector<MemoryHit> MemoryEngine::search(const std::string& question, Date now,
                                            const std::optional<std::string>& currentProject,
                                            const std::optional<std::set<MemoryKind>>& kinds,
                                            std::size_t limit, const calendar::Calendar& calendar,
                                            MemoryStore::ReadBudget* budget,
                                            const Showing* showing) {
  const MemoryQuery query = MemoryQueryParser::parse(question, now, calendar);
  if (query.isEmpty()) return {};
  // Embedding reads nothing of the store: it is done before the store is held.
  std::optional<std::vector<float>> queryVector;
  if (embedder_ && !query.semanticText.empty()) queryVector = embedder_->embed(query.semanticText);
  // One answer, one snapshot: the index check, the matches, the vectors, the items and their
  // passages are read as one commit of the file left them, whatever the desktop program writes
  // meanwhile (an item rewritten between two reads would otherwise be ranked by one text and
  // shown with another, or be missing).
  std::vector<MemoryHit> hits;
  store_->readOneSnapshot(budget, [&] {
    hits = searchStore(query, queryVector, now, currentProject, kinds, limit, budget, showing);
  });
  return hits;
}

std::vector<MemoryHit> MemoryEngine::searchStore(
    const MemoryQuery& query, const std::optional<std::vector<float>>& queryVector, Date now,
    const std::optional<std::string>& currentProject,
    const std::optional<std::set<MemoryKind>>& kinds, std::size_t limit,
    MemoryStore::ReadBudget* budget, const Showing* showing) {
  // Shown, the search reads only the shown index: no item whose only match is a hidden value
  // is read, so neither the hits nor the time of the search tell a guess at one.
  if (showing && !store_->shownCurrent(budget)) {
    // Only a file of the store that lacks today's index is out of date.
    if (budget != nullptr && !budget->cutShort() && !budget->notAStore()) budget->unindexed = true;
    return {};
  }
  std::vector<std::int64_t> ids =
      store_->keywordIDs(query.terms, keywordCandidates, budget, showing != nullptr);

  struct Best {
    double similarity = 0;
    int ord = 0;
  };
  std::unordered_map<std::int64_t, Best> best;
  if (queryVector && !queryVector->empty()) {
    // The vectors are of the shown passages (see `embedPassages`): every item is compared.
    auto vectors = cachedVectors(queryVector->size(), budget);
    if (!vectors) vectors = std::make_shared<const MemoryStore::VectorMatrix>();
    std::vector<float> similarities(vectors->rows());
    if (!similarities.empty() && vectors->dimension == queryVector->size()) {
      cblas_sgemv(CblasRowMajor, CblasNoTrans, static_cast<int>(vectors->rows()),
                  static_cast<int>(vectors->dimension), 1.0f, vectors->values.data(),
                  static_cast<int>(vectors->dimension), queryVector->data(), 1, 0.0f,
                  similarities.data(), 1);
    }
    best.reserve(std::min<std::size_t>(vectors->rows(), 1 << 16));
    for (std::size_t row = 0; row < vectors->rows(); ++row) {
      const double similarity = similarities[row];
      const std::int64_t itemID = vectors->itemIDs[row];
      auto it = best.find(itemID);
      if (it == best.end()) {
        if (similarity > -2) best.emplace(itemID, Best{similarity, vectors->ords[row]});
      } else if (similarity > it->second.similarity) {
        it->second = Best{similarity, vectors->ords[row]};
      }
    }
    std::vector<std::pair<double, std::int64_t>> order;
    order.reserve(best.size());
    for (const auto& [id, b] : best) order.emplace_back(b.similarity, id);
    const std::size_t keep = std::min(similarityCandidates, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep), order.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < keep; ++i) ids.push_back(order[i].second);
    // Items without vectors of the model yet were left out of the comparison: the answer says
    // so, or it would pass for one that weighed every item's meaning.
    if (budget != nullptr && store_->awaitingVectors(embedder_->modelID(), budget)) {
      budget->awaitingVectors = true;
    }
  }

  if (query.window) {
    const auto more = store_->ids(query.window->start - windowMargin,
                                  query.window->end + windowMargin, dateCandidates, budget);
    ids.insert(ids.end(), more.begin(), more.end());
  } else if (query.terms.empty()) {
    const auto more = store_->recentIDs(dateCandidates, budget);
    ids.insert(ids.end(), more.begin(), more.end());
  }

  std::vector<std::int64_t> unique;
  unique.reserve(ids.size());
  {
    std::set<std::int64_t> seen;
    for (std::int64_t id : ids) {
      if (seen.insert(id).second) unique.push_back(id);
    }
  }

  // Shown, the candidates are ranked by the texts the store keeps shown beside the stored ones.
  std::map<std::int64_t, MemoryStore::ShownTexts> shownTexts;
  auto items = store_->items(unique, budget, showing ? &shownTexts : nullptr);
  std::vector<MemoryCandidate> candidates;
  candidates.reserve(unique.size());
  // The best passages are read in a few statements rather than one each.
  std::vector<std::pair<std::int64_t, int>> passages;
  std::vector<std::optional<std::pair<std::int64_t, int>>> passageOf;
  for (std::int64_t id : unique) {
    auto it = items.find(id);
    if (it == items.end()) continue;
    if (kinds && !kinds->contains(it->second.kind)) continue;
    MemoryCandidate candidate;
    candidate.item = it->second;
    if (showing) {
      auto texts = shownTexts.find(id);
      if (texts == shownTexts.end()) continue;
      candidate.item.title = std::move(texts->second.title);
      candidate.item.body = std::move(texts->second.body);
      candidate.item.app = std::move(texts->second.app);
    }
    passageOf.emplace_back();
    if (embedder_) {
      auto b = best.find(id);
      candidate.similarity = b == best.end() ? 0.0 : b->second.similarity;
      if (b != best.end()) {
        passageOf.back().emplace(id, b->second.ord);
        passages.push_back(*passageOf.back());
      }
    }
    candidates.push_back(std::move(candidate));
  }
  if (!passages.empty()) {
    const auto texts = store_->chunkTexts(passages, budget);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (!passageOf[i]) continue;
      auto text = texts.find(*passageOf[i]);
      if (text == texts.end()) continue;
      candidates[i].bestPassage = showing ? showing->show(text->second).text : text->second;
    }
  }

  std::optional<SimilarityStats> stats;
  if (best.size() >= minScoredForStats) {
    double sum = 0;
    for (const auto& [id, b] : best) sum += b.similarity;
    const double mean = sum / static_cast<double>(best.size());
    double squares = 0;
    for (const auto& [id, b] : best) squares += (b.similarity - mean) * (b.similarity - mean);
    stats = SimilarityStats{mean, std::sqrt(squares / static_cast<double>(best.size()))};
  }
  auto hits = ranker.rank(candidates, query, now, currentProject, stats, limit);
  if (showing) {
    // The hits carry their items as stored: the caller shows them its own way (redacting a
    // text whole before cutting it, which a text already shown would not allow).
    std::map<std::string, const MemoryItem*> byKey;
    for (const auto& [id, item] : items) byKey.emplace(item.key, &item);
    for (auto& hit : hits) {
      auto stored = byKey.find(hit.item.key);
      if (stored != byKey.end()) hit.item = *stored->second;
    }
  }
  return hits;
}

}  // namespace kelvo
