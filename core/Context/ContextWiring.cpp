/*
 * Turns stored context records and live signals into decisions: which apps and folders are
 * excluded, what to offer and how confidently, how agents and windows rank, and when a project was
 * last active. The groups are independent of one another and share only the small helpers at the
 * top. Records that are saved pair a toJSON with a reader passed to contextrecords::decode, and
 * the two must agree on member names and nesting. Usage counters grow by saturating addition, so a
 * full counter stays at its maximum instead of overflowing.
 */
#include "Context/ContextWiring.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "Context/ContextPrivacy.h"
#include "Context/ContextRecords.h"
#include "Platform/Collation.h"
#include "Platform/Files.h"
#include "Platform/Numeric.h"
#include "Platform/RecordJson.h"
#include "Platform/Text.h"
#include "Platform/Url.h"

namespace kelvo {

using recordjson::In;
using recordjson::Out;

namespace {

using numeric::addSaturating;

// ---- Lexically normal absolute paths ----

// Whether an absolute path is already standardised (no empty, "." or ".." segment and no
// trailing "/" except the root itself), so that most rules and paths are compared without a copy.
bool isNormalPath(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  if (path == "/") return true;
  // With a trailing slash ruled out here, an empty segment in the loop can only come from a
  // doubled slash.
  if (path.back() == '/') return false;
  std::size_t start = 1;
  // For "/a/b" the segments start at 1 and 3; start then becomes 5, past the size of 4, and the
  // loop ends.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

// Whether the normal path lies in (or is) the normal folder.
bool isInside(std::string_view path, std::string_view folder) {
  // The root needs its own case: it already ends in the slash that the last test looks for after
  // the folder's name.
  if (folder == "/") return true;
  if (!path.starts_with(folder)) return false;
  // The character after the prefix must be a slash, or "/a/Clients2" would count as inside
  // "/a/Clients".
  return path.size() == folder.size() || path[folder.size()] == '/';
}

// The root "/" becomes the empty string, which lastActive relies on: every absolute path then has
// its slash right after that empty prefix.
std::string withoutTrailingSlashes(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

// ---- JSON forms ----

FeatureOffers readOffers(const In& value) {
  recordjson::requireObject(value);
  FeatureOffers offers;
  for (const In& feature : recordjson::requireArray(recordjson::required(value, "offered"))) {
    offers.offered.insert(recordjson::readString(feature));
  }
  return offers;
}

PlaceWorkspaces readWorkspaces(const In& value) {
  recordjson::requireObject(value);
  PlaceWorkspaces workspaces;
  for (const auto& [place, perPlace] :
       recordjson::requireObject(recordjson::required(value, "counts")).items()) {
    // Creates the place's entry even when it lists no workspaces; choice() treats such a place as
    // having no choice.
    auto& counts = workspaces.counts[place];
    for (const auto& [workspace, count] : recordjson::requireObject(perPlace).items()) {
      counts[workspace] = recordjson::readInt64(count);
    }
  }
  return workspaces;
}

ModeVolume readVolume(const In& value) {
  recordjson::requireObject(value);
  ModeVolume volume;
  volume.level = recordjson::readFloat(recordjson::required(value, "level"));
  volume.times = recordjson::readInt64(recordjson::required(value, "times"));
  return volume;
}

// "%.2g" as C prints it, never in the process's locale.
std::string twoSignificantDigits(double value) {
  char buffer[64];
  // Two significant digits turn 1.5 into "1.5" and 2 into "2", while 120 becomes "1.2e+02".
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 2);
  if (ec != std::errc()) return "";
  return std::string(buffer, end);
}

// Only the type of the second argument counts; its value is ignored.
bool isMode(const ContextMode& mode, auto alternative) {
  return std::holds_alternative<decltype(alternative)>(mode.value);
}

// Asked when the learned projects do not cover a folder and no other source was given.
struct UnknownActivity final : ProjectActivitySource {
  std::optional<Date> lastActive(const std::string&) const override { return std::nullopt; }
};

std::shared_ptr<const ProjectActivitySource> orUnknown(
    std::shared_ptr<const ProjectActivitySource> source) {
  // Makes sure the fallback is never null, so lastActive can call it without a test.
  if (source) return source;
  return std::make_shared<const UnknownActivity>();
}

}  // namespace

// ---- Exclusion migration and app-rule queries -------------------------------------------------

namespace ExclusionMigration {

// Compares a legacy exclusion list with the defaults, ignoring case, and returns only the
// differences. With legacy " Foo ", "foo", "bar" and defaults "Bar", "Baz", the plan excludes
// "Foo" and allows "Baz".
Plan plan(const std::optional<std::vector<std::string>>& legacy,
          const std::set<std::string>& defaults) {
  // No legacy list means there is nothing to carry over. An empty list is different: it excluded
  // nothing, so every default ends up in allow.
  if (!legacy) return {};
  std::vector<std::pair<std::string, std::string>> kept;  // as written, lower-cased
  std::set<std::string> keptLower;
  for (const std::string& entry : *legacy) {
    std::string trimmed(text::trimWhitespaceAndNewlines(entry));
    if (trimmed.empty()) continue;
    std::string lower = text::lowercased(trimmed);
    // The first spelling of an entry wins. The set takes a copy of lower, which is why it can
    // still be moved into kept afterwards.
    if (keptLower.insert(lower).second) kept.emplace_back(std::move(trimmed), std::move(lower));
  }
  std::set<std::string> defaultsLower;
  for (const std::string& app : defaults) defaultsLower.insert(text::lowercased(app));

  Plan result;
  for (auto& [app, lower] : kept) {
    if (!defaultsLower.contains(lower)) result.exclude.push_back(app);
  }
  // A set of texts iterates in code point order already.
  for (const std::string& app : defaults) {
    if (!keptLower.contains(text::lowercased(app))) result.allow.push_back(app);
  }
  return result;
}

}  // namespace ExclusionMigration

bool AppRules::isExcluded(const std::optional<std::string>& app,
                          const std::optional<std::string>& path,
                          const std::optional<std::string>& scope) const {
  // The rules for the app itself come first; the document's folder matters only if they do not
  // exclude it.
  if (isExcluded(app, scope)) return true;
  if (!path || path->empty()) return false;
  if (app && scope) {
    for (const AppRule& rule : rules_) {
      // An allow rule for this app in exactly this scope outranks every folder rule. An allow rule
      // without a scope does not, since an absent scope never equals the one given.
      if (rule.allowed && rule.app == *app && rule.scope == scope) return false;
    }
  }
  // Both sides are compared in normal form, so "/a/Clients/../Clients/x" or "/a//Clients/x"
  // cannot slip past a rule for "/a/Clients/". A relative path lies in no folder.
  if (path->front() != '/') return false;
  // Declared outside the if because document may go on viewing this text through the whole loop
  // below.
  std::string normalisedPath;
  std::string_view document = *path;
  if (!isNormalPath(document)) {
    normalisedPath = files::standardizedPath(document);
    document = normalisedPath;
  }
  std::string normalisedFolder;
  for (const AppRule& rule : rules_) {
    // Folder rules are the denying rules whose app field holds an absolute path.
    if (rule.allowed || !rule.app.starts_with('/')) continue;
    // A rule without a scope applies everywhere. One with a scope is passed over when the caller
    // names another scope or none.
    if (rule.scope && (!scope || *rule.scope != *scope)) continue;
    std::string_view folder = rule.app;
    if (!isNormalPath(folder)) {
      normalisedFolder = files::standardizedPath(folder);
      folder = normalisedFolder;
    }
    if (isInside(document, folder)) return true;
  }
  return false;
}

std::vector<std::string> AppRules::excludedApps(const std::string& scope,
                                                const std::string& locale) const {
  std::vector<std::string> apps;
  for (const AppRule& rule : rules_) {
    // Folder rules are listed too, by their path, because the entry is taken as it stands.
    if (!rule.allowed && (!rule.scope || *rule.scope == scope)) apps.push_back(rule.app);
  }
  auto registered = scopes_.find(scope);
  if (registered != scopes_.end()) {
    for (const auto& [app, reason] : registered->second.defaults) {
      // A default is listed only while isExcluded confirms it for this scope, so the listing
      // follows the same decision as the query.
      if (isExcluded(app, scope)) apps.push_back(app);
    }
  }
  std::sort(apps.begin(), apps.end(), [&](const std::string& a, const std::string& b) {
    return collation::lessCaseInsensitive(a, b, locale);
  });
  // std::unique removes only neighbours, so this has to follow the sort.
  apps.erase(std::unique(apps.begin(), apps.end()), apps.end());
  return apps;
}

// ---- Offers and confidence --------------------------------------------------------------------

bool FeatureOffers::shouldOffer(const std::string& feature, bool featureOn) const {
  // A feature is offered once at most, and only while it is off; markOffered records that the
  // offer was made.
  return !featureOn && !offered.contains(feature);
}

void FeatureOffers::markOffered(const std::string& feature) {
  offered.insert(feature);
}

std::string toJSON(const FeatureOffers& offers) {
  Out list = Out::array();
  for (const std::string& feature : offers.offered) list.push_back(feature);
  Out out = Out::object();
  out["offered"] = std::move(list);
  return recordjson::encode(out);
}

ContextDecoded<FeatureOffers> featureOffersFromJSON(std::string_view json) {
  return contextrecords::decode<FeatureOffers>(json, readOffers);
}

namespace PasteOffers {

// Suggests a saved clip at the moment a text has been pasted often enough within the last seven
// days. Dismissed texts and texts without an entry give nothing.
std::optional<PasteHabits::Suggestion> justEarned(const PasteHabits& habits, std::string_view text,
                                                  Date now, const std::set<std::string>& dismissed,
                                                  int threshold) {
  std::string fingerprint = PasteHabits::fingerprint(text);
  if (dismissed.contains(fingerprint)) return std::nullopt;
  auto entry = habits.entries.find(fingerprint);
  if (entry == habits.entries.end()) return std::nullopt;
  constexpr double week = 604800;
  std::int64_t recent = std::count_if(entry->second.times.begin(), entry->second.times.end(),
                                      [&](Date time) { return now - time <= week; });
  // Equality, not "at least", makes the suggestion appear when the count reaches the threshold and
  // not at each later paste. With a threshold of 3, a fourth recent paste gives nothing. If old
  // pastes leave the week and the count returns to 3, the text qualifies again.
  if (recent != threshold) return std::nullopt;
  return PasteHabits::Suggestion{std::move(fingerprint), entry->second.clipID, threshold};
}

// Starts at 0.6 and gains 0.04 for each use beyond the fifth: 7 uses give 0.68, and from 10 uses
// on it stays at 0.8.
double confidence(std::int64_t count) {
  if (count <= 5) return 0.6;
  return std::min(0.8, 0.6 + 0.04 * static_cast<double>(count - 5));
}

}  // namespace PasteOffers

namespace ContextConfidence {

// Accepts raise a confidence to a floor and never lower it. One accept lifts 0.7 to 0.8, two or
// more lift it to 0.9, and 0.95 stays as it is.
double withAccepts(double confidence, std::int64_t accepts) {
  if (accepts <= 0) return confidence;
  double floor = accepts == 1 ? 0.8 : 0.9;
  return confidence < floor ? floor : confidence;
}

}  // namespace ContextConfidence

// ---- Input profiles ---------------------------------------------------------------------------

namespace InputProfileStore {

// Joins both sources into one sorted list in which a shared profile replaces the legacy ones for
// the same bundle identifier, ignoring case.
std::vector<InputProfile> merged(const std::vector<InputProfile>& legacy,
                                 const std::map<std::string, InputProfile>& shared,
                                 const std::string& locale) {
  // Points into the caller's containers, so profiles are copied only once, after sorting. The
  // arguments outlive the call, which keeps the pointers valid.
  struct Item {
    const InputProfile* profile;
    bool shared;
  };
  std::vector<Item> items;
  std::set<std::string> sharedApps;
  for (const auto& [app, profile] : shared) {
    items.push_back({&profile, true});
    // The match uses the identifier inside the profile, not the key of the map.
    sharedApps.insert(text::lowercased(profile.bundleID));
  }
  for (const InputProfile& profile : legacy) {
    if (!sharedApps.contains(text::lowercased(profile.bundleID)))
      items.push_back({&profile, false});
  }
  std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
    int order =
        collation::localizedCaseInsensitive(a.profile->bundleID, b.profile->bundleID, locale);
    // Identifiers that collate as equal are settled by source, shared first, and then by their
    // bytes, so the result does not depend on the order of the input.
    if (order != 0) return order < 0;
    if (a.shared != b.shared) return a.shared;
    return a.profile->bundleID < b.profile->bundleID;
  });
  std::vector<InputProfile> result;
  result.reserve(items.size());
  for (const Item& item : items) result.push_back(*item.profile);
  return result;
}

// Lists only the settings the profile really sets, as in "Smooth scrolling · speed 1.5× · 1 mouse
// shortcut". An absent value adds nothing, while a value of false is spelled out.
std::string summary(const InputProfile& profile) {
  std::vector<std::string> parts;
  auto flag = [&](const std::optional<bool>& value, const char* on, const char* off) {
    if (value) parts.emplace_back(*value ? on : off);
  };
  flag(profile.smooth, "Smooth scrolling", "No smooth scrolling");
  flag(profile.linear, "Linear scrolling", "No linear scrolling");
  flag(profile.reverse, "Reversed wheel", "Normal wheel");
  if (profile.speed) parts.push_back("speed " + twoSignificantDigits(*profile.speed) + "\u00d7");
  flag(profile.sideways, "Sideways scroll", "No sideways scroll");
  flag(profile.sideButtons, "Side buttons", "No side buttons");
  // A present but empty set of bindings is a setting of its own and is named as such; an absent
  // one is left out.
  if (profile.bindings) {
    std::size_t count = profile.bindings->size();
    if (count == 0) {
      parts.emplace_back("No mouse shortcuts");
    } else {
      parts.push_back(std::to_string(count) + " mouse shortcut" + (count == 1 ? "" : "s"));
    }
  }
  if (parts.empty()) return "Your defaults";
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += " \u00b7 ";
    joined += parts[i];
  }
  return joined;
}

}  // namespace InputProfileStore

