/*
 * Events pass the privacy filter into a bounded buffer, a flush moves the buffer to the log, and a
 * learning pass reads the log back and merges what it finds into the fact list. Settings are
 * loaded once at construction, then changed in memory under the engine's lock and written through
 * as JSON. Two counters keep erasures ahead of slower work done without that lock: the purge epoch
 * tells a flush which events to drop from its batch, and the generation tells a pass that its
 * result is stale. Wherever both the engine's and the log's locks are held, the engine's is taken
 * first.
 */
#include "Context/ContextEngine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <iterator>
#include <utility>

#include "Context/ContextLearners.h"
#include "Platform/RecordJson.h"
#include "Platform/Text.h"

namespace kelvo {
namespace {

// Seconds added to a pass's `now` for the upper bound of its read: events recorded after the
// caller took `now`, but before the flush inside `learn`, can still be included.
constexpr double kLearnAhead = 60;

// A list of texts as stored in the settings; nothing when the value is missing or is not one.
std::optional<std::vector<std::string>> readTexts(const std::optional<std::string>& json) {
  if (!json) return std::nullopt;
  auto decoded =
      recordjson::decode<std::vector<std::string>>(*json, {}, [](const recordjson::In& value) {
        std::vector<std::string> texts;
        for (const auto& item : recordjson::requireArray(value)) {
          texts.push_back(recordjson::readString(item));
        }
        return texts;
      });
  return decoded.value;
}

// The text is the app, or one of its ":"-separated non-empty pieces is.
bool names(std::string_view text, std::string_view app) {
  return ContextPrivacy::mentions(text, app);
}

// The counterpart of splitNonEmpty with a comma: {"a", "b"} gives "a,b" and an empty list gives
// "". A piece must not contain a comma, or it reads back as two.
std::string joined(const std::vector<std::string>& pieces) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += ',';
    out += pieces[i];
  }
  return out;
}

// Marks the facts that name the app forgotten and takes the app out of their app lists.
void purgeFacts(std::vector<LearnedFact>& facts, const std::string& app) {
  for (auto& fact : facts) {
    auto attribute = [&](const char* key) -> const std::string* {
      auto found = fact.attributes.find(key);
      return found == fact.attributes.end() ? nullptr : &found->second;
    };
    const std::string* appAttribute = attribute("app");
    const std::string* subject = attribute("subject");
    // The "app" attribute must equal the app exactly, while the id and the subject also match when
    // one of their pieces is the app.
    if (names(fact.id, app) || (appAttribute && *appAttribute == app) ||
        (subject && names(*subject, app))) {
      // The fact is marked rather than removed: merge copies the flag from the stored fact, so a
      // later pass that learns the same id again does not bring it back into view.
      fact.forgotten = true;
      fact.pinned = false;
    }
    // The app lists are cleaned whether or not the fact was just forgotten, since a fact about
    // something else can still list the app.
    const std::string* appsText = attribute("apps");
    const std::string* namesText = attribute("appNames");
    std::vector<std::string> apps =
        appsText ? splitNonEmpty(*appsText, ',') : std::vector<std::string>{};
    std::vector<std::string> appNames =
        namesText ? splitNonEmpty(*namesText, ',') : std::vector<std::string>{};
    auto at = std::find(apps.begin(), apps.end(), app);
    if (at == apps.end()) continue;
    // The position has to be taken before the erase, which invalidates the iterator.
    const auto index = static_cast<std::size_t>(at - apps.begin());
    apps.erase(at);
    // The two lists are matched by position and the names may be fewer. With apps "a,b,c" and
    // names "A,B", removing b leaves "a,c" and "A", while removing c leaves the names as they are.
    if (index < appNames.size())
      appNames.erase(appNames.begin() + static_cast<std::ptrdiff_t>(index));
    fact.attributes["apps"] = joined(apps);
    fact.attributes["appNames"] = joined(appNames);
  }
}

SuggestionPolicy defaultPolicy() {
  return SuggestionPolicy{};
}

}  // namespace

// ---- learnedAt ----------------------------------------------------------------------------

