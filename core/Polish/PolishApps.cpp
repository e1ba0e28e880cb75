/*
 * Maps an app or web page to a name and a tone, and holds the fixed choices and texts around
 * polishing: tones, models, variants and style rules. resolve() is the main path: it tries the
 * desktop table, then for a browser the address and after that the window title, and ends in a
 * neutral default. Address hosts and title texts both lead to a site key, whose row in sites()
 * supplies name and tone. The tables are function-local statics, built on first use and constant
 * afterwards. removeDashes() stands apart and edits text in passes whose order matters.
 */
#include "Polish/PolishApps.h"

#include <algorithm>
#include <array>
#include <utility>

#include "Platform/Regex.h"
#include "Platform/Text.h"
#include "Platform/Url.h"

namespace kelvo {

namespace {

// A name's position is the numeric value of its enumerator: toString indexes with the value and
// caseNamed casts the position back. Reordering only this list or only the enum would swap the
// names of tones.
constexpr std::array<std::string_view, 5> kToneNames = {"casual", "polished", "technical",
                                                        "literal", "neutral"};
constexpr std::array<std::string_view, 3> kModelNames = {"haiku", "sonnet", "onDevice"};
constexpr std::array<std::string_view, 2> kVariantNames = {"polish", "rewrite"};

// Names are compared exactly, letter case included: "casual" gives the tone with value 0, "Casual"
// gives nothing.
template <class Enum, std::size_t N>
std::optional<Enum> caseNamed(const std::array<std::string_view, N>& names, std::string_view raw) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == raw) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

// Relies on enumerators that run from 0 to N - 1 without gaps. N is the size of the name table, so
// a case without a name there would be left out.
template <class Enum, std::size_t N>
std::vector<Enum> allOf() {
  std::vector<Enum> all;
  for (std::size_t i = 0; i < N; ++i) all.push_back(static_cast<Enum>(i));
  return all;
}

}  // namespace

std::string_view toString(PolishTone tone) {
  return kToneNames[static_cast<std::size_t>(tone)];
}

std::optional<PolishTone> polishToneFromString(std::string_view raw) {
  return caseNamed<PolishTone>(kToneNames, raw);
}

namespace PolishToneInfo {

const std::vector<PolishTone>& allCases() {
  static const std::vector<PolishTone> all = allOf<PolishTone, kToneNames.size()>();
  return all;
}

std::string_view title(PolishTone tone) {
  switch (tone) {
    case PolishTone::casual:
      return "Casual";
    case PolishTone::polished:
      return "Polished";
    case PolishTone::technical:
      return "Terse and technical";
    case PolishTone::literal:
      return "Literal (AI prompts)";
    case PolishTone::neutral:
      return "Neutral";
  }
  return "Neutral";
}

std::string_view instruction(PolishTone tone) {
  switch (tone) {
    case PolishTone::casual:
      return "Casual chat. Keep it relaxed and short. Contractions are fine; keep lowercase if "
             "the writer writes that way.";
    case PolishTone::polished:
      return "Email. Complete sentences and tidy paragraphs, friendly and professional, never "
             "stiff.";
    case PolishTone::technical:
      return "Issue tracker or code review. Terse and precise. Keep code, identifiers, paths, "
             "commands and error text exactly.";
    case PolishTone::literal:
      return "A prompt for an AI assistant. Only fix typos, dictation artefacts and "
             "punctuation. Keep the wording and order. Never restructure it into sections, "
             "headings or a template.";
    case PolishTone::neutral:
      return "General writing. Natural and clear.";
  }
  return "General writing. Natural and clear.";
}

}  // namespace PolishToneInfo

