// MemoryEngine: the memory's one entry point. It turns screenshot and clip records and
// command-bar answers into items, keeps them in the store, cuts them into passages and embeds
// them, and answers a question by gathering candidates by full text, by similarity of meaning
// and by the question's dates (or recency), which the ranker scores and orders.
//
// No operation but `upkeepStep` throws. The engine's own lock guards only its cache of loaded
// passage vectors; everything else lives in the store, which serialises its statements. Searches
// may run on several threads at once and beside synchronisation and embedding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Clips.h"
#include "Memory/MemoryEmbedder.h"
#include "Memory/MemoryModel.h"
#include "Memory/MemoryRanker.h"
#include "Memory/MemoryStore.h"
#include "Platform/CalendarValue.h"
#include "Platform/Sqlite/FtsMatch.h"
#include "Platform/Sqlite/SqliteTrouble.h"
#include "Stores/ScreenshotStore.h"

namespace kelvo {

class MemoryEngine {
 public:
  // Candidates gathered per source.
  static constexpr int keywordCandidates = 300;
  static constexpr std::size_t similarityCandidates = 200;
  static constexpr int dateCandidates = 200;
  // Items scored by similarity from which their statistics reach the ranker.
  static constexpr std::size_t minScoredForStats = 20;
  // How far a query's date window is widened on each side (two days), in seconds.
  static constexpr double windowMargin = 172'800;
  // Records a sync writes per transaction.
  static constexpr std::size_t syncBatch = 256;

  // Stored passage vectors of one model as a search compares them, and what they were read for.
  struct LoadedVectors {
    std::uint64_t version = 0;  // the store's `vectorVersion` read before them
    std::string model;
    std::size_t dimension = 0;
    std::size_t limit = 0;
    std::shared_ptr<const MemoryStore::VectorMatrix> vectors;
    // Read whole (no read cut short, the version known): only such a load may be kept.
    bool complete = false;
  };
  // The stored vectors of `model` with `dimension` components, newest first, at most `limit`.
  // Used by a search and by whoever opens an engine and may read them while it makes the
  // embedder (whose model must be known beforehand).
  static LoadedVectors loadVectors(MemoryStore& store, const std::string& model,
                                   std::size_t dimension, std::size_t limit,
                                   MemoryStore::ReadBudget* budget);

  // `store` and `embedder` are shared with the caller; without an embedder the engine
  // stores and searches by words and dates only. `loaded`, when complete and of the
  // embedder's model and `maxVectors`, serves searches while the store has not changed.
  MemoryEngine(std::shared_ptr<MemoryStore> store, std::shared_ptr<MemoryEmbedder> embedder,
               std::size_t maxVectors, std::optional<LoadedVectors> loaded = std::nullopt);
  MemoryEngine(const MemoryEngine&) = delete;
  MemoryEngine& operator=(const MemoryEngine&) = delete;

  MemoryStore& store() const { return *store_; }
  MemoryEmbedder* embedder() const { return embedder_.get(); }

  // How a caller shows what a search finds, when not as stored: redacted, as the store's shown
  // index holds it. The search then finds and ranks items by what is shown of them, so that
  // what the caller hides can never decide a result: the full-text candidates come from the
  // store's shown index (a search of a store whose shown index is not current finds nothing and
  // marks its budget `unindexed`), candidates reach the ranker with their texts as the store
  // keeps them shown (made at write time, so a search runs no redactor over them) and their
  // best passages as `show` gives them, and the meaning compared is that of the shown
  // passages, which the vectors are made of in every case. `show` must agree with the store's
  // shown form.
  struct Showing {
    // A stored text as shown, and where its hidden parts stand in it.
    struct Shown {
      std::string text;
      std::vector<fts::Range> hidden;
    };
    std::function<Shown(std::string_view)> show;
  };

  // Replaceable by the caller between searches (not during one).
  MemoryRanker ranker;
  std::size_t maxVectors;

  // At most `limit` hits, best first. `kinds` absent keeps every kind; an empty set keeps
  // none. The question is parsed with `calendar` for its date words. With a budget, every
  // read of the search and every wait for a lock ends at its deadline, and the budget tells
  // whether the hits may be missing some (a read was cut short).
  std::vector<MemoryHit> search(const std::string& question, Date now,
                                const std::optional<std::string>& currentProject,
                                const std::optional<std::set<MemoryKind>>& kinds, std::size_t limit,
                                const calendar::Calendar& calendar,
                                MemoryStore::ReadBudget* budget = nullptr,
                                const Showing* showing = nullptr);