std::optional<Date> learnedAt(const LearnedFact& fact) {
  auto found = fact.attributes.find("_learnedAt");
  if (found == fact.attributes.end()) return std::nullopt;
  const std::string& text = found->second;
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops quietly at the first character it cannot use, so the end check is what
  // rejects "12x". It also accepts "inf" and "nan", which the finite check turns away.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

void setLearnedAt(LearnedFact& fact, std::optional<Date> date) {
  if (!date || !std::isfinite(*date)) {
    fact.attributes.erase("_learnedAt");
    return;
  }
  // The shortest form of a double takes at most 24 characters, so to_chars cannot run out of room
  // and its error code needs no check.
  char buffer[64];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, *date).ptr;
  std::string text(buffer, end);
  // 5 is printed as "5" and becomes "5.0". 1e20 is printed as "1e+20" and must stay so, because
  // "1e+20.0" would no longer be read by learnedAt.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  fact.attributes["_learnedAt"] = std::move(text);
}

// ---- Construction -------------------------------------------------------------------------

const ExclusionScope& ContextEngine::learningScope() {
  // A function-local static is built once, even when threads race for it, and the reference stays
  // valid until the program ends.
  static const ExclusionScope scope{"context", "Learning", true, {}};
  return scope;
}

ContextEngine::ContextEngine(std::shared_ptr<ContextLog> log, calendar::Calendar calendar,
                             Clock clock)
    : log_(std::move(log)), calendar_(std::move(calendar)), clock_(std::move(clock)) {
  // No lock is taken here, as no other thread can hold the engine yet. A setting that is missing
  // or does not decode leaves its member at the default.
  facts_ = log_->facts();
  paused_ = log_->flag("paused").value_or(false);
  if (auto json = log_->value("policy")) {
    if (auto decoded = suggestionPolicyFromJSON(*json)) policy_ = std::move(*decoded.value);
  }
  if (auto json = log_->value("appProfiles")) {
    if (auto decoded = appProfilesFromJSON(*json)) profiles_ = std::move(*decoded.value);
  }
  if (auto json = log_->value("appRules")) {
    if (auto decoded = appRulesFromJSON(*json)) rules_ = std::move(*decoded.value);
  }
  // The old single list of excluded apps is folded in afresh at every start while it exists.
  const auto legacy = readTexts(log_->value("exclusions")).value_or(std::vector<std::string>{});
  for (const auto& app : legacy) {
    const auto& all = rules_.rules();
    auto first = std::find_if(all.begin(), all.end(),
                              [&](const AppRule& rule) { return rule.app == app && !rule.scope; });
    // The first rule without a scope decides. If it already excludes the app it stays as it is,
    // with its own note and date; if it allows the app, or there is none, an exclusion is added.
    if (first != all.end() && !first->allowed) continue;
    // This changes memory only; the log receives it with the next writeRules.
    rules_.exclude(app, std::nullopt, std::nullopt, clock_());
  }
  rules_.registerScope(learningScope());
  // This has to follow the last rule change above, because the filter sees only the set built here
  // and not the rules.
  syncPrivacy();
  // The room is reserved up front so that the push in flush does not allocate while two locks are
  // held, as long as no more than 16 flushes overlap.
  purgeRecord_.inFlight.reserve(16);
}

// ---- Settings helpers (under the lock) ----------------------------------------------------

namespace {

// The value is encoded completely before the log is touched, so one that cannot be encoded leaves
// the stored text as it was.
template <class Encode>
bool writeSetting(ContextLog& log, std::string_view key, Encode encode) {
  std::string json;
  try {
    json = encode();
  } catch (const std::exception&) {
    return false;  // a value that has no JSON form is not written
  }
  return log.set(key, json);
}

}  // namespace

bool ContextEngine::writeRules() {
  return writeSetting(*log_, "appRules", [&] { return toJSON(rules_); });
}

bool ContextEngine::writeProfiles() {
  return writeSetting(*log_, "appProfiles", [&] { return toJSON(profiles_); });
}