// ---- Place workspaces -------------------------------------------------------------------------

void PlaceWorkspaces::noteApplied(const std::string& workspace, const std::string& place) {
  // Indexing creates a missing place or workspace with a count of zero, so the first use makes it
  // 1.
  std::int64_t& count = counts[place][workspace];
  count = addSaturating<std::int64_t>(count, 1);
}

void PlaceWorkspaces::forget(const std::string& workspace) {
  for (auto place = counts.begin(); place != counts.end();) {
    place->second.erase(workspace);
    // Erasing returns the next position, so the loop must not advance as well. Places left without
    // workspaces are removed along with their last entry.
    place = place->second.empty() ? counts.erase(place) : std::next(place);
  }
}

// Picks the workspace used most at the place, with its share of all uses there. Counts of 3 and 1
// give the first workspace with 3 uses and a share of 0.75.
std::optional<PlaceWorkspaces::Choice> PlaceWorkspaces::choice(const std::string& place) const {
  auto found = counts.find(place);
  if (found == counts.end() || found->second.empty()) return std::nullopt;
  const std::pair<const std::string, std::int64_t>* best = nullptr;
  std::int64_t sum = 0;
  for (const auto& entry : found->second) {
    // The map runs in code point order, so the first of equal counts is the smaller key.
    if (!best || entry.second > best->second) best = &entry;
    sum = addSaturating<std::int64_t>(sum, entry.second);
  }
  // Keeps the divisor at 1 or more, so a place whose counts are all zero gets a share of 0 rather
  // than a division by zero.
  double total = sum < 2 ? 1.0 : static_cast<double>(sum);
  return Choice{best->first, best->second, static_cast<double>(best->second) / total};
}