  // Makes the memory hold exactly these records (answers stay); the number of items added,
  // changed or removed. Embeds nothing.
  std::size_t sync(const std::vector<ScreenshotRecord>& screenshots,
                   const std::vector<ClipRecord>& clips,
                   const std::map<std::int64_t, std::string>& clipProjects,
                   const std::map<std::int64_t, std::string>& screenshotProjects);

  static MemoryItem item(const ScreenshotRecord& record, const std::optional<std::string>& project);
  static std::optional<MemoryItem> voiceItem(const ScreenshotRecord& record,
                                             const std::optional<std::string>& project);
  static std::optional<MemoryItem> item(const ClipRecord& clip,
                                        const std::optional<std::string>& project);
  // The item of one command-bar answer (nothing for a blank answer); pure.
  static std::optional<MemoryItem> answerItem(const std::string& question,
                                              const std::optional<std::string>& about,
                                              const std::string& answer, Date at,
                                              const std::optional<std::string>& project);

  // Stores and embeds one answer; its item, or nothing for a blank answer.
  std::optional<MemoryItem> addAnswer(const std::string& question,
                                      const std::optional<std::string>& about,
                                      const std::string& answer, Date at,
                                      const std::optional<std::string>& project);
  // Stores one item and, when it changed, embeds it at once. False when it could not be
  // stored.
  bool addNow(const MemoryItem& item);

  // Embeds up to `limit` pending items, newest first; the number whose passages were stored.
  // Stops at the first item that cannot be stored (a full disk, a read-only file), so a
  // caller draining "while embedBatch(n) > 0" always ends.
  // `trouble`, when given, learns whether the pending items could be read whole, as the store's
  // own reads tell it (`MemoryStore::needingEmbedding`): a 0 from a read cut short by a lock
  // held elsewhere (`busy`) or from a damaged file (`damaged`) is not "nothing left to embed".
  std::size_t embedBatch(int limit, sqlite::Trouble* trouble = nullptr);
  // The items waiting for the embedder's model (none without an embedder); `trouble` as above,
  // so that a count a lock or a damage cut short never reads as "none pending".
  std::int64_t pendingCount(sqlite::Trouble* trouble = nullptr);

  // One step of the store's upkeep (see `MemoryStore::upkeepStep`), which the desktop program
  // calls from a background thread after each read-write open and now and then while idle,
  // resting as it tells. Items that lose vectors in it wait for `embedBatch`. Throws StoreError
  // when the step fails for another reason than free space.
  shownindex::UpkeepStep upkeepStep(std::optional<double> now = std::nullopt) {
    return store_->upkeepStep(now);
  }

 private:
  // `search` once the question is parsed and embedded: its reads of the store.
  std::vector<MemoryHit> searchStore(const MemoryQuery& query,
                                     const std::optional<std::vector<float>>& queryVector, Date now,
                                     const std::optional<std::string>& currentProject,
                                     const std::optional<std::set<MemoryKind>>& kinds,
                                     std::size_t limit, MemoryStore::ReadBudget* budget,
                                     const Showing* showing);
  // The passages of `item` with their vectors: those of `made` (by passage text, made by the
  // embedder's model) where it has them, else made now.
  std::vector<MemoryStore::Passage> embedPassages(
      const MemoryItem& item, const std::map<std::string, std::vector<float>>& made);
  // The stored vectors of the embedder's model with `dimension` components, from the cache
  // while the store has not changed.
  // A load cut short is used once and never kept. Nothing when the cache's lock could not be
  // had within the budget.
  std::shared_ptr<const MemoryStore::VectorMatrix> cachedVectors(std::size_t dimension,
                                                                 MemoryStore::ReadBudget* budget);

  std::shared_ptr<MemoryStore> store_;
  std::shared_ptr<MemoryEmbedder> embedder_;
  std::timed_mutex cacheLock_;
  std::optional<LoadedVectors> cache_;  // only complete loads
};

}  // namespace kelvo
