/*
 * Scores menu entries against a request in words, recognises texts that ask where or how, and
 * builds the display text of shortcuts. A request is cut down to its terms, each term is prepared
 * once, and each distinct title, help and path text is split and scored once per call; an entry's
 * score then combines these stored factors with bonuses and penalties. Question detection uses the
 * same term rule, so a question made of stop words alone is turned down. The shortcut code shares
 * nothing with the search. The word and glyph tables are constant after their first use.
 */
#include "Assist/MenuSearch.h"

#include "Assist/AssistText.h"
#include "Platform/Text.h"
#include "ShortcutText.h"

#include <algorithm>
#include <unordered_map>

namespace kelvo {

namespace {

// Counts characters, not bytes: "né" has three bytes but two characters, so its two-character
// prefix is the whole text and the answer is false. Pure ASCII skips the slower grapheme walk.
bool atLeastThreeCharacters(std::string_view text) {
  if (text.size() < 3) return false;
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii || text::graphemePrefix(text, 2).size() < text.size();
}

// A list of words with the padded text the synonym test searches, made once per list.
struct WordList {
  std::vector<std::string> words;
  std::string padded;

  // The words export, as, pdf become " export as pdf ". The space on both sides of each word lets
  // a plain substring search for " save as " match whole neighbouring words only, so this spacing
  // must agree with the one Term puts around its phrases.
  explicit WordList(std::vector<std::string> w) : words(std::move(w)) {
    padded = " ";
    for (const std::string& word : words) padded += word + " ";
  }
};

// What a term needs for every list it is tested against, found once.
struct Term {
  // A reference, not a copy: the string given to the constructor must outlive the Term. rank keeps
  // its terms in a constant vector for this reason.
  const std::string& text;
  bool atLeastThree;
  std::vector<std::string> paddedSynonyms;  // " phrase "