bool ContextEngine::writeMigratedScopes(const std::set<std::string>& scopes) {
  return writeSetting(*log_, "migratedExclusions", [&] {
    recordjson::Out list = recordjson::Out::array();
    for (const auto& scope : scopes) list.push_back(scope);  // a set is sorted ascending
    return recordjson::encode(list);
  });
}

std::set<std::string> ContextEngine::readMigratedScopes() const {
  auto texts = readTexts(log_->value("migratedExclusions"));
  // A missing or unreadable list counts as no scope migrated, which lets migrateExclusions run for
  // each scope again.
  if (!texts) return {};
  return {texts->begin(), texts->end()};
}

// Rebuilds the filter's set from scratch out of the exclusions that have no scope or the learning
// scope; one bound to another feature does not stop recording. Each change to the rules calls this
// in the same lock hold, so recording does not run with an outdated set.
void ContextEngine::syncPrivacy() {
  std::set<std::string> excluded;
  for (const auto& rule : rules_.rules()) {
    if (!rule.allowed && (!rule.scope || *rule.scope == learningScope().id)) {
      excluded.insert(rule.app);
    }
  }
  privacy_.userExcluded = std::move(excluded);
}

// Turns an exception from the log into a flag and a result. Callers hold the lock and leave facts_
// changed even when the save fails.
bool ContextEngine::saveFacts() {
  try {
    log_->saveFacts(facts_);
    lastSaveSucceeded_ = true;
  } catch (const std::exception&) {
    lastSaveSucceeded_ = false;
  }
  return lastSaveSucceeded_;
}

// ---- Recording ----------------------------------------------------------------------------

bool ContextEngine::paused() const {
  std::lock_guard guard(mutex_);
  return paused_;
}

bool ContextEngine::setPaused(bool paused) {
  std::lock_guard guard(mutex_);
  // Memory changes first, so recording stops or resumes at once even if the log refuses the
  // switch; the next start would then read the old value. Events already buffered stay and are
  // still flushed.
  paused_ = paused;
  return log_->setFlag("paused", paused);
}

std::optional<ContextEvent> ContextEngine::record(ContextEvent event) {
  std::lock_guard guard(mutex_);
  if (paused_) return std::nullopt;
  // Filtering and buffering share one lock hold. An event let through under the old rules is
  // therefore in the buffer before an exclusion can take the lock, and the purge that follows
  // finds it.
  auto kept = privacy_.filter(std::move(event));
  if (!kept) return std::nullopt;
  if (buffer_.size() >= bufferCap) buffer_.pop_front();
  buffer_.push_back(*kept);
  return kept;
}

std::size_t ContextEngine::pendingCount() const {
  std::lock_guard guard(mutex_);
  return buffer_.size();
}

bool ContextEngine::needsFlush() const {
  return pendingCount() >= flushCount;
}

void ContextEngine::notePurge(std::optional<std::string> app) {
  std::lock_guard guard(purgeMutex_);
  // Flushes remember the epoch at which they took their batch, so a larger number means a later
  // purge: a batch taken at epoch 4 is subject to purge 5 but not to purge 4, which had already
  // cleaned the buffer.
  ++purgeRecord_.epoch;
  // Only a flush still in flight needs the record; without one it is dropped at once.
  if (!purgeRecord_.inFlight.empty()) {
    purgeRecord_.purges.emplace_back(purgeRecord_.epoch, std::move(app));
  }
}

void ContextEngine::dropPurged(std::vector<ContextEvent>& batch, std::uint64_t epoch) {
  std::vector<std::optional<std::string>> apps;
  {
    std::lock_guard guard(purgeMutex_);
    for (const auto& [at, app] : purgeRecord_.purges) {
      if (at <= epoch) continue;
      // An entry without an app stands for the erasure of everything, so nothing in the batch may
      // survive and the remaining entries no longer matter.
      if (!app) {
        batch.clear();
        return;
      }
      apps.push_back(app);
    }
  }
  if (apps.empty()) return;
  // The matching runs on the collected copies after the record's mutex is released, so a large
  // batch does not hold up a purge or another flush.
  std::erase_if(batch, [&](const ContextEvent& event) {
    return std::any_of(apps.begin(), apps.end(),
                       [&](const auto& app) { return names(event.subject, *app); });
  });
}

