#include "Voice/VoiceMatcher.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>

#include "Launcher/FuzzyMatch.h"
#include "Platform/Regex.h"
#include "Platform/Text.h"
#include "Voice/VoicePatternCache.h"
#include "Voice/VoiceText.h"

namespace kelvo {
using namespace VoiceCommandCase;

namespace {

// User-perceived characters; plain ASCII without a carriage return (which joins a following
// line feed) has one per byte, which spares a break iterator on nearly every name.
std::size_t characterCount(std::string_view text) {
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80 && c != '\r';
  });
  return plain ? text.size() : text::graphemeCount(text);
}

}  // namespace

VoiceMatcher::VoiceMatcher(std::vector<VoiceApp> apps,
                           std::map<std::string, std::string> actionTitles, Clock now,
                           calendar::TimeZone zone)
    : apps_(std::move(apps)),
      actionTitles_(std::move(actionTitles)),
      now_(std::move(now)),
      zone_(std::move(zone)) {
  std::vector<const VoiceApp*> sorted;
  sorted.reserve(apps_.size());
  for (const VoiceApp& app : apps_) sorted.push_back(&app);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const VoiceApp* a, const VoiceApp* b) { return a->running && !b->running; });
  std::unordered_set<std::string> seen;
  const auto& builtin = builtinAliases();
  for (const VoiceApp* app : sorted) {
    if (!seen.insert(text::lowercased(app->name)).second) continue;
    Entry entry{*app, {}};
    auto add = [&entry](std::string_view spoken) {
      std::string normalized = VoiceText::normalize(spoken);
      std::string joined = VoiceText::joined(normalized);
      const std::size_t joinedLength = characterCount(joined);
      entry.names.push_back({std::move(normalized), std::move(joined), joinedLength});
    };
    add(app->name);
    for (const std::string& alias : app->aliases) add(alias);
    if (auto found = builtin.find(app->name); found != builtin.end()) {
      for (const std::string& alias : found->second) add(alias);
    }
    index_.push_back(std::move(entry));
  }
  // Titles are compared in their spoken form at every match: normalise them once here.
  titles_.reserve(actionTitles_.size());
  for (const auto& [id, title] : actionTitles_) {
    titles_.push_back({id, VoiceText::normalize(title)});
  }
}

void VoiceMatcher::warmUp() {
  // No rule recognises this transcript, so every rule runs to its end and compiles all of its
  // patterns; the clock is never read for it.
  const VoiceMatcher matcher(
      {}, {}, [] { return Date{0}; }, calendar::TimeZone::utc());
  (void)matcher.match("warm up every voice rule please");
}

std::optional<VoiceCommand> VoiceMatcher::match(std::string_view transcript) const {
  std::string repaired;
  if (!text::isValidUTF8(transcript)) {
    repaired = text::repairUTF8(transcript);
    transcript = repaired;
  }
  const std::string normalized = VoiceText::normalize(transcript);
  if (normalized.empty()) return std::nullopt;
  if (auto typed = dictation(transcript, normalized)) return VoiceCommand{Dictate{*typed}};

  static const Regex compound("\\b(and|then|also|after that|followed by)\\b");
  const RegexText prepared(normalized);
  const Regex::FindResult chained =
      compound.find(prepared, 0, Regex::timeLimitFor(prepared.utf16().size()));
  // A text too long to read for the joining words in time is declined as well: the grammar
  // acts only on a request it has read whole.
  if (chained.match || chained.timedOut) return std::nullopt;

  using StaticRule = std::optional<VoiceCommand> (*)(std::string_view);
  for (StaticRule rule :
       {&VoiceMatcher::curatedAction, &VoiceMatcher::volume, &VoiceMatcher::brightness,
        &VoiceMatcher::mute, &VoiceMatcher::toggle, &VoiceMatcher::window, &VoiceMatcher::latest,
        &VoiceMatcher::timer, &VoiceMatcher::calendar, &VoiceMatcher::info,
        &VoiceMatcher::readAloud, &VoiceMatcher::shortcut}) {
    if (auto command = rule(normalized)) return command;
  }
  if (auto command = quick(normalized)) return command;
  if (auto command = screen(normalized)) return command;
  if (auto command = section(normalized)) return command;
  if (auto command = quitApp(normalized)) return command;
  if (auto command = openApp(normalized)) return command;
  if (auto command = siteSearch(normalized)) return command;
  if (auto command = directions(normalized)) return command;
  if (auto command = search(normalized)) return command;
  if (auto command = site(normalized)) return command;
  if (auto command = catalogTitle(normalized)) return command;
  return bareApp(normalized);
}