  explicit Term(const std::string& term) : text(term), atLeastThree(atLeastThreeCharacters(term)) {
    if (auto found = MenuSearch::synonyms().find(term); found != MenuSearch::synonyms().end()) {
      for (const std::string& phrase : found->second) paddedSynonyms.push_back(" " + phrase + " ");
    }
  }
};

// Returns at the first rule that applies, so the order of the tests is part of the score. "spell"
// against the word "spelling" is both a prefix and a synonym, and gives 0.7 of the weight because
// the prefix test comes first. The result is proportional to the weight, which rank relies on when
// it stores factors for weight 1.
double hitIn(const Term& term, const WordList& list, double weight) {
  const std::vector<std::string>& words = list.words;
  if (words.empty()) return 0;
  if (std::find(words.begin(), words.end(), term.text) != words.end()) return weight;
  if (term.atLeastThree) {
    for (const std::string& word : words) {
      // Both sides need three characters. Without the test on the word, a short title word such as
      // "in" would count as a prefix of the term "insert".
      if ((term.text.starts_with(word) || word.starts_with(term.text)) &&
          atLeastThreeCharacters(word)) {
        return weight * 0.7;
      }
    }
  }
  for (const std::string& phrase : term.paddedSynonyms) {
    if (list.padded.find(phrase) != std::string::npos) return weight * 0.75;
  }
  return 0;
}

}  // namespace

std::string UIEntry::breadcrumb() const {
  std::string out;
  for (const std::string& component : path) {
    out += component;
    out += " \u203A ";
  }
  return out + title;
}

std::string_view toString(UIEntry::Kind kind) {
  return kind == UIEntry::Kind::menuItem ? "menuItem" : "control";
}

// Reverses toString. The spelling must match exactly, case included; other text gives nothing
// instead of a default kind.
std::optional<UIEntry::Kind> uiEntryKindFromString(std::string_view raw) {
  if (raw == "menuItem") return UIEntry::Kind::menuItem;
  if (raw == "control") return UIEntry::Kind::control;
  return std::nullopt;
}

// Only requests are filtered by this set; the words of titles, paths and help lines keep their
// stop words. So "find" is dropped from a request, yet a title word "find" can still be reached
// from the term "search" through its synonym.
const std::set<std::string>& MenuSearch::stopwords() {
  static const std::set<std::string> words = {
      "how",    "do",   "does",   "i",      "can",   "could",   "to",   "where", "is",  "are",
      "the",    "a",    "an",     "this",   "that",  "these",   "it",   "my",    "me",  "show",
      "as",     "in",   "of",     "for",    "on",    "with",    "into", "from",  "you", "we",
      "please", "find", "option", "button", "menu",  "setting", "way",  "go",    "get", "want",
      "make",   "s",    "there",  "what",   "which", "be",      "and",  "or",    "turn"};
  return words;
}

// Read in one direction: the key is a term of the request, the phrases are what may stand in an
// entry's text. "pdf" reaches "print", but "print" does not reach "pdf" unless it gets a row entry
// of its own. A phrase of several words matches only when these stand side by side in that order.
const std::map<std::string, std::vector<std::string>>& MenuSearch::synonyms() {
  static const std::map<std::string, std::vector<std::string>> table = {
      {"export", {"save as", "download", "share", "publish"}},
      {"save", {"export", "keep"}},
      {"csv", {"comma separated", "spreadsheet"}},
      {"pdf", {"print"}},
      {"settings", {"preferences", "options", "configuration"}},
      {"preferences", {"settings", "options"}},
      {"options", {"settings", "preferences"}},
      {"delete", {"remove", "trash", "erase", "clear"}},
      {"remove", {"delete", "trash", "clear"}},
      {"new", {"create", "add"}},
      {"create", {"new", "add", "insert"}},
      {"add", {"new", "insert", "create"}},
      {"insert", {"add", "new"}},
      {"search", {"find", "look up"}},
      {"rename", {"name", "title"}},
      {"duplicate", {"copy", "clone"}},
      {"copy", {"duplicate"}},
      {"bigger", {"zoom in", "increase", "larger"}},
      {"smaller", {"zoom out", "decrease"}},
      {"zoom", {"actual size", "zoom in", "zoom out"}},
      {"fullscreen", {"full screen", "enter full screen"}},
      {"dark", {"appearance", "theme"}},
      {"theme", {"appearance"}},
      {"history", {"recent", "versions", "revert"}},
      {"undo", {"revert"}},
      {"share", {"send", "export", "collaborate"}},
      {"print", {"page setup"}},
      {"comment", {"note", "annotation"}},
      {"sort", {"order", "arrange"}},
      {"filter", {"show only", "hide"}},
      {"hide", {"collapse", "minimize"}},
      {"close", {"quit", "exit"}},
      {"quit", {"exit", "close"}},
      {"font", {"text", "typeface"}},
      {"image", {"picture", "photo", "media"}},
      {"picture", {"image", "photo", "media"}},
      {"link", {"hyperlink", "url"}},
      {"spell", {"spelling", "grammar"}},
      {"spelling", {"spell", "grammar"}},
  };
  return table;
}

std::vector<std::string> MenuSearch::terms(std::string_view request) {
  std::vector<std::string> out;
  for (std::string& word : AssistText::words(request)) {
    // The word is tested before it is moved from; the other way round the test would see a
    // moved-from string.
    if (!stopwords().contains(word)) out.push_back(std::move(word));
  }
  return out;
}

double MenuSearch::hit(const std::string& term, const std::vector<std::string>& words,
                       double weight) {
  // Prepares the term and the list anew for a single test. rank calls hitIn directly, so that this
  // work is not repeated for each pair of term and entry.
  return hitIn(Term(term), WordList(words), weight);
}

std::vector<RankedEntry> MenuSearch::rank(std::string_view request,
                                          const std::vector<UIEntry>& entries, std::int64_t limit) {
  const std::vector<std::string> t = terms(request);
  // The check for no terms also protects the division by the number of terms further down.
  if (t.empty() || limit <= 0) return {};
  // Built from the terms, so stop words are gone from it: "export the image" gives "export image".
  const std::string phrase = text::joined(t, " ");

  struct Kept {
    std::size_t index;
    double score;
    std::string breadcrumb;  // canonically composed
  };

  // Menus repeat their texts (every item under "Edit" has the same path, many share a help
  // line), and splitting into words is the dear part; so each distinct text is split once per
  // call, with its hit factor for every term. A hit is the weight times a factor that does not
  // depend on the weight, so the products are the same as scoring each list afresh.
  struct Scored {
    std::size_t wordCount = 0;
    std::string padded;
    std::vector<double> factors;  // per term
  };
  std::vector<Term> termInfo;
  termInfo.reserve(t.size());
  for (const std::string& term : t) termInfo.emplace_back(term);
  auto scoreWords = [&](std::vector<std::string> words) {
    const WordList list(std::move(words));
    Scored scored;
    scored.factors.reserve(t.size());
    for (const Term& term : termInfo) scored.factors.push_back(hitIn(term, list, 1.0));
    scored.wordCount = list.words.size();
    scored.padded = list.padded;
    return scored;
  };
  // Title and help keys are views into `entries`, which stays unchanged for the whole call. A path
  // key is put together in `pathKey`, which is overwritten for each entry, so that map has to own
  // its keys.
  std::unordered_map<std::string_view, Scored> titles;
  std::unordered_map<std::string_view, Scored> helps;
  std::unordered_map<std::string, Scored> paths;
  // Stands in for a missing help line: it has a factor of 0 for each term, so the scoring loop can
  // index it like the others. It must be made after termInfo is filled, or its factors would be
  // empty.
  const Scored none = scoreWords({});
  std::string pathKey;

  std::vector<Kept> kept;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const UIEntry& entry = entries[i];
    auto titleAt = titles.find(entry.title);
    if (titleAt == titles.end()) {
      titleAt = titles.emplace(entry.title, scoreWords(AssistText::words(entry.title))).first;
    }
    const Scored& title = titleAt->second;
    // An entry whose title has no words is left out even if its path or help would match.
    if (title.wordCount == 0) continue;
    pathKey.clear();
    for (const std::string& component : entry.path) {
      pathKey += component;
      pathKey += '\x1f';  // not a letter: paths that share a key have the same words
    }
    auto pathAt = paths.find(pathKey);
    if (pathAt == paths.end()) {
      std::vector<std::string> pathWords;
      for (const std::string& component : entry.path) {
        for (std::string& word : AssistText::words(component)) pathWords.push_back(std::move(word));
      }
      pathAt = paths.emplace(pathKey, scoreWords(std::move(pathWords))).first;
    }
    const Scored& path = pathAt->second;
    const Scored* help = &none;
    if (entry.help) {
      auto helpAt = helps.find(*entry.help);
      if (helpAt == helps.end()) {
        helpAt = helps.emplace(*entry.help, scoreWords(AssistText::words(*entry.help))).first;
      }
      help = &helpAt->second;
    }
    double sum = 0;
    std::size_t hits = 0;
    for (std::size_t k = 0; k < t.size(); ++k) {
      // A term counts once, at its best place, so repeating a word in title, help and path earns
      // nothing extra. A synonym in the help line gives 0.6 * 0.75 = 0.45, less than the 0.5 of an
      // exact word in the path.
      const double h =
          std::max({1.0 * title.factors[k], 0.6 * help->factors[k], 0.5 * path.factors[k]});
      sum += h;
      hits += h > 0;
    }
    // For "export pdf" and the title words export, as, pdf: both terms give 1, so the mean is 1;
    // all terms hit, which makes 1.25; the phrase "export pdf" is not in " export as pdf "; one
    // word beyond two takes off 0.02, leaving 1.23. The bonuses can lift a score to 1.45, so it is
    // not a fraction of one.
    double score = sum / static_cast<double>(t.size());
    if (hits == t.size()) score += 0.25;
    // The phrase has no spaces at its ends, so it may stop within a word: "export pd" is found in
    // " export pdf ".
    if (title.padded.find(phrase) != std::string::npos) score += 0.2;
    if (title.wordCount > 2) score -= 0.02 * static_cast<double>(title.wordCount - 2);
    // The multipliers come after the bonuses and so scale them too: 1.23 becomes 1.0455 for a
    // disabled entry. Disabled entries rank lower but are still returned.
    if (!entry.enabled) score *= 0.85;
    if (entry.kind == UIEntry::Kind::control) score *= 0.95;
    if (!(score > 0.05)) continue;
    // Only the index is kept, so entries beyond the limit are never copied. The composed form
    // makes breadcrumbs that differ only in how accents are encoded compare equal.
    kept.push_back({i, std::min(score, 1.5), text::nfc(entry.breadcrumb())});
  }
  // The stable sort leaves entries with the same score and breadcrumb in the order the caller gave
  // them.
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.breadcrumb < b.breadcrumb;
  });
  std::vector<RankedEntry> out;
  for (const Kept& k : kept) {
    if (static_cast<std::int64_t>(out.size()) >= limit) break;
    out.push_back({entries[k.index], k.score});
  }
  return out;
}