void ContextEngine::finishFlush(std::uint64_t epoch) {
  std::lock_guard guard(purgeMutex_);
  auto& record = purgeRecord_;
  // Several flushes can note the same epoch, so exactly one entry is removed. It is always found,
  // because each flush adds its epoch once and finishes once.
  record.inFlight.erase(std::find(record.inFlight.begin(), record.inFlight.end(), epoch));
  const std::uint64_t oldest =
      record.inFlight.empty() ? record.epoch
                              : *std::min_element(record.inFlight.begin(), record.inFlight.end());
  // A purge is kept while some unfinished flush is older than it. With flushes at 3 and 5 and
  // purges 4, 5 and 6, finishing the first makes 5 the oldest, so 4 and 5 go and 6 stays. With
  // none left, all go.
  std::erase_if(record.purges, [&](const auto& purge) { return purge.first <= oldest; });
}

void ContextEngine::flush() {
  std::deque<ContextEvent> taken;
  std::uint64_t epoch = 0;
  {
    std::lock_guard guard(mutex_);
    if (buffer_.empty()) return;
    atSeam(SeamPoint::flushLocked);
    // The swap and the noting of the epoch happen in one hold of the engine's lock, which a purge
    // also needs. A purge thus either cleans the buffer before the swap or gets a later epoch that
    // dropPurged will see; between the two, events could escape it.
    taken.swap(buffer_);
    std::lock_guard record(purgeMutex_);
    epoch = purgeRecord_.epoch;
    purgeRecord_.inFlight.push_back(epoch);
  }
  atSeam(SeamPoint::flushTaken);
  std::vector<ContextEvent> batch(std::make_move_iterator(taken.begin()),
                                  std::make_move_iterator(taken.end()));
  taken.clear();
  bool written = false;
  {
    // An erasure deletes rows under the log's lock after noting itself in the record, so
    // a batch read against the record under that lock can never land after the deletion.
    auto logGuard = log_->lock();
    dropPurged(batch, epoch);
    try {
      log_->append(batch);
      written = true;
    } catch (const std::exception&) {
    }
  }
  if (!written) {
    atSeam(SeamPoint::flushFailed);
    // The log's lock has been released by now. Taking the engine's lock inside it would reverse
    // the lock order and could deadlock with forgetEverything.
    std::lock_guard guard(mutex_);
    // A purge may have arrived since the check under the log's lock. None can be added while the
    // engine's lock is held, so what returns to the buffer is up to date.
    dropPurged(batch, epoch);
    // The batch goes back in front of what was recorded meanwhile: the log still receives
    // every event in recording order. Past the cap the oldest go.
    const std::size_t total = batch.size() + buffer_.size();
    // The excess comes off the front of the batch, which holds the oldest events. With a cap of
    // 100000, a batch of 60 and 99990 newer events make 100050, so the first 50 are dropped and 10
    // return.
    std::size_t skip = total > bufferCap ? total - bufferCap : 0;
    auto from = batch.begin() + static_cast<std::ptrdiff_t>(std::min(skip, batch.size()));
    skip -= std::min(skip, batch.size());
    for (std::size_t i = 0; i < skip; ++i) buffer_.pop_front();
    buffer_.insert(buffer_.begin(), std::make_move_iterator(from),
                   std::make_move_iterator(batch.end()));
  }
  // This must wait until the batch is written or back in the buffer, because it may discard the
  // purges that both dropPurged calls rely on.
  finishFlush(epoch);
  log_->lockDownFiles();
}

std::int64_t ContextEngine::prune(Date now) {
  return log_->prune(now - ContextLog::retention);
}

// ---- Snapshot ----------------------------------------------------------------------------