namespace PolishApps {

namespace {

const Entry* siteEntry(std::string_view key) {
  for (const Site& site : sites()) {
    if (site.key == key) return &site.entry;
  }
  return nullptr;
}

// The result carries the site key, not the browser's bundle identifier, so a site is the same
// target whichever browser shows it.
PolishAppInfo webApp(const std::string& key) {
  const Entry* entry = siteEntry(key);
  // Every value of the host table is a site key; a miss would be a table fault.
  if (!entry) return PolishAppInfo{key, key, PolishTone::neutral, true};
  return PolishAppInfo{key, entry->name, entry->tone, entry->lists};
}

// Splits a lower-cased window title at "-", en dash, em dash, "|" and middle dot.
std::vector<std::string_view> titleParts(std::string_view title) {
  static constexpr std::array<std::string_view, 5> separators = {"-", "\u2013", "\u2014", "|",
                                                                 "\u00B7"};
  // The parts are views into the caller's string, which must outlive them. There is at least one,
  // and neighbouring separators leave an empty one between them: "a||b" gives "a", "" and "b".
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < title.size()) {
    std::size_t width = 0;
    // Widths differ, one byte for "-" and three for an en dash in UTF-8, so the scan steps by the
    // separator that matched. In UTF-8 one character cannot match inside another, which makes a
    // byte-by-byte search enough.
    for (std::string_view separator : separators) {
      if (title.substr(i, separator.size()) == separator) {
        width = separator.size();
        break;
      }
    }
    if (width == 0) {
      ++i;
      continue;
    }
    parts.push_back(title.substr(start, i - start));
    i += width;
    start = i;
  }
  parts.push_back(title.substr(start));
  for (std::string_view& part : parts) {
    std::size_t first = part.find_first_not_of(" \t");
    // A part of blanks only becomes empty here; the substr below would throw with npos as its
    // start.
    if (first == std::string_view::npos) {
      part = {};
      continue;
    }
    std::size_t last = part.find_last_not_of(" \t");
    part = part.substr(first, last - first + 1);
  }
  return parts;
}

// The scheme and authority of an address: the text up to the first "/", "?" or "#" after the
// authority, so that a path, query or fragment the strict parser would refuse
// ("?filter[status]=open") cannot hide the host.
std::string_view schemeAndAuthority(std::string_view text) {
  std::size_t authority = std::string_view::npos;
  if (text.starts_with("//")) {
    authority = 2;
  } else {
    std::size_t colon = text.find(':');
    std::size_t firstDelimiter = text.find_first_of("/?#");
    if (colon != std::string_view::npos &&
        (firstDelimiter == std::string_view::npos || colon < firstDelimiter) &&
        text.substr(colon + 1, 2) == "//") {
      authority = colon + 3;
    }
  }
  if (authority == std::string_view::npos) return text;
  std::size_t end = text.find_first_of("/?#", authority);
  return end == std::string_view::npos ? text : text.substr(0, end);
}

}  // namespace

// Keys are matched exactly, letter case included. For an app listed here resolve() looks at
// neither the address nor the window title.
const std::map<std::string, Entry>& apps() {
  static const std::map<std::string, Entry> table = {
      {"com.tinyspeck.slackmacgap", {"Slack", PolishTone::casual, true}},
      {"com.apple.MobileSMS", {"Messages", PolishTone::casual, false}},
      {"net.whatsapp.WhatsApp", {"WhatsApp", PolishTone::casual, false}},
      {"desktop.WhatsApp", {"WhatsApp", PolishTone::casual, false}},
      {"com.apple.mail", {"Mail", PolishTone::polished, true}},
      {"com.microsoft.Outlook", {"Outlook", PolishTone::polished, true}},
      {"com.superhuman.electron", {"Superhuman", PolishTone::polished, true}},
      {"com.linear", {"Linear", PolishTone::technical, true}},
      {"com.github.GitHubClient", {"GitHub", PolishTone::technical, true}},
      {"com.atlassian.jira.mac", {"Jira", PolishTone::technical, true}},
      {"com.anthropic.claudefordesktop", {"Claude", PolishTone::literal, false}},
      {"com.openai.chat", {"ChatGPT", PolishTone::literal, false}},
      {"notion.id", {"Notion", PolishTone::neutral, true}},
  };
  return table;
}

