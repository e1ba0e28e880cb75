/*
 * Decides which actions to offer for a piece of selected text, in what order and under what
 * labels. One constant table holds the fixed facts about each action, and the small lookups read
 * from it. The planner takes the kind of content, whether it is editable, the enabled set, the
 * preferred language and the place, and builds one ordered list that it splits into a lead, a
 * primary part and an overflow. Labels and AI action ids are worked out separately from the same
 * content, so callers should pass the same content and language to each.
 */
#include "SelectionBar/SelectionActions.h"

#include <algorithm>

#include "ClaudeActions.h"
#include "Platform/Text.h"
#include "Polish/PolishApps.h"
#include "Polish/PolishFormats.h"

namespace kelvo {
namespace {

using A = SelectionAction;

// The views point at string literals, so what the lookups return stays valid for the whole run.
struct ActionRow {
  A action;
  std::string_view id, title, symbol;
  bool usesAI, isLead;
  std::string_view detail;
};

// Rows must stand in the order of the enumerators' values, because row() indexes by value and
// never compares the action field. With fewer than 13 rows this still compiles, and the remainder
// become blank entries with an empty id.
constexpr std::array<ActionRow, 13> kActions{{
    {A::polish, "polish", "Polish", "wand.and.sparkles", true, false,
     "Cleans up the selection in place, in text you can edit"},
    {A::open, "open", "Open Link", "safari", false, true, "Opens a selected web address"},
    {A::email, "email", "New Email", "envelope", false, true,
     "Starts an email to a selected address"},
    {A::call, "call", "Call", "phone", false, true,
     "Calls a selected phone number with FaceTime or your iPhone"},
    {A::copy, "copy", "Copy as Plain Text", "doc.on.doc", false, false,
     "Copies the text without its formatting"},
    {A::web, "web", "Search Google", "globe", false, false, "Opens the results in your browser"},
    {A::search, "search", "Search Kelvo", "magnifyingglass", false, false,
     "Looks it up in the command bar: apps, files, clips, memory"},
    {A::ask, "ask", "Ask Claude", "sparkles", true, false,
     "Opens the command bar with Claude, ready for your question"},
    {A::translate, "translate", "Translate", "translate", true, false,
     "Into English, or into Spanish when it's already English"},
    {A::explain, "explain", "Explain", "questionmark.bubble", true, false,
     "Explains code, a term or a passage; diagnoses error messages"},
    {A::summarize, "summarize", "Summarize", "text.redaction", true, false, "For longer passages"},
    {A::snippet, "snippet", "Save as Snippet", "text.badge.plus", false, false,
     "Opens the snippet editor with this text"},
    {A::report, "report", "Linear Issue", "ladybug", true, false,
     "Drafts an issue from a message, with where it came from and a blurred capture of the "
     "window"},
}};

// No bounds check: a value cast from an out-of-range integer would read past the table.
const ActionRow& row(A action) {
  return kActions[static_cast<std::size_t>(action)];
}

// "en" of "en-US", "EN_gb" and "en"; the empty text when there is no piece.
std::string baseLanguage(std::string_view code) {
  const std::string lower = text::lowercased(code);
  // Leading separators are skipped, so "-en" also gives "en".
  std::size_t begin = lower.find_first_not_of("-_");
  if (begin == std::string::npos) return {};
  // Without a second separator the count becomes huge, and substr cuts it at the end of the text.
  return lower.substr(begin, lower.find_first_of("-_", begin) - begin);
}

// With apply, the report action still has to be enabled, and the content then decides whether it
// goes first or last.
enum class ReportRule { never, apply };

}  // namespace

std::string_view toString(SelectionAction action) {
  return row(action).id;
}

// The match is exact and case-sensitive: "polish" is found, "Polish" gives nullopt.
std::optional<SelectionAction> selectionActionFromString(std::string_view raw) {
  for (const ActionRow& r : kActions)
    if (r.id == raw) return r.action;
  return std::nullopt;
}

namespace SelectionActionInfo {
std::string_view id(SelectionAction action) {
  return row(action).id;
}
std::string_view title(SelectionAction action) {
  return row(action).title;
}
std::string_view symbol(SelectionAction action) {
  return row(action).symbol;
}
std::string_view detail(SelectionAction action) {
  return row(action).detail;
}
bool usesAI(SelectionAction action) {
  return row(action).usesAI;
}
bool isLead(SelectionAction action) {
  return row(action).isLead;
}
}  // namespace SelectionActionInfo

// Email and chat apps count as conversation; this later moves the report action forward for prose
// that can't be edited.
SelectionPlace SelectionPlaceInfo::of(const std::optional<std::string>& bundleID,
                                      const std::optional<std::string>& appName,
                                      const std::optional<std::string>& windowTitle) {
  const PolishAppInfo app = PolishApps::resolve(bundleID, appName, windowTitle, std::nullopt);
  const PolishAppKind kind = PolishAppKindInfo::of(app);
  return kind == PolishAppKind::email || kind == PolishAppKind::chat ? SelectionPlace::conversation
                                                                     : SelectionPlace::other;
}

// Display order. plan() keeps the lead out of both lists, so it appears once here.
std::vector<SelectionAction> SelectionPlan::all() const {
  std::vector<SelectionAction> out;
  if (lead) out.push_back(*lead);
  out.insert(out.end(), primary.begin(), primary.end());
  out.insert(out.end(), overflow.begin(), overflow.end());
  return out;
}

namespace SelectionPlanner {

// English goes to Spanish and Spanish to English whatever the preference. Other languages go to
// Spanish only if that is preferred: "fr" with "es-MX" gives Spanish, "fr" with "de" gives
// English. Content that isn't prose, or has no known language, gets nullopt.
std::optional<std::string> translationActionID(const SelectionContent& content,
                                               std::string_view preferredLanguage) {
  if (content.kind != SelectionKind::prose || !content.language) return std::nullopt;
  const std::string base = baseLanguage(*content.language);
  if (base == "en") return std::string(ClaudeActions::translateToSpanish);
  if (base == "es") return std::string(ClaudeActions::translateToEnglish);
  if (baseLanguage(preferredLanguage) == "es")
    return std::string(ClaudeActions::translateToSpanish);
  return std::string(ClaudeActions::translateToEnglish);
}

SelectionPlan plan(const SelectionContent& content, bool editable,
                   const std::set<SelectionAction>& enabled, std::string_view preferredLanguage,
                   SelectionPlace place) {
  // Stays false when the language is unknown. Only base languages are compared, so "en-GB" and
  // "en-US" don't differ.
  const bool differs =
      content.language && baseLanguage(*content.language) != baseLanguage(preferredLanguage);
  const bool hasTranslation = translationActionID(content, preferredLanguage).has_value();
  const bool issue = content.looksLikeIssue();
  auto isEnabled = [&](A action) { return enabled.count(action) > 0; };

  std::optional<A> lead;
  std::vector<A> kindList;
  ReportRule report = ReportRule::never;
  bool proseRule = false;  // prose: the report rule looks at the place and length
  switch (content.kind) {
    // A lead is set only if enabled, since the filter at the end doesn't check it. The order in
    // kindList is the order of display.
    case SelectionKind::link:
      if (isEnabled(A::open)) lead = A::open;
      kindList = {A::copy, A::ask, A::snippet, A::search, A::web};
      break;
    case SelectionKind::email:
      if (isEnabled(A::email)) lead = A::email;
      kindList = {A::copy, A::search, A::snippet, A::web};
      break;
    case SelectionKind::phone:
      if (isEnabled(A::call)) lead = A::call;
      kindList = {A::copy, A::web, A::search, A::snippet};
      break;
    case SelectionKind::code:
      kindList = {A::explain, A::copy, A::web, A::ask, A::search, A::snippet};
      if (editable) {
        kindList.push_back(A::polish);
      } else {
        report = ReportRule::apply;
      }
      break;
    case SelectionKind::prose:
      if (editable) {
        if (isEnabled(A::polish)) lead = A::polish;
      } else {
        report = ReportRule::apply;
        proseRule = true;
      }
      kindList.push_back(A::copy);
      // Text in a foreign language gets Translate right after Copy; text already in the preferred
      // language gets it after Explain.
      if (hasTranslation && differs) kindList.push_back(A::translate);
      kindList.insert(kindList.end(), {A::web, A::ask, A::search});
      // Length moves Summarize: 50 words put it before Explain, 20 words after it, and 8 words
      // leave it out of this list.
      if (content.wordCount >= 40) kindList.push_back(A::summarize);
      kindList.push_back(A::explain);
      if (hasTranslation && !differs) kindList.push_back(A::translate);
      if (content.wordCount >= 12 && content.wordCount < 40) kindList.push_back(A::summarize);
      kindList.push_back(A::snippet);
      break;
  }

  bool reportFirst = false;
  bool reportLast = false;
  if (report == ReportRule::apply && isEnabled(A::report)) {
    // In a conversation, over three words are enough to put the report first, and it leads only if
    // the text looks like an issue. Shorter prose, other places and code fall through to the issue
    // test, which never makes it the lead.
    if (proseRule && place == SelectionPlace::conversation && content.wordCount > 3) {
      reportFirst = true;
      if (issue) lead = A::report;
    } else if (issue) {
      reportFirst = true;
    } else {
      reportLast = true;
    }
  }

  std::vector<A> pinned;
  // Favorites are added for every kind, even when kindList lacks them. A Summarize dropped here
  // for length can still come in through kindList.
  for (A favorite : favorites)
    if (favorite != A::summarize || content.wordCount >= summarizeWords) pinned.push_back(favorite);

  std::vector<A> ordered;
  if (reportFirst) ordered.push_back(A::report);
  ordered.insert(ordered.end(), pinned.begin(), pinned.end());
  // Skips what is already pinned, so a favorite isn't shown twice.
  for (A action : kindList)
    if (std::find(pinned.begin(), pinned.end(), action) == pinned.end()) ordered.push_back(action);
  if (reportLast) ordered.push_back(A::report);

  SelectionPlan result;
  result.lead = lead;
  for (A action : ordered) {
    // Disabled actions are dropped before they take a primary slot. An empty lead equals no
    // action, so nothing is skipped on its account.
    if (!isEnabled(action) || action == lead) continue;
    (result.primary.size() < primaryLimit ? result.primary : result.overflow).push_back(action);
  }
  return result;
}

std::string title(SelectionAction action, const SelectionContent& content,
                  std::string_view preferredLanguage, WebSearchEngine engine) {
  switch (action) {
    case A::open:
      return content.display ? "Open " + *content.display : std::string("Open Link");
    case A::web:
      return "Search " + std::string(WebSearchEngineInfo::name(engine));
    case A::translate: {
      // Uses the same choice as aiActionID(), so the label names the direction that id stands for.
      const auto id = translationActionID(content, preferredLanguage);
      if (!id) return "Translate";
      return *id == ClaudeActions::translateToSpanish ? "Translate to Spanish"
                                                      : "Translate to English";
    }
    case A::explain:
      return content.looksLikeError ? "Diagnose Error" : "Explain";
    default:
      return std::string(SelectionActionInfo::title(action));
  }
}

// An action can have usesAI set and still give nullopt here, as Polish, Ask and the report do.
// Translate does so too when there is no translation to offer.
std::optional<std::string> aiActionID(SelectionAction action, const SelectionContent& content,
                                      std::string_view preferredLanguage) {
  switch (action) {
    case A::translate:
      return translationActionID(content, preferredLanguage);
    case A::explain:
      return std::string(content.looksLikeError ? ClaudeActions::diagnoseError
                                                : ClaudeActions::explain);
    case A::summarize:
      return std::string(ClaudeActions::summarize);
    default:
      return std::nullopt;
  }
}

}  // namespace SelectionPlanner

}  // namespace kelvo