ContextSnapshot ContextEngine::snapshot(const TimelineState& state,
                                        const std::vector<LearnedFact>& facts, Date now,
                                        const calendar::Calendar& calendar) {
  ContextSnapshot snap;
  snap.displays = state.displays.value_or(DisplaySet{});
  snap.place = PlaceLearner::match(snap.displays, state.network, state.onBattery, facts);
  snap.mode = ModeLearner::current(state.inCall, state.presenting, state.frontApp, state.frontSince,
                                   facts, now, calendar);
  // A project counts as current up to and including projectStickiness after it was last seen;
  // after that the snapshot has none.
  if (state.project && state.projectSeen &&
      now - *state.projectSeen <= ContextTimeline::projectStickiness) {
    const ProjectRef& ref = *state.project;
    const std::string id = ref.factID();
    auto fact =
        std::find_if(facts.begin(), facts.end(), [&](const LearnedFact& f) { return f.id == id; });
    const LearnedFact* known = fact == facts.end() ? nullptr : &*fact;
    // A project not yet learned is still reported under its own name, but one whose fact was
    // forgotten is left out even while it is in use.
    if (!known || !known->forgotten) {
      ContextProject project;
      project.id = id;
      project.name = known ? known->displayLabel() : ref.name;
      // The root seen live wins over the one stored with the fact, and an empty stored root counts
      // as none.
      if (ref.root) {
        project.root = ref.root;
      } else if (known) {
        auto root = known->attributes.find("root");
        if (root != known->attributes.end() && !root->second.empty()) project.root = root->second;
      }
      snap.project = std::move(project);
    }
  }
  snap.focus = state.focus;
  snap.inCall = state.inCall;
  snap.presenting = state.presenting;
  snap.frontApp = state.frontApp;
  snap.frontAppName = state.frontAppName;
  snap.onBattery = state.onBattery;
  snap.network = state.network;
  snap.networkName = state.networkName;
  return snap;
}

// ---- Learning ----------------------------------------------------------------------------

ContextEngine::LearningPass ContextEngine::learn(Date now) {
  LearningPass pass;
  {
    std::lock_guard guard(mutex_);
    // The generation must be read before the flush and the log. Read later, it could already
    // include an erasure whose rows the pass had seen, and relearn would take the stale facts for
    // current.
    pass.generation = generation_;
  }
  atSeam(SeamPoint::passStarted);
  // Brings the buffered events into the log so that this pass sees them. If the append fails they
  // return to the buffer and wait for a later pass.
  flush();
  auto events = log_->events(now - ContextLog::retention, now + kLearnAhead);
  LearnerInput input(std::move(events), calendar_, now);
  pass.facts = ContextLearning::learnAll(input);
  return pass;
}

std::vector<LearnedFact> ContextEngine::relearn(Date now) {
  LearningPass pass = learn(now);
  atSeam(SeamPoint::passLearned);
  // The check, the merge and the save share one lock hold, so no erasure can slip between them. A
  // discarded pass still returns the current list.
  std::lock_guard guard(mutex_);
  // An erasure that began after the pass read the generation, or whose rows are still
  // being deleted, may have left the pass reading what it erases.
  if (pass.generation == generation_ && purgesInFlight_ == 0) {
    // The merge uses facts_ as it is now, not as it was when the pass began, so edits made while
    // the learners ran are kept.
    facts_ = merge(pass.facts, facts_, now);
    saveFacts();
  }
  return facts_;
}

std::vector<LearnedFact> ContextEngine::merge(const std::vector<LearnedFact>& learned,
                                              const std::vector<LearnedFact>& stored, Date now) {
  // The keys are views into the ids of `stored`, and those in `seen` into `learned`, so neither
  // list may change during the merge. For duplicate ids the first stored fact counts.
  std::map<std::string_view, const LearnedFact*> storedByID;
  for (const auto& fact : stored) storedByID.try_emplace(fact.id, &fact);
  std::set<std::string_view> seen;
  std::vector<LearnedFact> merged;
  merged.reserve(learned.size() + stored.size());
  for (const auto& fact : learned) {
    // Of several learned facts with one id, only the first is taken.
    if (!seen.insert(fact.id).second) continue;
    LearnedFact result = fact;
    auto found = storedByID.find(fact.id);
    if (found != storedByID.end()) {
      const LearnedFact& old = *found->second;
      // The user's choices come from the stored fact, and the history only widens: stored evidence
      // of 12 against a learned 7 stays 12, and the earlier firstSeen wins. Everything else is
      // taken from the new fact.
      result.pinned = old.pinned;
      result.forgotten = old.forgotten;
      result.userLabel = old.userLabel;
      result.firstSeen = std::min(old.firstSeen, fact.firstSeen);
      result.evidence = std::max(old.evidence, fact.evidence);
      // A readable earlier stamp is kept, so relearning a known fact does not move its date; `now`
      // fills in only when there is none.
      setLearnedAt(result, learnedAt(old).value_or(now));
    } else {
      setLearnedAt(result, now);
    }
    merged.push_back(std::move(result));
  }
  for (const auto& fact : stored) {
    // Facts this pass did not find again are carried over unchanged, so a fact outlives the events
    // it came from and a forgotten one keeps its mark.
    if (!seen.contains(fact.id)) merged.push_back(fact);
  }
  return merged;
}