// Multiplies how sure the place is, how dominant the workspace is there, and a factor that holds
// back thin evidence. A place confidence of 0.8 with 3 of 4 uses gives 0.8 × 0.75 × 1.0 = 0.6.
// With 2 of 2 uses it gives 0.8 × 1.0 × 0.92 = 0.736.
double PlaceWorkspaces::confidence(const std::string& place, double placeConfidence) const {
  std::optional<Choice> chosen = choice(place);
  if (!chosen) return 0;
  double base = placeConfidence > 0 ? placeConfidence : 0;  // NaN counts as 0 too
  double useFactor = chosen->uses >= 3 ? 1.0 : chosen->uses == 2 ? 0.92 : 0.7;
  double value = base * chosen->share * useFactor;
  // Written as a negation so that NaN ends up at 0 as well. Negative counts read from a record
  // could also bring the product below zero.
  if (!(value > 0)) return 0;
  return std::min(value, 1.0);
}

// Writes the nesting readWorkspaces expects: "counts" holds places, and each place holds its
// workspaces with their counts.
std::string toJSON(const PlaceWorkspaces& workspaces) {
  Out places = Out::object();
  for (const auto& [place, perPlace] : workspaces.counts) {
    Out counts = Out::object();
    for (const auto& [workspace, count] : perPlace) counts[workspace] = count;
    places[place] = std::move(counts);
  }
  Out out = Out::object();
  out["counts"] = std::move(places);
  return recordjson::encode(out);
}