// The openings are tested on the lowercased text, but the question is taken from the original and
// keeps its capitals. Each opening ends in a space and the text is trimmed, so a bare "show me" or
// "where is" gives nothing.
std::optional<MenuSearch::ShowMeQuestion> MenuSearch::showMeQuestion(std::string_view text) {
  const std::string_view trimmed = text::trimWhitespaceAndNewlines(text);
  const std::string lower = text::lowercased(trimmed);
  std::string question;
  QuestionKind kind = QuestionKind::leading;
  auto startsWithAny = [&](std::initializer_list<std::string_view> openings) {
    return std::any_of(openings.begin(), openings.end(),
                       [&](std::string_view opening) { return lower.starts_with(opening); });
  };
  // Tested first and cut off, unlike the other openings, which stay in the question: "show me how
  // to print" gives "how to print" with the kind `leading`. The cut counts eight characters of the
  // original, since lowercasing can change the number of bytes.
  if (lower.starts_with("show me ")) {
    question = std::string(trimmed.substr(text::graphemePrefix(trimmed, 8).size()));
  } else if (startsWithAny({"where is ", "where's ", "where are ", "where do ", "where can ",
                            "where to ", "wheres "})) {
    question = std::string(trimmed);
  } else if (startsWithAny({"how do i ", "how do you ", "how can i ", "how to ", "how would i ",
                            "how does one "})) {
    question = std::string(trimmed);
    kind = QuestionKind::question;
  } else {
    return std::nullopt;
  }
  // "where is it" ends here: all its words are stop words, so there is nothing to search for.
  if (terms(question).empty()) return std::nullopt;
  return ShowMeQuestion{std::string(text::trimWhitespace(question)), kind};
}