std::vector<LearnedFact> ContextEngine::facts() const {
  std::lock_guard guard(mutex_);
  return facts_;
}

std::vector<LearnedFact> ContextEngine::visibleFacts() const {
  std::lock_guard guard(mutex_);
  std::vector<LearnedFact> visible;
  for (const auto& fact : facts_) {
    if (!fact.forgotten) visible.push_back(fact);
  }
  return visible;
}

bool ContextEngine::lastSaveSucceeded() const {
  std::lock_guard guard(mutex_);
  return lastSaveSucceeded_;
}

bool ContextEngine::editFact(const std::string& factID,
                             const std::function<void(LearnedFact&)>& body) {
  std::lock_guard guard(mutex_);
  auto fact = std::find_if(facts_.begin(), facts_.end(),
                           [&](const LearnedFact& f) { return f.id == factID; });
  if (fact == facts_.end()) return true;
  // The body runs with the lock held and gets a reference into facts_, which it must not keep
  // after returning.
  body(*fact);
  return saveFacts();
}

bool ContextEngine::update(const std::string& factID,
                           const std::function<void(LearnedFact&)>& body) {
  return editFact(factID, body);
}

bool ContextEngine::setPinned(const std::string& factID, bool pinned) {
  return editFact(factID, [&](LearnedFact& fact) {
    fact.pinned = pinned;
    // Pinned and forgotten exclude each other: pinning brings a forgotten fact back, and forget
    // clears the pin. Unpinning leaves the forgotten flag alone.
    if (pinned) fact.forgotten = false;
  });
}

bool ContextEngine::rename(const std::string& factID, const std::string& name) {
  return editFact(factID, [&](LearnedFact& fact) {
    std::string trimmed(text::trimWhitespaceAndNewlines(name));
    // A name of nothing but white space removes the user's label, while " Home " is stored as
    // "Home".
    if (trimmed.empty()) {
      fact.userLabel.reset();
    } else {
      fact.userLabel = std::move(trimmed);
    }
  });
}

bool ContextEngine::forget(const std::string& factID) {
  return editFact(factID, [](LearnedFact& fact) {
    fact.forgotten = true;
    fact.pinned = false;
  });
}

// ---- Settings and rules -------------------------------------------------------------------

SuggestionPolicy ContextEngine::policy() const {
  std::lock_guard guard(mutex_);
  return policy_;
}

bool ContextEngine::updatePolicy(const std::function<void(SuggestionPolicy&)>& body) {
  std::lock_guard guard(mutex_);
  // The change applies in memory at once and stays there even when the write fails.
  body(policy_);
  return writeSetting(*log_, "policy", [&] { return toJSON(policy_); });
}

AppRules ContextEngine::rules() const {
  std::lock_guard guard(mutex_);
  return rules_;
}

ContextPrivacy ContextEngine::privacy() const {
  std::lock_guard guard(mutex_);
  return privacy_;
}

std::set<std::string> ContextEngine::exclusions() const {
  std::lock_guard guard(mutex_);
  return privacy_.userExcluded;
}

void ContextEngine::registerScope(ExclusionScope scope) {
  std::lock_guard guard(mutex_);
  rules_.registerScope(std::move(scope));
}