ContextDecoded<PlaceWorkspaces> placeWorkspacesFromJSON(std::string_view json) {
  return contextrecords::decode<PlaceWorkspaces>(json, readWorkspaces);
}

// ---- Mode volume and call ducking -------------------------------------------------------------

const std::set<std::string, std::less<>>& ModeVolume::modes() {
  // The transparent comparator lets callers look up a string_view without building a string.
  // summary has a phrase of its own for each of these tags, so a new tag needs one there too.
  static const std::set<std::string, std::less<>> tags = {"call", "presenting", "deep"};
  return tags;
}

std::string ModeVolume::profileKey(std::string_view mode) {
  return "audio.volume." + std::string(mode);
}

// Counts how often about the same level was chosen in a row. A level within 0.05 of the stored one
// adds to the count; anything else starts again at 1.
ModeVolume ModeVolume::update(const std::optional<ModeVolume>& stored, float level) {
  if (!stored) return ModeVolume{level, 1};
  float difference = std::fabs(stored->level - level);
  // A NaN on either side is no match.
  if (!(difference <= 0.05f)) return ModeVolume{level, 1};
  // The new level replaces the stored one, so a slow drift keeps counting: 0.50, 0.54 and 0.58
  // make three times, though the first and last differ by 0.08.
  return ModeVolume{level, addSaturating<std::int64_t>(stored->times, 1)};
}