// Title texts must be lower case, since resolve() searches for them in a lower-cased title. Order
// counts: when one title part holds two of them the earlier row wins, and known() lists the sites
// in this order.
const std::vector<Site>& sites() {
  static const std::vector<Site> table = {
      {"gmail", "web:gmail", {"Gmail", PolishTone::polished, true}},
      {"outlook", "web:outlook", {"Outlook", PolishTone::polished, true}},
      {"slack", "web:slack", {"Slack", PolishTone::casual, true}},
      {"whatsapp", "web:whatsapp", {"WhatsApp", PolishTone::casual, false}},
      {"linear", "web:linear", {"Linear", PolishTone::technical, true}},
      {"github", "web:github", {"GitHub", PolishTone::technical, true}},
      {"jira", "web:jira", {"Jira", PolishTone::technical, true}},
      {"claude", "web:claude", {"Claude", PolishTone::literal, false}},
      {"chatgpt", "web:chatgpt", {"ChatGPT", PolishTone::literal, false}},
      {"google docs", "web:gdocs", {"Google Docs", PolishTone::neutral, true}},
      {"notion", "web:notion", {"Notion", PolishTone::neutral, true}},
  };
  return table;
}

// Hosts must be in lower case, and each value must be a key in sites(). A row also covers the
// subdomains of its host, because siteKey() drops leading labels until something matches.
const std::map<std::string, std::string>& hosts() {
  static const std::map<std::string, std::string> table = {
      {"mail.google.com", "web:gmail"},      {"docs.google.com", "web:gdocs"},
      {"app.slack.com", "web:slack"},        {"outlook.live.com", "web:outlook"},
      {"outlook.office.com", "web:outlook"}, {"outlook.office365.com", "web:outlook"},
      {"web.whatsapp.com", "web:whatsapp"},  {"linear.app", "web:linear"},
      {"github.com", "web:github"},          {"atlassian.net", "web:jira"},
      {"claude.ai", "web:claude"},           {"chatgpt.com", "web:chatgpt"},
      {"chat.openai.com", "web:chatgpt"},    {"notion.so", "web:notion"},
      {"www.notion.so", "web:notion"},
  };
  return table;
}

const std::set<std::string>& browsers() {
  static const std::set<std::string> set = {
      "com.apple.Safari",       "com.google.Chrome",   "company.thebrowser.Browser",
      "company.thebrowser.dia", "org.mozilla.firefox", "com.microsoft.edgemac",
      "com.brave.Browser",      "com.vivaldi.Vivaldi", "com.operasoftware.Opera",
  };
  return set;
}

std::optional<std::string> siteKey(const std::optional<std::string>& url) {
  if (!url) return std::nullopt;
  auto parsed = url::parse(schemeAndAuthority(*url));
  if (!parsed || !parsed->host || parsed->host->empty()) return std::nullopt;
  std::string host = text::lowercased(*parsed->host);
  const auto& table = hosts();
  while (true) {
    auto found = table.find(host);
    if (found != table.end()) return found->second;
    std::size_t dot = host.find('.');
    if (dot == std::string::npos) return std::nullopt;
    // Whole labels are dropped, so "acme.atlassian.net" becomes "atlassian.net", which is listed,
    // while "notgithub.com" shrinks to "com" and ends the walk without matching "github.com".
    host.erase(0, dot + 1);
    if (host.find('.') == std::string::npos) return std::nullopt;
  }
}

PolishAppInfo resolve(const std::optional<std::string>& bundleID,
                      const std::optional<std::string>& appName,
                      const std::optional<std::string>& windowTitle,
                      const std::optional<std::string>& url) {
  const std::string bundle = bundleID.value_or("");
  if (auto app = apps().find(bundle); app != apps().end()) {
    return PolishAppInfo{bundle, app->second.name, app->second.tone, app->second.lists};
  }
  if (browsers().contains(bundle)) {
    // The address outranks the title. A missing address, or one whose host is not listed, falls
    // through to the title.
    if (auto key = siteKey(url)) return webApp(*key);
    if (windowTitle) {
      std::string lower = text::lowercased(*windowTitle);
      std::vector<std::string_view> parts = titleParts(lower);
      // Parts are tried from last to first, each against the whole site table before the next:
      // "gmail tips - slack" gives Slack, although Gmail comes first in both the title and the
      // table.
      for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        for (const Site& site : sites()) {
          if (part->find(site.titleText) != std::string_view::npos) return webApp(site.key);
        }
      }
    }
  }
  // A browser on an unlisted page ends here too and keeps its own bundle identifier. An absent
  // identifier and an empty one both become "unknown".
  return PolishAppInfo{bundle.empty() ? "unknown" : bundle, appName.value_or("this app"),
                       PolishTone::neutral, true};
}

