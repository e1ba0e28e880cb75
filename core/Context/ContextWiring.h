// The small adapters that lend the user's context to other features: migrating old
// per-feature exclusion lists into app rules, polite offers and their confidence, input
// profiles kept among the app profiles, workspaces by place, volume by mode and call
// ducking, keep-awake, agent ranking and urgency, and project ranking and activity.
//
// Plain values and pure functions; any thread. None of them reads the clock: the current
// time, like the locale, is an argument.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "AI/Agents/AgentContext.h"
#include "Context/ContextApps.h"
#include "Context/ContextModel.h"
#include "Health/ProjectActivitySource.h"
#include "Input/InputProfile.h"
#include "PasteHabits.h"

namespace kelvo {

// ---- Exclusion migration ------------------------------------------------------------------

namespace ExclusionMigration {

// The rules that reproduce an old exclusion list: `exclude` the apps the user added (in list
// order), `allow` the defaults the user took out (in code point order).
struct Plan {
  std::vector<std::string> exclude;
  std::vector<std::string> allow;
  bool isEmpty() const { return exclude.empty() && allow.empty(); }
  bool operator==(const Plan&) const = default;
};

// Entries are trimmed, empty ones dropped, and compared with each other and with the
// defaults ignoring case (the first written form wins). No list at all gives the empty plan;
// an empty list means every default was taken out.
Plan plan(const std::optional<std::vector<std::string>>& legacy,
          const std::set<std::string>& defaults);

}  // namespace ExclusionMigration

// ---- Offers and confidence ----------------------------------------------------------------

// The features already offered to the user: each is offered once, and never while it is on.
struct FeatureOffers {
  std::set<std::string> offered;

  bool operator==(const FeatureOffers&) const = default;

  bool shouldOffer(const std::string& feature, bool featureOn) const;
  void markOffered(const std::string& feature);
};

// {"offered": [identifiers]}; reading requires the key.
std::string toJSON(const FeatureOffers& offers);
ContextDecoded<FeatureOffers> featureOffersFromJSON(std::string_view json);

namespace PasteOffers {

// The offer to save a text as a snippet, made once: at the paste that brings the pastes of
// the last seven days (later ones included) to exactly `threshold`. Nothing for a dismissed
// fingerprint or a text the ledger does not know.
std::optional<PasteHabits::Suggestion> justEarned(const PasteHabits& habits, std::string_view text,
                                                  Date now, const std::set<std::string>& dismissed,
                                                  int threshold);
// 0.6 up to 5 pastes, 0.04 more for each paste beyond, at most 0.8.
double confidence(std::int64_t count);

}  // namespace PasteOffers

namespace ContextConfidence {

// One earlier accept raises a confidence to at least 0.8, more to at least 0.9; none leaves
// it as it is. Never lowers it.
double withAccepts(double confidence, std::int64_t accepts);

}  // namespace ContextConfidence

// ---- Input profiles -----------------------------------------------------------------------

namespace InputProfileStore {

// The profile key of an app's input profile in the app profiles.
inline constexpr std::string_view key = "input.scroll-mouse";

// The shared profiles, then the old ones for apps without a shared profile (bundle ids
// compared lower-cased), sorted ignoring case in `locale`; on a tie shared profiles come
// first, then the bundle ids in code point order.
std::vector<InputProfile> merged(const std::vector<InputProfile>& legacy,
                                 const std::map<std::string, InputProfile>& shared,
                                 const std::string& locale);
// One phrase per field that is set, joined with " · "; "Your defaults" when none is.
std::string summary(const InputProfile& profile);

}  // namespace InputProfileStore

// ---- Place workspaces ---------------------------------------------------------------------

// How often each workspace was applied at each place, and which one belongs to a place.
struct PlaceWorkspaces {
  struct Choice {
    std::string workspace;
    std::int64_t uses = 0;
    double share = 0;
    bool operator==(const Choice&) const = default;
  };

  // place → workspace → count. Counts stop at the largest 64-bit integer.
  std::map<std::string, std::map<std::string, std::int64_t>> counts;

  bool operator==(const PlaceWorkspaces&) const = default;

  void noteApplied(const std::string& workspace, const std::string& place);
  void forget(const std::string& workspace);
  // The most applied workspace (ties to the smaller key) and its share of the place's uses.
  std::optional<Choice> choice(const std::string& place) const;
  // The place's confidence times the share, times 0.7 for one use and 0.92 for two; 0 to 1.
  double confidence(const std::string& place, double placeConfidence) const;
};

// {"counts": {place: {workspace: integer}}}; reading requires the key.
std::string toJSON(const PlaceWorkspaces& workspaces);
ContextDecoded<PlaceWorkspaces> placeWorkspacesFromJSON(std::string_view json);

// ---- Mode volume and call ducking ---------------------------------------------------------

// The volume the user picks in a mode, and how many times in a row about that volume.
struct ModeVolume {
  float level = 0;
  std::int64_t times = 0;

  bool operator==(const ModeVolume&) const = default;