bool ContextEngine::isExcluded(const std::optional<std::string>& app,
                               const std::optional<std::string>& scope) const {
  std::lock_guard guard(mutex_);
  return rules_.isExcluded(app, scope);
}

bool ContextEngine::isExcluded(const std::optional<std::string>& app,
                               const std::optional<std::string>& path,
                               const std::optional<std::string>& scope) const {
  std::lock_guard guard(mutex_);
  return rules_.isExcluded(app, path, scope);
}

bool ContextEngine::exclude(const std::string& app, const std::optional<std::string>& scope,
                            const std::optional<std::string>& note) {
  bool ok = false;
  {
    std::lock_guard guard(mutex_);
    rules_.exclude(app, scope, note, clock_());
    ok = writeRules();
    // The filter must know the exclusion before the lock is released; otherwise new events of the
    // app could still be recorded after the purge in eraseApp.
    syncPrivacy();
  }
  if (scope && *scope != learningScope().id) return ok;
  // The erasure stands first so that it runs even when the rules could not be written. It is
  // called after the block above so that the slow deletion does not hold the engine's lock.
  return eraseApp(app) && ok;
}

bool ContextEngine::include(const std::string& app, const std::optional<std::string>& scope) {
  std::lock_guard guard(mutex_);
  // Only recording from now on is affected: deleted events do not return, and facts marked
  // forgotten by an earlier exclusion stay so.
  rules_.include(app, scope, clock_());
  bool ok = writeRules();
  syncPrivacy();
  return ok;
}

bool ContextEngine::exclude(const std::string& bundleID) {
  return exclude(bundleID, std::nullopt, std::nullopt);
}

bool ContextEngine::include(const std::string& bundleID) {
  // Including for everywhere drops every rule of the app without a scope and adds none.
  return include(bundleID, std::nullopt);
}

std::set<std::string> ContextEngine::migratedScopes() const {
  std::lock_guard guard(mutex_);
  return readMigratedScopes();
}

std::optional<ContextEngine::MigrationResult> ContextEngine::migrateExclusions(
    const std::string& scope, const std::optional<std::vector<std::string>>& legacy,
    const std::set<std::string>& defaults, const std::optional<std::string>& note) {
  std::lock_guard guard(mutex_);
  std::set<std::string> migrated = readMigratedScopes();
  if (migrated.contains(scope)) return std::nullopt;
  MigrationResult result;
  result.plan = ExclusionMigration::plan(legacy, defaults);
  auto hasRule = [&](const std::string& app) {
    const auto& all = rules_.rules();
    // Only a rule for exactly this scope counts, and it wins over the old list. A rule without a
    // scope does not prevent the migration from adding one.
    return std::any_of(all.begin(), all.end(),
                       [&](const AppRule& rule) { return rule.app == app && rule.scope == scope; });
  };
  const Date now = clock_();
  for (const auto& app : result.plan.exclude) {
    if (!hasRule(app)) rules_.exclude(app, scope, note, now);
  }
  for (const auto& app : result.plan.allow) {
    if (!hasRule(app)) rules_.include(app, scope, now);
  }
  migrated.insert(scope);
  bool ok = writeMigratedScopes(migrated);
  // The call stands before `ok` so that the rules are written even when the list of scopes was
  // not; the reverse order would skip it.
  ok = writeRules() && ok;
  syncPrivacy();
  result.stored = ok;
  return result;
}

// ---- Profiles ----------------------------------------------------------------------------

AppProfiles ContextEngine::profiles() const {
  std::lock_guard guard(mutex_);
  return profiles_;
}

std::optional<ProfileValue> ContextEngine::rawProfileValue(const std::string& key,
                                                           const std::string& app) const {
  std::lock_guard guard(mutex_);
  // The pointer leads into profiles_ and is good only under the lock, so a copy is returned for
  // profileValue to decode afterwards.
  const ProfileValue* stored = profiles_.raw(key, app);
  if (!stored) return std::nullopt;
  return *stored;
}