std::optional<VoiceApp> VoiceMatcher::resolveApp(std::string_view name, double minimum) const {
  std::string query = VoiceText::normalize(name);
  if (query.starts_with("the ")) query.erase(0, 4);
  if (characterCount(query) < 2) return std::nullopt;
  const std::string joinedQuery = VoiceText::joined(query);
  const std::size_t joinedQueryLength = characterCount(joinedQuery);
  // A name decides only when it reaches the least accepted score or comes within 0.03 of the
  // best. From 0.8 up that takes more than 0.77: the query itself or its blank-free form, a
  // name or a word of it that the query begins (0.8 and more; 0.776 for an alias), or a near
  // miss by edit distance (0.78, only for blank-free lengths within 3). The fuzzy scorer's
  // lower tiers (initials, scattered words, substrings, subsequences) decide nothing then, so
  // a name that does not hold the query and is no near miss is left unscored. From 0.95 up
  // only more than 0.91 decides: the query itself, its blank-free form, or a name the query
  // begins. This spares the fuzzy scorer on nearly every app, and a long spoken name costs
  // one pass instead of one per app.
  const bool onlyNamesHolding = minimum >= fastAppScore;
  const bool onlyNamesBegun = minimum >= 0.95;

  struct Scored {
    const VoiceApp* app;
    double score;
  };
  std::vector<Scored> scored;
  scored.reserve(index_.size());
  for (const Entry& entry : index_) {
    double best = 0;
    for (std::size_t k = 0; k < entry.names.size(); ++k) {
      const SpokenName& spoken = entry.names[k];
      if (spoken.text.empty()) continue;
      const std::size_t gap = spoken.joinedLength > joinedQueryLength
                                  ? spoken.joinedLength - joinedQueryLength
                                  : joinedQueryLength - spoken.joinedLength;
      const bool nearMiss = joinedQueryLength >= 4 && spoken.joinedLength >= 4 && gap <= 3;
      if (onlyNamesHolding && spoken.joined != joinedQuery &&
          (onlyNamesBegun ? !spoken.text.starts_with(query)
                          : !nearMiss && spoken.text.find(query) == std::string::npos)) {
        continue;
      }
      double score;
      if (spoken.text == query) {
        score = 1.0;
      } else if (spoken.joined == joinedQuery) {
        score = 0.98;
      } else {
        score = FuzzyMatch::score(query, spoken.text).value_or(0.0);
        if (score < 0.78 && nearMiss) {
          score = std::max(score, std::min(0.92 * similarity(joinedQuery, spoken.joined), 0.78));
        }
      }
      if (k > 0) score *= 0.97;
      best = std::max(best, score);
    }
    scored.push_back({&entry.app, best + (entry.app.running ? 0.01 : 0.0)});
  }
  std::stable_sort(scored.begin(), scored.end(),
                   [](const Scored& a, const Scored& b) { return a.score > b.score; });
  if (scored.empty() || scored[0].score < minimum) return std::nullopt;
  if (scored.size() >= 2 && scored[0].score < 0.99 && scored[1].score > scored[0].score - 0.03) {
    return std::nullopt;
  }
  return *scored[0].app;
}

std::optional<std::vector<std::string>> VoiceMatcher::re(std::string_view pattern,
                                                         std::string_view text) {
  return VoicePatternCache::groups(pattern, text);
}

double VoiceMatcher::similarity(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return 0;
  // Characters compare as the user sees them: a decomposed "é" is the composed one.
  auto composed = [](std::string_view text) {
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii ? std::string(text) : text::nfc(text);
  };
  const std::string first = composed(a);
  const std::string second = composed(b);
  const std::size_t longer = std::max(characterCount(first), characterCount(second));
  const std::size_t distance = text::editDistance(first, second);
  return 1.0 - static_cast<double>(distance) / static_cast<double>(longer);
}

std::optional<std::string> VoiceMatcher::dictation(std::string_view transcript,
                                                   std::string_view normalized) {
  if (!normalized.starts_with("type ") && !normalized.starts_with("dictate ") &&
      !normalized.starts_with("type out ")) {
    return std::nullopt;
  }
  // Read from the transcript as spoken, so that the typed text keeps its case and
  // punctuation; this search stays out of the shared cache, being the only case-insensitive
  // one.
  static const Regex opener("\\b(?:type|dictate)\\b(?:\\s+out)?[\\s,:;.\\-\u2013\u2014]+",
                            Regex::Options{.caseInsensitive = true});
  const RegexText prepared(transcript);
  const Regex::FindResult found =
      opener.find(prepared, 0, Regex::timeLimitFor(prepared.utf16().size()));
  if (!found.match || found.timedOut || !found.match->groups[0]) return std::nullopt;
  const std::string_view rest =
      text::trimWhitespaceAndNewlines(transcript.substr(found.match->groups[0]->end));
  if (rest.empty()) return std::nullopt;
  const std::string_view first = text::graphemePrefix(rest, 1);
  return text::uppercased(first) + std::string(rest.substr(first.size()));
}

const std::map<std::string, std::vector<std::string>, std::less<>>& VoiceMatcher::builtinAliases() {
  static const std::map<std::string, std::vector<std::string>, std::less<>> aliases = {
      {"Google Chrome", {"chrome"}},
      {"Visual Studio Code", {"vs code", "vscode", "code"}},
      {"System Settings", {"settings", "system preferences", "preferences"}},
      {"Microsoft Word", {"word"}},
      {"Microsoft Excel", {"excel"}},
      {"Microsoft PowerPoint", {"powerpoint"}},
      {"Microsoft Outlook", {"outlook"}},
      {"Microsoft Teams", {"teams"}},
      {"zoom.us", {"zoom"}},
      {"Activity Monitor", {"task manager"}},
      {"1Password", {"one password"}},
  };
  return aliases;
}

}  // namespace kelvo