std::string ModeVolume::summary(float level, std::string_view mode) {
  std::string phrase;
  if (mode == "call") {
    phrase = "during calls";
  } else if (mode == "presenting") {
    phrase = "while presenting";
  } else if (mode == "deep") {
    phrase = "in deep work";
  } else {
    phrase = "in " + std::string(mode);
  }
  // Rounding comes before the conversion because a float such as 0.35 times 100 can land just
  // under 35, and cutting it off would show 34%.
  const std::int64_t whole =
      numeric::saturating<std::int64_t>(std::round(static_cast<double>(level) * 100.0));
  return std::to_string(whole) + "% " + phrase;
}

std::string toJSON(const ModeVolume& volume) {
  Out out = Out::object();
  out["level"] = recordjson::writeFloat(volume.level);
  out["times"] = volume.times;
  return recordjson::encode(out);
}

ContextDecoded<ModeVolume> modeVolumeFromJSON(std::string_view json) {
  return contextrecords::decode<ModeVolume>(json, readVolume);
}

namespace CallDucking {

const std::set<std::string, std::less<>>& musicApps() {
  static const std::set<std::string, std::less<>> apps = {
      "com.spotify.client", "com.apple.Music",     "com.apple.podcasts",
      "com.tidal.desktop",  "com.amazon.music",    "com.deezer.deezer-desktop",
      "com.coppertino.Vox", "com.plexamp.plexamp", "com.apple.iTunes",
  };
  return apps;
}

// Decides which playing apps to turn down during a call. Only known music apps are touched, and
// never the app that carries the call. With one at 0.8 and another at 0.2, only the first gets
// duckLevel.
std::map<std::string, float> targets(const std::vector<std::string>& playing,
                                     const std::optional<std::string>& callApp,
                                     const std::map<std::string, float>& levels) {
  std::map<std::string, float> result;
  for (const std::string& app : playing) {
    if (!musicApps().contains(app)) continue;
    if (callApp && app == *callApp) continue;
    auto level = levels.find(app);
    // An app without a known level is still turned down; only a known low level exempts it.
    if (level != levels.end() && level->second <= 0.26f) continue;  // already quiet
    result[app] = duckLevel;
  }
  return result;
}

}  // namespace CallDucking

// ---- Keep-awake, agent ranking and urgency ----------------------------------------------------

