// The rules of the grammar for questions, apps and sites: calculator questions, questions
// about the front window, parts of the assistant, quitting and opening apps, site searches,
// directions, searches, websites, the catalogue's action titles and bare app names.
#include <algorithm>
#include <string>
#include <utility>

#include "Launcher/LauncherCalculator.h"
#include "Platform/Text.h"
#include "Voice/VoiceGrammarTables.h"
#include "Voice/VoiceMatcher.h"
#include "Voice/VoiceText.h"
#include "Voice/VoiceWeb.h"

namespace kelvo {
using namespace VoiceCommandCase;

namespace {

using text::contains;

// The result is a view into the argument, so the caller's string has to outlive it; text made only
// of blanks comes back empty.
std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// This and kThing are spliced into larger patterns. Their non-capturing groups keep each
// alternation closed in on itself and leave the numbering of capture groups alone.
constexpr std::string_view kOpener = "(?:whats|what is)";
// The translate pattern in screen() spells out this same list, so a phrase added here has to be
// added there too.
constexpr std::string_view kThing =
    "(?:this|that|it|here|this window|this page|my screen|the screen|this thread|this email|"
    "this message|this doc|this document)";

// These rows build the pattern in section() and also resolve what it captured, so a new spoken
// name needs only a row. The settings and home sections have no row, because section() matches
// them by patterns of their own.
const std::vector<std::pair<std::string_view, VoiceSection>>& sectionRows() {
  using enum VoiceSection;
  static const std::vector<std::pair<std::string_view, VoiceSection>> rows = {
      {"screenshots", screenshots},
      {"screenshot library", screenshots},
      {"screenshot gallery", screenshots},
      {"gallery", screenshots},
      {"clipboard", clipboard},
      {"clipboard history", clipboard},
      {"copies", clipboard},
      {"clips", clipboard},
      {"recents", recents},
      {"recent screenshots", recents},
      {"recent stuff", recents},
      {"recent items", recents},
      {"command bar", commandBar},
      {"launcher", commandBar},
      {"app grid", appGrid},
      {"mac page", mac},
      {"controls", controls},
      {"control center", controls},
  };
  return rows;
}

std::optional<VoiceCommand> openSection(std::string_view name) {
  for (const auto& [spoken, section] : sectionRows()) {
    if (spoken == name) return VoiceCommand{Open{section}};
  }
  return std::nullopt;
}

// Several spoken names may lead to one site. Both the site alternation in siteSearch() and the
// lookup in searchSite() read these rows, which keeps them in step.
const std::vector<std::pair<std::string_view, VoiceSite>>& siteRows() {
  using enum VoiceSite;
  static const std::vector<std::pair<std::string_view, VoiceSite>> rows = {
      {"youtube", youtube}, {"amazon", amazon}, {"wikipedia", wikipedia},
      {"reddit", reddit},   {"github", github}, {"maps", maps},
      {"apple maps", maps}, {"the map", maps},  {"the maps", maps},
  };
  return rows;
}

// Only the spoken half of each row is used. The result has no parentheses around it, so a caller
// must put it inside a group or its "|" would split the whole pattern.
template <class Rows>
std::string alternationOf(const Rows& rows) {
  std::vector<std::string_view> names;
  for (const auto& row : rows) names.push_back(row.first);
  return grammar::longestFirstAlternation(std::move(names));
}

std::optional<VoiceCommand> searchSite(std::string_view name, std::string query) {
  for (const auto& [spoken, site] : siteRows()) {
    if (spoken == name) return VoiceCommand{SiteSearch{site, std::move(query)}};
  }
  return std::nullopt;
}

bool isKnownSite(std::string_view name) {
  const auto& sites = VoiceWeb::knownSites();
  return sites.find(std::string(name)) != sites.end();
}

}  // namespace

// Rule 13.
std::optional<VoiceCommand> VoiceMatcher::quick(std::string_view transcript) const {
  const std::string q = VoiceMath::query(transcript);
  // The calculator is consulted only on a hint: VoiceMath::query changed the text, the text begins
  // with a character that has a numeric value, or it begins with one of the phrases below.
  bool consult = q != transcript;
  if (!consult && !transcript.empty()) {
    consult = text::hasNumericValue(text::firstCodePoint(text::graphemePrefix(transcript, 1)));
  }
  for (std::string_view prefix : {"time in", "days ", "weeks ", "what day", "how many"}) {
    consult = consult || transcript.starts_with(prefix);
  }
  if (!consult) return std::nullopt;
  // The clock is read only once the hints above have let the transcript through, which is what
  // lets warmUp() pass a dummy clock.
  const std::vector<CalcAnswer> answers =
      LauncherCalculator::answers(q, now_(), zone_, zone_, std::nullopt);
  if (answers.empty()) return std::nullopt;
  // A unit answer counts only when the query also contains " to " or " in "; without either, the
  // transcript is left to the later rules.
  if (answers.front().kind == CalcAnswer::Kind::unit && !contains(q, " to ") &&
      !contains(q, " in ")) {
    return std::nullopt;
  }
  // The command carries the query, not the computed answer; the answers above only decide whether
  // the rule applies.
  return VoiceCommand{QuickAnswer{q}};
}

// Rule 14.
std::optional<VoiceCommand> VoiceMatcher::screen(std::string_view transcript) {
  const std::string opener(kOpener);
  const std::string thing(kThing);
  // The assembled patterns are static, so they are put together on the first call only.
  static const std::string diagnosePattern =
      "^(?:" + opener +
      " (?:this|that) error|what does (?:this|that) error mean|why is "
      "(?:this|that|it) (?:broken|failing|not working)|diagnose (?:this|that)(?: error)?|"
      "(?:help me )?fix (?:this|that) error|" +
      opener + " wrong(?: here| with (?:this|that))?|what went wrong(?: here)?)$";
  static const std::string explainPattern =
      "^(?:" + opener + " (?:this|that)|explain (?:" + thing + "|" + opener +
      " on (?:my|the) screen)|what am i looking at|" + opener +
      " on (?:my|the) screen|what does (?:this|that) (?:mean|say))$";
  static const std::string summarizePattern =
      "^(?:summarize|summarise|sum up|tldr|tl dr|give me the gist(?: of)?|recap)(?: " + thing +
      ")?$";
  static const std::string replyPattern =
      "^(?:(?:draft|write|suggest)(?: me)? (?:a )?(?:reply|response)(?: to " + thing +
      ")?|(?:reply|respond) to (?:this|that)|help me (?:reply|respond)(?: to (?:this|that))?)$";
  using enum VoiceScreenTask;
  if (re(diagnosePattern, transcript)) return VoiceCommand{AskScreen{diagnose, std::nullopt}};
  if (re(explainPattern, transcript)) return VoiceCommand{AskScreen{explain, std::nullopt}};
  if (re(summarizePattern, transcript)) return VoiceCommand{AskScreen{summarize, std::nullopt}};
  // The language is optional, and a group that took no part is "", so "translate this" falls to
  // English while "translate this into spanish" gives Spanish.
  if (auto g = re("^translate (?:this|that|it|here|this window|this page|my screen|the screen|"
                  "this thread|this email|this message|this doc|this document)"
                  "(?: (?:to|into) (english|spanish))?$",
                  transcript)) {
    return VoiceCommand{
        AskScreen{(*g)[0] == "spanish" ? translateSpanish : translateEnglish, std::nullopt}};
  }
  if (re(replyPattern, transcript))
    return VoiceCommand{AskScreen{VoiceScreenTask::reply, std::nullopt}};
  if (re("^(?:(?:what are|pull out|list|get|find) (?:the |my )?)?(?:action items|todos|to dos|"
         "next steps)(?: (?:here|in this|from this|on (?:my|the) screen))?$",
         transcript)) {
    return VoiceCommand{AskScreen{actionItems, std::nullopt}};
  }
  if (auto g = re("^(?:ask about (?:my|the) screen|look at (?:my|the) screen and tell me) (.+)$",
                  transcript)) {
    return VoiceCommand{AskScreen{question, (*g)[0]}};
  }
  // This broad form has to stay behind the narrower ones: "what are the action items on my screen"
  // fits it too, and would become a plain question instead of actionItems. The whole transcript is
  // passed on, since every word belongs to the question.
  if (re("^(?:who|what|whats|which|where|when|why|how|is|are|does|do|can|should) .+ "
         "(?:on (?:my|the) screen|in this window|on this page|"
         "in this (?:email|message|thread|chart|table|doc|document))$",
         transcript)) {
    return VoiceCommand{AskScreen{question, std::string(transcript)}};
  }
  return std::nullopt;
}

// Rule 15.
std::optional<VoiceCommand> VoiceMatcher::section(std::string_view transcript) {
  // match() tries this rule before openApp(), so "open launcher" leads to the command bar even if
  // an app has that name.
  static const std::string named =
      "^(?:open|show|launch|go to|bring up|pull up|switch to|display)(?: me)?(?: the| my)? "
      "(?:kelvo )?(?:the )?(" +
      alternationOf(sectionRows()) + ")$";
  if (auto g = re(named, transcript)) return openSection((*g)[0]);
  // Without a verb only these four names are accepted. Each must also be a key in sectionRows(),
  // or openSection() would find nothing.
  if (auto g = re("^(?:kelvo )?(clipboard history|command bar|app grid|screenshot library)$",
                  transcript)) {
    return openSection((*g)[0]);
  }
  // The word "kelvo" is required here. Plain "open settings" goes on to openApp(), where
  // "settings" is a built-in alias of System Settings.
  if (re("^(?:(?:open|show|launch|go to|bring up|pull up|switch to|display)(?: me)?(?: the| my)? )?"
         "kelvo (?:settings|preferences)$",
         transcript)) {
    return VoiceCommand{Open{VoiceSection::settings}};
  }
  if (re("^(?:open|show|launch|go to|bring up|pull up|switch to|display)(?: me)?(?: the| my)? "
         "kelvo$",
         transcript)) {
    return VoiceCommand{Open{VoiceSection::home}};
  }
  return std::nullopt;
}

// Rule 16.
std::optional<VoiceCommand> VoiceMatcher::quitApp(std::string_view transcript) const {
  // The name is captured lazily so that a trailing "app" goes to the optional suffix: "quit the
  // mail app" yields "mail".
  auto g =
      re("^(?:quit|close|exit|kill|shut down|shutdown)(?: the)?(?: app| application)? (.+?)"
         "(?: app| application)?$",
         transcript);
  if (!g) return std::nullopt;
  const std::string& name = (*g)[0];
  // Requests about windows and tabs are not about quitting an app. The test is on substrings, so
  // "windows" and "tabs" are covered as well.
  if (contains(name, "window") || contains(name, "tab")) return std::nullopt;
  // These words single out no app, yet resolveApp() would score them like any name and could pick
  // an app that begins with them.
  for (std::string_view everything : {"everything", "all", "all apps", "it", "this", "that"}) {
    if (name == everything) return std::nullopt;
  }
  if (auto app = resolveApp(name, fastAppScore)) return VoiceCommand{QuitApp{app->name}};
  return std::nullopt;
}

// Rule 17.
std::optional<VoiceCommand> VoiceMatcher::openApp(std::string_view transcript) const {
  auto g =
      re("^(?:open|launch|start|run|switch to|go to|bring up|pull up|show|focus|activate|"
         "fire up|load)(?: up)?(?: the)?(?: app| application)? (.+?)(?: app| application)?$",
         transcript);
  if (!g) return std::nullopt;
  const std::string& name = (*g)[0];
  // A known site wins unless an app fits the name almost exactly. In resolveApp() an exact name
  // scores 1.0, its blank-free form 0.98 and an exact alias 1.0 × 0.97 = 0.97, so each of these
  // can still beat the site.
  if (isKnownSite(name) && !resolveApp(name, 0.97)) return VoiceCommand{OpenSite{name}};
  if (auto app = resolveApp(name, fastAppScore)) return VoiceCommand{OpenApp{app->name}};
  return std::nullopt;
}

// Rule 18.
std::optional<VoiceCommand> VoiceMatcher::siteSearch(std::string_view transcript) {
  static const std::string sites = alternationOf(siteRows());
  static const std::string siteFirst = "^(?:search|look on|look up on) (" + sites + ") for (.+)$";
  // "show me" stands before "show" so that "me" stays out of the query. The end anchor makes the
  // last " on " decide: "show me videos on maps on youtube" searches youtube for "videos on maps".
  static const std::string queryFirst =
      "^(?:search(?: for)?|find|look up|look for|show me|show) (.+?) on (" + sites + ")$";
  if (auto g = re(siteFirst, transcript)) return searchSite((*g)[0], (*g)[1]);
  // The groups come in the opposite order here, query first and site second. This rule has to run
  // before search(), which would take "look up cats on youtube" as a web search for the whole
  // phrase.
  if (auto g = re(queryFirst, transcript)) return searchSite((*g)[1], (*g)[0]);
  if (auto g = re("^(youtube|wikipedia|amazon) (.+)$", transcript)) {
    return searchSite((*g)[0], (*g)[1]);
  }
  return std::nullopt;
}

// Rule 19.
std::optional<VoiceCommand> VoiceMatcher::directions(std::string_view transcript) {
  // Each alternative has its own capture group and only one takes part, so "take me to central
  // station" gives "", "central station", "". The loop below picks the one that is filled.
  auto g =
      re("^(?:get |give me |show me )?(?:directions|driving directions|walking directions|"
         "a route) to (.+)$|^(?:navigate|take me|drive me) to (.+)$|^how do i get to (.+)$",
         transcript);
  if (!g) return std::nullopt;
  for (const std::string& destination : *g) {
    if (destination.empty()) continue;
    if (text::graphemeCount(destination) < 2) return std::nullopt;
    return VoiceCommand{Directions{destination}};
  }
  return std::nullopt;
}

// Rule 20.
std::optional<VoiceCommand> VoiceMatcher::search(std::string_view transcript) {
  // This block must come before the web search: there, "search kelvo for invoices" would match the
  // bare "search" and look for "kelvo for invoices".
  if (auto g = re("^(?:find|look for|search kelvo for|search in kelvo for|"
                  "search my (?:screenshots|clips|copies|files) for)(?: me)? (.+?)(?: in kelvo)?$",
                  transcript)) {
    const std::string_view query = trimBlanks((*g)[0]);
    // A query of fewer than two characters ends the rule here, without trying the web pattern.
    if (text::graphemeCount(query) < 2) return std::nullopt;
    return VoiceCommand{Search{std::string(query)}};
  }
  // The longer openings precede the bare "search", so "search google for cats" yields "cats" and
  // not "google for cats". The lazy capture leaves a closing "on the web" to the suffix.
  if (auto g = re("^(?:google|search google for|search on google for|search the web for|"
                  "search the internet for|search online for|web search(?: for)?|look up|"
                  "search(?: for)?)(?: me)? (.+?)(?: on google| online| on the web)?$",
                  transcript)) {
    const std::string_view query = trimBlanks((*g)[0]);
    if (text::graphemeCount(query) < 2) return std::nullopt;
    return VoiceCommand{WebSearch{std::string(query)}};
  }
  return std::nullopt;
}

// Rule 21.
std::optional<VoiceCommand> VoiceMatcher::site(std::string_view transcript) {
  if (auto g = re("^(?:open|go to|visit|load|pull up|bring up|show me|launch) (?:the )?"
                  "(?:website |site )?(.+?)(?: website| site)?$",
                  transcript)) {
    // The pattern accepts nearly any name after the verb, so siteURL decides whether it is a site
    // at all.
    if (VoiceWeb::siteURL((*g)[0])) return VoiceCommand{OpenSite{siteName((*g)[0])}};
  }
  // A bare site name is taken here, ahead of bareApp(), so the site wins over an app of the same
  // name.
  if (isKnownSite(transcript)) return VoiceCommand{OpenSite{siteName(transcript)}};
  return std::nullopt;
}

std::string VoiceMatcher::siteName(std::string_view spoken) {
  std::string spaced;
  for (std::size_t at = 0; at < spoken.size();) {
    // The blanks on both sides are part of the comparison, so "dot" inside a longer word stays.
    // For "alpha beta dot com" the result is "alpha beta com".
    if (spoken.substr(at, 5) == " dot ") {
      spaced += ' ';
      at += 5;
    } else {
      spaced += spoken[at++];
    }
  }
  // The pieces are views into `spaced`, which must not change while they are in use.
  std::vector<std::string_view> pieces;
  std::string_view rest = spaced;
  while (!rest.empty()) {
    const std::size_t blank = rest.find(' ');
    const std::string_view piece = rest.substr(0, blank);
    if (!piece.empty()) pieces.push_back(piece);
    // Without this stop, npos + 1 would wrap to 0, nothing would be removed and the loop would
    // never end.
    if (blank == std::string_view::npos) break;
    rest.remove_prefix(blank + 1);
  }
  if (pieces.size() >= 2) {
    const std::string_view tld = pieces.back();
    for (std::string_view known :
         {"com", "org", "net", "io", "ai", "co", "dev", "app", "ca", "uk"}) {
      if (tld != known) continue;
      std::string name;
      // All pieces but the last are joined without blanks: "alpha", "beta", "com" become
      // "alphabeta.com".
      for (std::size_t i = 0; i + 1 < pieces.size(); ++i) name += pieces[i];
      return name + "." + std::string(tld);
    }
  }
  // With a single word or an unlisted ending, the original text is returned, its " dot " included.
  return std::string(spoken);
}

// Rule 22.
std::optional<VoiceCommand> VoiceMatcher::catalogTitle(std::string_view transcript) const {
  // At most one leading verb is removed. The full transcript is compared as well, so a title that
  // itself begins with "open" or "show" is still found.
  std::optional<std::string_view> stripped;
  for (std::string_view prefix : {"open ", "show ", "start ", "run ", "do "}) {
    if (transcript.starts_with(prefix)) {
      stripped = transcript.substr(prefix.size());
      break;
    }
  }
  // The titles are in ascending order of id, so when two match, the lower id wins.
  for (const Title& title : titles_) {
    if (title.normalized == transcript || (stripped && title.normalized == *stripped)) {
      return VoiceCommand{Action{title.id}};
    }
  }
  return std::nullopt;
}

// Rule 23.
std::optional<VoiceCommand> VoiceMatcher::bareApp(std::string_view transcript) const {
  // With no verb to show the intent, the bar is higher than fastAppScore: an alias spoken exactly
  // (0.97) passes, while a near miss by edit distance, capped at 0.78, does not.
  if (auto app = resolveApp(transcript, 0.95)) return VoiceCommand{OpenApp{app->name}};
  return std::nullopt;
}

}  // namespace kelvo