const std::vector<PolishAppInfo>& known() {
  static const std::vector<PolishAppInfo> list = [] {
    std::vector<PolishAppInfo> desktop;
    for (const auto& [bundle, entry] : apps()) {
      if (bundle == "desktop.WhatsApp") continue;  // WhatsApp is listed once
      desktop.push_back(PolishAppInfo{bundle, entry.name, entry.tone, entry.lists});
    }
    // The map yields the apps by bundle identifier; this orders them by name. It has to run before
    // the sites are added, so that those stay behind the desktop apps in table order.
    std::stable_sort(
        desktop.begin(), desktop.end(),
        [](const PolishAppInfo& a, const PolishAppInfo& b) { return a.name < b.name; });
    for (const Site& site : sites()) {
      desktop.push_back(
          PolishAppInfo{site.key, site.entry.name + " (web)", site.entry.tone, site.entry.lists});
    }
    return desktop;
  }();
  return list;
}

}  // namespace PolishApps

std::string_view toString(PolishModelChoice choice) {
  return kModelNames[static_cast<std::size_t>(choice)];
}

std::optional<PolishModelChoice> polishModelChoiceFromString(std::string_view raw) {
  return caseNamed<PolishModelChoice>(kModelNames, raw);
}

namespace PolishModelInfo {

const std::vector<PolishModelChoice>& allCases() {
  static const std::vector<PolishModelChoice> all = allOf<PolishModelChoice, kModelNames.size()>();
  return all;
}

std::string_view title(PolishModelChoice choice) {
  switch (choice) {
    case PolishModelChoice::haiku:
      return "Claude Haiku 5.5";
    case PolishModelChoice::sonnet:
      return "Claude Sonnet 5.5";
    case PolishModelChoice::onDevice:
      return "On this Mac (Apple)";
  }
  return "";
}

std::string_view subtitle(PolishModelChoice choice) {
  switch (choice) {
    case PolishModelChoice::haiku:
      return "Fast and very cheap. The default.";
    case PolishModelChoice::sonnet:
      return "Better with long, messy dictation. About 20\u00D7 the price of Haiku.";
    case PolishModelChoice::onDevice:
      return "Free and offline, nothing leaves the Mac. Rougher results.";
  }
  return "";
}

// onDevice has no model identifier, so a caller must test the result before using it.
std::optional<std::string_view> apiModel(PolishModelChoice choice) {
  switch (choice) {
    case PolishModelChoice::haiku:
      return "claude-haiku-5-5";
    case PolishModelChoice::sonnet:
      return "claude-sonnet-5-5";
    case PolishModelChoice::onDevice:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace PolishModelInfo

std::string_view toString(PolishVariant variant) {
  return kVariantNames[static_cast<std::size_t>(variant)];
}

std::optional<PolishVariant> polishVariantFromString(std::string_view raw) {
  return caseNamed<PolishVariant>(kVariantNames, raw);
}

namespace PolishVariantInfo {

const std::vector<PolishVariant>& allCases() {
  static const std::vector<PolishVariant> all = allOf<PolishVariant, kVariantNames.size()>();
  return all;
}

// Whatever is not polish reads as rewriting, here and in done(), so a third variant would need its
// own branch in both.
std::string_view working(PolishVariant variant) {
  return variant == PolishVariant::polish ? "Polishing\u2026" : "Rewriting\u2026";
}

std::string_view done(PolishVariant variant) {
  return variant == PolishVariant::polish ? "Polished" : "Rewritten";
}

}  // namespace PolishVariantInfo

namespace PolishStyle {

// The wording matters to code as well: forbidsDashes() finds "dash" and "no " in the first rule
// and so answers true for the defaults.
const std::vector<std::string>& defaultRules() {
  static const std::vector<std::string> rules = {
      "No em dashes or en dashes.",
      "Plain, short words.",
      "No filler like \"I hope this finds you well\".",
      "Vary sentence length.",
      "Keep my tone.",
  };
  return rules;
}

// Both words must stand in the same rule: "Avoid dashes" counts, but "Use dashes" next to "Never
// shout" does not. An empty list forbids nothing.
bool forbidsDashes(const std::vector<std::string>& rules) {
  for (const std::string& rule : rules) {
    std::string lower = text::lowercased(rule);
    if (lower.find("dash") == std::string::npos) continue;
    if (lower.find("no ") != std::string::npos || lower.find("never") != std::string::npos ||
        lower.find("avoid") != std::string::npos) {
      return true;
    }
  }
  return false;
}

namespace {

// Every match of `pattern` in `text` replaced by `replacement`. The patterns below are linear,
// and the time limit grows with the text; should a search still run out, the matches found
// until then are replaced and the rest of the text is kept.
std::string replaceAll(const Regex& pattern, std::string_view text, std::string_view replacement) {
  RegexText prepared(text);
  std::string out;
  out.reserve(text.size());
  // Text before this byte offset is already in the output, either copied or replaced.
  std::size_t copied = 0;
  pattern.forEachMatch(prepared, Regex::timeLimitFor(prepared.utf16().size()),
                       [&](const Regex::Match& match) {
                         // Group 0 is the whole match. Its range serves as byte offsets into the
                         // UTF-8 text, whereas the time limit above is worked out from the UTF-16
                         // length.
                         const auto& range = *match.groups[0];
                         out.append(text.substr(copied, range.begin - copied));
                         out.append(replacement);
                         copied = range.end;
                       });
  out.append(text.substr(copied));
  return out;
}

}  // namespace

std::string removeDashes(std::string_view text) {
  // Blanks only (\h), never line breaks, so a line led by a dash keeps its own line. The
  // look-behind starts a run of blanks only at its beginning, which is where the leftmost
  // match starts anyway, and keeps a long run of blanks from being rescanned at each position.
  static const Regex betweenDigits("(?<=\\d)\\h?[\u2013\u2014]\\h?(?=\\d)");
  static const Regex beforeVisible("(?<!\\h)\\h*[\u2014\u2013]\\h*(?=\\S)");
  static const Regex atLineEnd("(?<!\\h)\\h*[\u2014\u2013]\\h*$",
                               Regex::Options{.multiline = true});
  static const Regex commaAtLineStart("^, ", Regex::Options{.multiline = true});
  // Number ranges go first: "10 – 12" becomes "10-12", where the next pass would make it "10, 12".
  // The digits are looked at but not consumed, so both dashes of "1–2–3" are found.
  std::string out = replaceAll(betweenDigits, text, "-");
  // This pass needs something visible after the dash on the same line. A dash that closes a line
  // is left for the next pass, which deletes it instead of leaving a dangling comma.
  out = replaceAll(beforeVisible, out, ", ");
  out = replaceAll(atLineEnd, out, "");
  // A dash that followed a comma has doubled it by now: "a, — b" has become "a,, b".
  std::string commas;  // ",," becomes "," left to right, as a literal replacement does
  commas.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    commas.push_back(out[i]);
    // The second comma of a pair is skipped and the scan goes on behind it, so three commas become
    // two, not one. Pairs that stood in the text from the start are merged as well.
    if (out[i] == ',' && i + 1 < out.size() && out[i + 1] == ',') ++i;
  }
  // This comes last because a line such as "— item" has turned into ", item" on the way; dropping
  // that lead leaves "item".
  return replaceAll(commaAtLineStart, commas, "");
}

}  // namespace PolishStyle

}  // namespace kelvo