namespace ContextAwake {

std::string_view toString(Reason reason) {
  switch (reason) {
    case Reason::presenting:
      return "presenting";
    case Reason::call:
      return "call";
    case Reason::build:
      return "build";
  }
  // Reached only by a value that is none of the enumerators. The switch has no default, so a
  // compiler that checks enum switches can point out a new reason.
  return "";
}

std::optional<Reason> reasonFromString(std::string_view text) {
  // Searches through toString, so the names are spelled in one place and both directions agree.
  // Unknown text gives no reason.
  for (Reason reason : allReasons) {
    if (toString(reason) == text) return reason;
  }
  return std::nullopt;
}

std::string_view title(Reason reason) {
  switch (reason) {
    case Reason::presenting:
      return "Keeping your Mac awake while you present";
    case Reason::call:
      return "Keeping your Mac awake during the call";
    case Reason::build:
      // A question, unlike the other two, since a build is only inferred from the app and project;
      // confidence() rates it lower to match.
      return "Keep your Mac awake while you build?";
  }
  return "";
}

std::string_view holdReason(Reason reason) {
  switch (reason) {
    case Reason::presenting:
      return "you're presenting";
    case Reason::call:
      return "you're in a call";
    case Reason::build:
      return "a build is running";
  }
  return "";
}

double confidence(Reason reason) {
  return reason == Reason::build ? 0.7 : 0.9;
}

const std::set<std::string, std::less<>>& buildApps() {
  // The identifiers that come as string_view need an explicit conversion, because std::string does
  // not convert from one implicitly.
  static const std::set<std::string, std::less<>> apps = {
      "com.apple.dt.Xcode",    "com.apple.Terminal",
      "com.googlecode.iterm2", std::string(ProjectResolver::ghosttyBundleID),
      "dev.warp.Warp-Stable",  std::string(ProjectResolver::kittyBundleID),
      "com.microsoft.VSCode",  "com.todesktop.230313mzl4w4u92",
      "dev.zed.Zed",
  };
  return apps;
}

// Finds the strongest reason to keep the Mac awake, trying presenting, then a call, then a build.
// For the first two, either the live flag or the mode is enough, so a call during a presentation
// still reports presenting.
std::optional<Reason> reason(bool inCall, bool presenting, const ContextMode& mode,
                             const std::optional<std::string>& frontApp, bool hasProject) {
  if (presenting || isMode(mode, ContextMode::Presenting{})) return Reason::presenting;
  if (inCall || isMode(mode, ContextMode::Call{})) return Reason::call;
  if (const auto* deep = std::get_if<ContextMode::DeepWork>(&mode.value)) {
    // A build is assumed only in deep work with a known project, and when either the app that deep
    // work names or the front app is a build app.
    if (hasProject &&
        (buildApps().contains(deep->app) || (frontApp && buildApps().contains(*frontApp)))) {
      return Reason::build;
    }
  }
  return std::nullopt;
}

}  // namespace ContextAwake

std::vector<RankedAgent> ContextAgentRanker::rank(const std::vector<AgentSignal>& signals,
                                                  const AgentRankingContext& context) const {
  AgentRankingContext filled = context;
  // The ranker's own focus project only fills a gap; one given by the caller stands.
  if (!filled.focusProject) filled.focusProject = focusProject;
  std::vector<RankedAgent> ranked = DefaultAgentRanker().rank(signals, filled);
  bool inCall = isMode(mode, ContextMode::Call{});
  // Outside calls and presentations the default ranking is returned as it is.
  if (!inCall && !isMode(mode, ContextMode::Presenting{})) return ranked;

  const char* note = inCall ? "held during your call" : "held while you present";
  for (RankedAgent& agent : ranked) {
    AgentState state = agent.signal.state;
    // Agents that need approval keep their score and so rise past the others. If one has 100 and a
    // waiting agent 350, the waiting one drops to 50 and comes second.
    if (state == AgentState::needsApproval) continue;
    agent.score -= 300;
    // Only agents that would otherwise want attention get the note; the rest are lowered without a
    // word.
    if (state == AgentState::waiting || state == AgentState::done) {
      agent.reason += " \u00b7 ";
      agent.reason += note;
    }
  }
  // The changed scores call for a new sort. Equal scores put the latest activity first, and full
  // ties keep the default ranker's order.
  std::stable_sort(ranked.begin(), ranked.end(), [](const RankedAgent& a, const RankedAgent& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.signal.lastActivity > b.signal.lastActivity;
  });
  return ranked;
}