bool ContextEngine::changeProfiles(const std::function<bool(AppProfiles&, Date)>& change) {
  std::lock_guard guard(mutex_);
  // The callback carries the typed set from the setProfileValue template into this lock hold. When
  // it reports that the value was refused, nothing is written.
  if (!change(profiles_, clock_())) return false;
  return writeProfiles();
}

bool ContextEngine::removeProfileValue(const std::string& key, const std::string& app) {
  std::lock_guard guard(mutex_);
  profiles_.remove(key, app);
  return writeProfiles();
}

bool ContextEngine::resetProfile(const std::string& app) {
  std::lock_guard guard(mutex_);
  profiles_.reset(app);
  return writeProfiles();
}

// ---- Forgetting --------------------------------------------------------------------------

bool ContextEngine::purge(const std::string& app) {
  // The caller's single lock hold covers the buffer, the facts and the note, so no other thread
  // sees the app half removed.
  std::erase_if(buffer_, [&](const ContextEvent& event) { return names(event.subject, app); });
  purgeFacts(facts_, app);
  // This reaches the events a flush has already taken out of the buffer, which the erase above
  // cannot see.
  notePurge(app);
  // A pass that read the log before this point, or reads it before the rows are gone, is
  // discarded.
  ++generation_;
  // Raised here and lowered by eraseApp once the deletion is over; purge must not be called
  // without that second half.
  ++purgesInFlight_;
  return saveFacts();
}

bool ContextEngine::eraseApp(const std::string& app) {
  bool ok = false;
  {
    std::lock_guard guard(mutex_);
    ok = purge(app);
  }
  atSeam(SeamPoint::purgeBeforeDelete);
  bool deleted = false;
  try {
    deleted = log_->deleteEventsMentioning(app);
  } catch (...) {
    std::lock_guard guard(mutex_);
    // A failed deletion must lower the count too, or relearn would discard every later pass.
    ++generation_;
    --purgesInFlight_;
    throw;
  }
  std::lock_guard guard(mutex_);
  // The second step catches a pass that began during the deletion. If the purge moved the
  // generation from 7 to 8, such a pass noted 8 and may have read rows that were about to go; at 9
  // it is discarded even though the count is back to zero.
  ++generation_;
  --purgesInFlight_;
  return ok && deleted;
}

bool ContextEngine::forgetApp(const std::string& app) {
  bool ok = false;
  {
    std::lock_guard guard(mutex_);
    // The app's exclusions go with its rules, so after syncPrivacy the user's set no longer holds
    // it back and later events can be recorded again.
    rules_.removeAll(app);
    profiles_.reset(app);
    ok = writeRules();
    ok = writeProfiles() && ok;
    syncPrivacy();
  }
  return eraseApp(app) && ok;
}

bool ContextEngine::forgetEverything() {
  // The lock is held to the end, deletion included, so no pass can read the generation or merge in
  // between. One step of the generation is enough, and purgesInFlight_ is not needed.
  std::lock_guard guard(mutex_);
  // Read in the same hold as the writes below, so a migration cannot slip in between.
  const std::set<std::string> migrated = readMigratedScopes();
  ++generation_;
  buffer_.clear();
  facts_.clear();
  // The note comes before the log's lock is taken, so a flush waiting for that lock finds it and
  // empties its batch instead of writing erased events back.
  notePurge(std::nullopt);
  policy_ = defaultPolicy();
  bool ok = false;
  {
    // One hold of the log's lock spans the deletion and the rewriting of what must survive, so no
    // other user of the log comes in between. Each write is attempted even after an earlier one
    // failed.
    auto logGuard = log_->lock();
    ok = log_->deleteAll();
    ok = log_->setFlag("paused", paused_) && ok;
    ok = writeRules() && ok;
    ok = writeMigratedScopes(migrated) && ok;
    AppProfiles::Apps kept;
    for (const auto& [app, values] : profiles_.apps()) {
      for (const auto& [key, value] : values) {
        // An app gets an entry only when one of its values is kept, so apps with nothing set by
        // the user disappear from the profiles.
        if (value.source == "user") kept[app][key] = value;
      }
    }
    profiles_ = AppProfiles(std::move(kept));
    ok = writeProfiles() && ok;
  }
  return ok;
}

}  // namespace kelvo
