// The context engine: the one object through which the desktop program feeds and questions
// the context subsystem. It records observed events through the privacy filter into a
// buffer, writes the buffer to the context log when asked, learns facts from the last 30
// days of logged events and keeps them together with the user's edits, and keeps the
// suggestion policy, the per-app rules and profiles and the pause switch in the log's
// settings. It starts no thread and no timer: the owner calls `record`, `flush` (when
// `needsFlush()` says so, or every `flushInterval`), `prune` and `relearn`.
//
// Thread safety: any thread may call any member at any time. The engine's recursive lock
// guards its state; when the engine calls the log while holding it, the log then takes its
// own lock (engine first, log second, never the reverse). The slow steps run without the
// engine's lock: `flush` writes its batch, `learn` reads the log and runs the learners,
// and the forgetting of one app deletes its logged rows outside it. Erasures win over writes
// that were already in flight: a batch taken by `flush` never lands (or returns to the
// buffer) with events of an app purged or a history erased after it was taken, and a
// learning pass that overlapped an erasure is discarded.
//
// Failures of the log are never thrown: the in-memory change stands, and the members that
// write report with `false` that some write of theirs did not reach the log.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Context/ContextApps.h"
#include "Context/ContextLog.h"
#include "Context/ContextModel.h"
#include "Context/ContextPrivacy.h"
#include "Context/ContextSuggestions.h"
#include "Context/ContextTimeline.h"
#include "Context/ContextWiring.h"
#include "Platform/Calendar.h"

namespace kelvo {

// When the fact was last merged into the engine's list, kept in the attribute "_learnedAt"
// as a decimal number of seconds since 1970. Reading takes only a whole finite decimal
// text; writing stores the shortest text that reads back to the same number (a whole number
// ends in ".0"); writing nothing, or a date that is not finite, removes the attribute.
std::optional<Date> learnedAt(const LearnedFact& fact);
void setLearnedAt(LearnedFact& fact, std::optional<Date> date);

class ContextEngine {
 public:
  // The current time, read where a rule or profile value is stamped.
  using Clock = std::function<Date()>;

  // The moments at which a test may hold a flush or a learning pass between its read and
  // its write. The seam is called without any lock of the engine held, but for
  // `flushLocked`, which only lets a measurement see when the flush got the engine's lock.
  enum class SeamPoint {
    flushLocked,        // a flush holds the engine's lock and is about to take its batch
    flushTaken,         // a flush took its batch and has not yet taken the log's lock
    flushFailed,        // the append failed; the batch is not yet back in the buffer
    passStarted,        // a pass read the generation and has not yet read the log
    passLearned,        // a pass read the log and learned; it has not yet merged
    purgeBeforeDelete,  // an app was purged from memory; its rows are not yet deleted
  };
  using Seam = std::function<void(SeamPoint)>;

  struct LearningPass {
    std::uint64_t generation = 0;
    std::vector<LearnedFact> facts;
  };

  struct MigrationResult {
    ExclusionMigration::Plan plan;
    bool stored = false;  // whether every write of the migration reached the log
  };

  static constexpr double flushInterval = 30;
  static constexpr std::size_t flushCount = 50;
  // While the log keeps failing, the buffer keeps at most this many events, the newest.
  static constexpr std::size_t bufferCap = 100000;
  // The feature under which an app can be left out of learning: id "context".
  static const ExclusionScope& learningScope();

  // Builds the engine from what the log holds; writes nothing.
  ContextEngine(std::shared_ptr<ContextLog> log, calendar::Calendar calendar, Clock clock);
  ContextEngine(const ContextEngine&) = delete;
  ContextEngine& operator=(const ContextEngine&) = delete;

  const std::shared_ptr<ContextLog>& log() const { return log_; }
  const calendar::Calendar& calendar() const { return calendar_; }

  // ---- Recording ----------------------------------------------------------------------------

  bool paused() const;
  // Stores the switch under "paused"; false when the log did not take it.
  bool setPaused(bool paused);

  // The event as it was kept, or nothing when it was dropped (paused, or by the filter).
  std::optional<ContextEvent> record(ContextEvent event);
  std::size_t pendingCount() const;
  bool needsFlush() const;
  // Writes the buffered events; on failure they return to the front of the buffer.
  void flush();
  // Deletes the logged events older than 30 days before `now`; how many (0 on failure).
  std::int64_t prune(Date now);

  // ---- Snapshot ----------------------------------------------------------------------------

  static ContextSnapshot snapshot(const TimelineState& state, const std::vector<LearnedFact>& facts,
                                  Date now, const calendar::Calendar& calendar);

  // ---- Learning and fact edits --------------------------------------------------------------

  // Runs the learners over the logged events of [now - 30 days, now + 60 s).
  LearningPass learn(Date now);
  // Learns, merges with the stored facts and stores them; gives the facts afterwards. A
  // pass that overlapped the forgetting of an app or of everything stores nothing.
  std::vector<LearnedFact> relearn(Date now);
  static std::vector<LearnedFact> merge(const std::vector<LearnedFact>& learned,
                                        const std::vector<LearnedFact>& stored, Date now);
  std::vector<LearnedFact> facts() const;
  std::vector<LearnedFact> visibleFacts() const;
  // Whether the last save of the fact list (a stored pass, an edit, a purge) succeeded.
  bool lastSaveSucceeded() const;