namespace AgentUrgency {

// Decides from the mode whether an agent may flash. In normal and winding-down modes every agent
// may, and a needed approval may in every mode. Calls and presentations hold back the rest. Deep
// work lets through the focus project's agents, or all agents if no focus project is set.
bool shouldFlash(AgentState state, const std::optional<std::string>& project,
                 const ContextMode& mode, const std::optional<std::string>& focusProject) {
  if (isMode(mode, ContextMode::Normal{}) || isMode(mode, ContextMode::WindingDown{})) return true;
  if (state == AgentState::needsApproval) return true;
  if (!isMode(mode, ContextMode::DeepWork{})) return false;  // a call or a presentation
  if (!focusProject) return true;
  // An agent without a project cannot match the focus project and stays quiet.
  return project && text::lowercased(*project) == text::lowercased(*focusProject);
}

}  // namespace AgentUrgency

// ---- Project ranking and activity -------------------------------------------------------------

namespace ProjectRanking {

// Adds up independent signs that a window belongs to the project: the part of the app boost above
// 1, then 2 for a document under the root, then 1 for the name in the title. A boost of 1.5 with
// both matches scores 3.5.
double windowScore(const std::optional<std::string>&, const std::string& title,
                   const std::optional<std::string>& document,
                   const std::optional<std::string>& projectName,
                   const std::optional<std::string>& projectRoot, double appBoost) {
  double score = appBoost - 1 > 0 ? appBoost - 1 : 0;  // NaN gives 0
  if (projectRoot && !projectRoot->empty() && document) {
    std::string path = *document;
    if (path.starts_with("file://")) {
      // The root is a plain path, so a file address is reduced to its decoded path first. An
      // address that does not parse is compared as written.
      if (auto address = url::parse(path)) path = url::percentDecode(address->path);
    }
    // The closing slash keeps "/a/app2/x" from matching the root "/a/app".
    std::string folder = projectRoot->ends_with('/') ? *projectRoot : *projectRoot + "/";
    if (path == *projectRoot || path.starts_with(folder)) score += 2;
  }
  if (projectName) {
    std::string name = text::lowercased(*projectName);
    // Very short names would turn up inside unrelated words, because the search accepts a match
    // anywhere in the title. Counting graphemes rather than bytes treats all scripts alike.
    if (text::graphemeCount(name) >= 3 && text::lowercased(title).find(name) != std::string::npos) {
      score += 1;
    }
  }
  return score;
}

}  // namespace ProjectRanking

ContextProjectActivity::ContextProjectActivity(
    std::map<std::string, Date> roots, std::shared_ptr<const ProjectActivitySource> fallback)
    : roots_(std::move(roots)), fallback_(orUnknown(std::move(fallback))) {}

ContextProjectActivity::ContextProjectActivity(
    const std::vector<LearnedFact>& facts, std::shared_ptr<const ProjectActivitySource> fallback)
    : fallback_(orUnknown(std::move(fallback))) {
  for (const LearnedFact& fact : facts) {
    // Forgotten facts must not influence the answer, and a fact without a root has no folder to
    // match.
    if (fact.kind != FactKind::project || fact.forgotten) continue;
    auto root = fact.attributes.find("root");
    if (root == fact.attributes.end() || root->second.empty()) continue;
    auto [known, added] = roots_.try_emplace(root->second, fact.lastSeen);
    // Several facts can share a root; the latest sighting wins, whatever order they come in.
    if (!added && fact.lastSeen > known->second) known->second = fact.lastSeen;
  }
}

// Answers from the most specific learned folder that covers the project, and asks the fallback
// when none does or the address is not a local file.
std::optional<Date> ContextProjectActivity::lastActive(const std::string& projectAddress) const {
  if (auto local = url::localFilePath(projectAddress)) {
    std::string path = text::repairUTF8(*local);
    auto exact = roots_.find(path);
    if (exact != roots_.end()) return exact->second;
    // Nested project folders: the innermost one that holds the folder answers.
    std::optional<Date> found;
    std::size_t longest = 0;
    for (const auto& [root, when] : roots_) {
      std::string folder = withoutTrailingSlashes(root);
      // Catches roots stored with a trailing slash, which the exact lookup above misses.
      if (folder == path) return when;
      bool inside =
          path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
      // With roots "/w" and "/w/app", the path "/w/app/src" takes the time of "/w/app". The test
      // on found is needed for the root "/", whose stripped length of 0 would never exceed the
      // initial longest.
      if (inside && (!found || folder.size() > longest)) {
        found = when;
        longest = folder.size();
      }
    }
    if (found) return found;
  }
  return fallback_->lastActive(projectAddress);
}

}  // namespace kelvo