const std::map<std::int64_t, std::string>& MenuShortcut::glyphs() {
  static const std::map<std::int64_t, std::string> table = [] {
    std::map<std::int64_t, std::string> t = {
        {2, "\u21E5"},   {4, "\u2324"},   {9, "Space"},    {10, "\u2326"},
        {11, "\u21A9"},  {23, "\u232B"},  {27, "\u238B"},  {28, "\u2327"},
        {98, "\u21DE"},  {100, "\u2190"}, {101, "\u2192"}, {102, "\u2196"},
        {104, "\u2191"}, {105, "\u2198"}, {106, "\u2193"}, {107, "\u21DF"},
    };
    // Adds codes 111 to 122 as F1 to F12.
    for (int i = 1; i <= 12; ++i) t[110 + i] = "F" + std::to_string(i);
    return t;
  }();
  return table;
}

std::optional<std::string> MenuShortcut::format(const std::optional<std::string>& cmdChar,
                                                std::optional<std::int64_t> modifiers,
                                                std::optional<std::int64_t> glyph) {
  std::string key;
  const std::string_view trimmed = cmdChar ? text::trimWhitespace(*cmdChar) : std::string_view();
  // A command character wins over the glyph. One that is missing, blank or a control character
  // below the space cannot be shown, so the glyph code is tried instead.
  if (!trimmed.empty() && text::firstCodePoint(trimmed) >= U' ') {
    key = text::uppercased(trimmed);
  } else if (auto found = glyph ? glyphs().find(*glyph) : glyphs().end(); found != glyphs().end()) {
    key = found->second;
  } else {
    return std::nullopt;
  }
  // The fourth flag is negative: it is set when Command is not part of the shortcut. Missing
  // modifiers therefore count as 0 and show Command alone. Flags 1 with glyph 115 give "⇧⌘F5".
  const std::int64_t flags = modifiers.value_or(0) & 0xFF;
  return ShortcutText::display((flags & 4) != 0, (flags & 2) != 0, (flags & 1) != 0,
                               (flags & 8) == 0, key);
}

}  // namespace kelvo