  // The mode tags a volume is learned for: "call", "presenting", "deep".
  static const std::set<std::string, std::less<>>& modes();
  // "audio.volume." and the tag.
  static std::string profileKey(std::string_view mode);
  // The new choice; within 0.05 of the stored level (in 32-bit arithmetic) it counts as the
  // same choice again (`times` stops at the largest 64-bit integer).
  static ModeVolume update(const std::optional<ModeVolume>& stored, float level);
  // "40% during calls": the level in percent, rounded half away from zero ("0" for NaN,
  // clamped to the 64-bit range), and the mode's phrase.
  static std::string summary(float level, std::string_view mode);

  // 0.88 from two times on, else 0.65.
  double confidence() const { return times >= 2 ? 0.88 : 0.65; }
};

// {"level": the float's shortest text, "times": integer}. Writing throws recordjson's
// EncodeError (a std::exception) for a level that is not finite.
std::string toJSON(const ModeVolume& volume);
ContextDecoded<ModeVolume> modeVolumeFromJSON(std::string_view json);

namespace CallDucking {

inline constexpr float duckLevel = 0.25f;
const std::set<std::string, std::less<>>& musicApps();

// The music players to turn down during a call, each to `duckLevel`: every playing one but
// the call app and those already at 0.26 or below.
std::map<std::string, float> targets(const std::vector<std::string>& playing,
                                     const std::optional<std::string>& callApp,
                                     const std::map<std::string, float>& levels);

}  // namespace CallDucking

// ---- Keep-awake, agent ranking and urgency ------------------------------------------------

namespace ContextAwake {

enum class Reason { presenting, call, build };
inline constexpr Reason allReasons[] = {Reason::presenting, Reason::call, Reason::build};

std::string_view toString(Reason reason);
std::optional<Reason> reasonFromString(std::string_view text);
std::string_view title(Reason reason);
std::string_view holdReason(Reason reason);
double confidence(Reason reason);

// Apps in which builds run.
const std::set<std::string, std::less<>>& buildApps();

// Presenting, then a call, then a build (deep work in a build app, or with one in front,
// on a known project); otherwise nothing.
std::optional<Reason> reason(bool inCall, bool presenting, const ContextMode& mode,
                             const std::optional<std::string>& frontApp, bool hasProject);

}  // namespace ContextAwake

// Ranks agents as the default ranker does, with the user's focus project filled in; during
// a call or a presentation every agent that does not need approval sinks by 300.
class ContextAgentRanker final : public AgentRanker {
 public:
  ContextAgentRanker(std::optional<std::string> focusProject, ContextMode mode)
      : focusProject(std::move(focusProject)), mode(std::move(mode)) {}

  std::vector<RankedAgent> rank(const std::vector<AgentSignal>& signals,
                                const AgentRankingContext& context) const override;

  std::optional<std::string> focusProject;
  ContextMode mode;
};

namespace AgentUrgency {

// Whether an agent's change may flash in this mode: always in normal work and winding down,
// only for approvals in a call or a presentation, and in deep work for approvals and for
// the focus project's agents (any agent when there is no focus project).
bool shouldFlash(AgentState state, const std::optional<std::string>& project,
                 const ContextMode& mode, const std::optional<std::string>& focusProject);

}  // namespace AgentUrgency

// ---- Project ranking and activity ---------------------------------------------------------

namespace ProjectRanking {

// How much an open window belongs to the current project: the app's boost above 1, 2 for a
// document inside the project folder ("file://" addresses decoded), 1 for a title that
// names the project (names of 3 characters or more).
double windowScore(const std::optional<std::string>& bundleID, const std::string& title,
                   const std::optional<std::string>& document,
                   const std::optional<std::string>& projectName,
                   const std::optional<std::string>& projectRoot, double appBoost);

}  // namespace ProjectRanking

// When a project folder was last active, from the learned projects; folders they do not
// cover are asked of the fallback. Immutable after construction, so safe from any thread
// as long as the fallback is.
class ContextProjectActivity final : public ProjectActivitySource {
 public:
  // A null fallback is replaced by one that never knows.
  ContextProjectActivity(std::map<std::string, Date> roots,
                         std::shared_ptr<const ProjectActivitySource> fallback);
  // The roots of the project facts that are not forgotten, each with its latest `lastSeen`.
  ContextProjectActivity(const std::vector<LearnedFact>& facts,
                         std::shared_ptr<const ProjectActivitySource> fallback);

  const std::map<std::string, Date>& roots() const { return roots_; }
  const std::shared_ptr<const ProjectActivitySource>& fallback() const { return fallback_; }

  // The root's instant for the folder or the longest known root that holds it (the
  // address's dot segments removed, then its path decoded); otherwise the fallback's answer.
  std::optional<Date> lastActive(const std::string& projectAddress) const override;

 private:
  std::map<std::string, Date> roots_;
  std::shared_ptr<const ProjectActivitySource> fallback_;
};

}  // namespace kelvo