  // Each edits the first fact with the id and saves the list; an unknown id changes and
  // writes nothing (true). False when the save failed (the edit stays in memory).
  bool update(const std::string& factID, const std::function<void(LearnedFact&)>& body);
  bool setPinned(const std::string& factID, bool pinned);
  bool rename(const std::string& factID, const std::string& name);
  bool forget(const std::string& factID);

  // ---- Settings and rules -------------------------------------------------------------------

  SuggestionPolicy policy() const;
  bool updatePolicy(const std::function<void(SuggestionPolicy&)>& body);

  AppRules rules() const;
  ContextPrivacy privacy() const;
  // The apps excluded from learning.
  std::set<std::string> exclusions() const;
  // Adds a feature that can exclude apps; nothing is written.
  void registerScope(ExclusionScope scope);
  bool isExcluded(const std::optional<std::string>& app,
                  const std::optional<std::string>& scope) const;
  bool isExcluded(const std::optional<std::string>& app, const std::optional<std::string>& path,
                  const std::optional<std::string>& scope) const;
  // Excludes the app from one feature, or from all. Everywhere or from learning, the app
  // also leaves the buffer, the facts and the log.
  bool exclude(const std::string& app, const std::optional<std::string>& scope,
               const std::optional<std::string>& note);
  bool include(const std::string& app, const std::optional<std::string>& scope);
  bool exclude(const std::string& bundleID);  // everywhere, without a note
  bool include(const std::string& bundleID);  // drops the app's rules that have no scope

  std::set<std::string> migratedScopes() const;
  // Applies one feature's legacy exclusion list once; nothing when the scope was migrated.
  std::optional<MigrationResult> migrateExclusions(
      const std::string& scope, const std::optional<std::vector<std::string>>& legacy,
      const std::set<std::string>& defaults, const std::optional<std::string>& note);

  // ---- Profiles (the templates need <nlohmann/json.hpp>, as AppProfiles says) ---------------

  AppProfiles profiles() const;
  template <class T>
  std::optional<T> profileValue(const std::string& key, const std::string& app) const {
    std::optional<ProfileValue> stored = rawProfileValue(key, app);
    return stored ? stored->decode<T>() : std::nullopt;
  }
  // False when the value has no JSON form (nothing changes) or the log did not take it.
  template <class T>
  bool setProfileValue(const T& value, const std::string& key, const std::string& app,
                       std::optional<std::string> summary, std::string source) {
    return changeProfiles([&](AppProfiles& profiles, Date now) {
      return profiles.set(value, key, app, summary, source, now);
    });
  }
  bool removeProfileValue(const std::string& key, const std::string& app);
  bool resetProfile(const std::string& app);

  // ---- Forgetting --------------------------------------------------------------------------

  // Removes the app's rules, profile values, buffered and logged events and its traces in
  // the facts.
  bool forgetApp(const std::string& app);
  // Erases every event and fact and the learned policy; keeps the pause switch, the rules,
  // the migrated scopes and the profile values the user set.
  bool forgetEverything();

  // For tests: called at the seam points. Set it before other threads use the engine.
  void setSeam(Seam seam) { seam_ = std::move(seam); }

 private:
  // Erasures since a flush took its batch: each purge of an app (or of everything) takes
  // the next epoch. Guarded by its own mutex, always taken last, with no lock taken inside.
  struct PurgeRecord {
    std::uint64_t epoch = 0;
    std::vector<std::pair<std::uint64_t, std::optional<std::string>>> purges;
    // Epochs noted by flushes not yet finished; a few at most, kept without allocating
    // inside the flush's lock hold.
    std::vector<std::uint64_t> inFlight;
  };

  bool writeRules();
  bool writeProfiles();
  bool writeMigratedScopes(const std::set<std::string>& scopes);
  std::set<std::string> readMigratedScopes() const;
  void syncPrivacy();
  bool saveFacts();
  // Purges the app from the buffer and the facts and notes the purge (under the lock).
  bool purge(const std::string& app);
  void notePurge(std::optional<std::string> app);
  // Drops from `batch` what a purge after `epoch` erased.
  void dropPurged(std::vector<ContextEvent>& batch, std::uint64_t epoch);
  void finishFlush(std::uint64_t epoch);
  bool eraseApp(const std::string& app);
  bool editFact(const std::string& factID, const std::function<void(LearnedFact&)>& body);
  std::optional<ProfileValue> rawProfileValue(const std::string& key, const std::string& app) const;
  bool changeProfiles(const std::function<bool(AppProfiles&, Date)>& change);
  void atSeam(SeamPoint point) const {
    if (seam_) seam_(point);
  }

  const std::shared_ptr<ContextLog> log_;
  const calendar::Calendar calendar_;
  const Clock clock_;
  Seam seam_;

  mutable std::recursive_mutex mutex_;
  std::deque<ContextEvent> buffer_;
  std::vector<LearnedFact> facts_;
  ContextPrivacy privacy_;
  bool paused_ = false;
  SuggestionPolicy policy_;
  AppRules rules_;
  AppProfiles profiles_;
  std::uint64_t generation_ = 0;
  std::int64_t purgesInFlight_ = 0;  // app purges whose rows are still being deleted
  bool lastSaveSucceeded_ = true;

  mutable std::mutex purgeMutex_;
  PurgeRecord purgeRecord_;
};

}  // namespace kelvo
