/*
 * Checks how the selection bar picks, orders and labels its actions. Two helpers make the inputs:
 * the full set of actions, and a selection described by kind, word count, language and text. The
 * plan table feeds them to the planner and compares lead, primary row and overflow in exact order,
 * so a change to the ordering rules shows up as a failing named row. The title table then checks
 * the label of single actions and the id that ties an AI action to the built-in catalogue.
 */
#include "SelectionBar/SelectionActions.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ClaudeActions.h"

namespace kelvo {
namespace {

using A = SelectionAction;
using List = std::vector<A>;

// A std::set sorts by enum value, so the enabled actions carry no display order; the order seen in
// a plan has to come from the planner. Rows that need one action switched off erase it from a
// fresh set.
std::set<A> everything() {
  return {SelectionActionInfo::allCases.begin(), SelectionActionInfo::allCases.end()};
}

// Builds a selection by hand instead of running the classifier, so a row can combine values
// freely, such as 50 words of prose whose text is just "text". The word count is taken as given,
// not counted, and the URL stays at its default.
SelectionContent content(SelectionKind kind, int words, std::optional<std::string> language = {},
                         std::string text = "text", bool error = false) {
  SelectionContent c;
  c.kind = kind;
  c.wordCount = words;
  c.language = std::move(language);
  c.text = std::move(text);
  c.looksLikeError = error;
  // The label of the open action depends on this field: with it the title is "Open example.com",
  // without it "Open Link". Setting it for links alone lets the title table reach both.
  if (kind == SelectionKind::link) c.display = "example.com";
  return c;
}

TEST(SelectionAction, Table) {
  // Fatal on purpose, because the loop below indexes both lists up to 12 and would read past the
  // end of a shorter one.
  ASSERT_EQ(SelectionActionInfo::allCases.size(), 13u);
  // Must stay in the order of allCases, since the loop pairs the two by index. An id also has to
  // convert back to the same action.
  const std::string ids[] = {"polish",    "open",    "email", "call",      "copy",
                             "web",       "search",  "ask",   "translate", "explain",
                             "summarize", "snippet", "report"};
  for (std::size_t i = 0; i < 13; ++i) {
    const A action = SelectionActionInfo::allCases[i];
    EXPECT_EQ(SelectionActionInfo::id(action), ids[i]);
    EXPECT_EQ(selectionActionFromString(ids[i]), action);
    EXPECT_FALSE(SelectionActionInfo::title(action).empty());
    EXPECT_FALSE(SelectionActionInfo::detail(action).empty());
  }
  EXPECT_EQ(SelectionActionInfo::title(A::report), "Linear Issue");
  EXPECT_EQ(SelectionActionInfo::symbol(A::open), "safari");
  EXPECT_TRUE(SelectionActionInfo::isLead(A::call));
  // Not a lead by this flag, yet polish still leads the editable prose plans below. The flag alone
  // does not tell which action a plan puts first.
  EXPECT_FALSE(SelectionActionInfo::isLead(A::polish));
  // Report counts as using AI even though aiActionID returns no catalogue id for it in the title
  // table.
  EXPECT_TRUE(SelectionActionInfo::usesAI(A::report));
  EXPECT_FALSE(SelectionActionInfo::usesAI(A::copy));
}

TEST(SelectionPlace, ChatAndMailAreConversations) {
  using P = SelectionPlace;
  // Only the name is passed, so the result rests on it alone. The match is case-sensitive ("slack"
  // is other), and a missing name is other too.
  const std::pair<std::optional<std::string>, P> cases[] = {
      {"Slack", P::conversation}, {"Mail", P::conversation}, {"Messages", P::conversation},
      {"Xcode", P::other},        {std::nullopt, P::other},  {"slack", P::other},
  };
  for (const auto& [name, place] : cases)
    EXPECT_EQ(SelectionPlaceInfo::of(std::nullopt, name, std::nullopt), place)
        << name.value_or("-");
}

// The lead takes no slot of the primary row: 50 words of editable English give polish as lead,
// four primary actions and four more in overflow. Actions that do not apply, such as call for a
// link, drop out of the plan instead of sinking to overflow.
TEST(SelectionPlanner, Plans) {
  using K = SelectionKind;
  using P = SelectionPlace;
  // Reads as a problem, unlike "see you all at the offsite". With the other inputs equal, that
  // alone lifts report from the primary row to lead in a chat, and from the end of overflow to the
  // front of the primary row elsewhere.
  const std::string stillShows = "the sidebar still shows the old name after I rename it today";
  struct Case {
    std::string name;
    SelectionContent content;
    // Editable prose leads with polish and has no report; read-only prose has no polish. Editable
    // code keeps polish, but last in overflow.
    bool editable;
    std::set<A> enabled;
    // At 20 words without a problem, a chat still puts report first in the primary row, while
    // other places put it last in overflow. At 3 words it is last even in a chat.
    P place;
    std::optional<A> lead;
    List primary, overflow;
  } cases[] = {
      {"link",
       content(K::link, 1),
       false,
       everything(),
       P::other,
       A::open,
       {A::web, A::ask, A::explain, A::copy},
       {A::snippet, A::search}},
      {"link without open",
       content(K::link, 1),
       false,
       [] {
         // With open switched off the lead stays empty. Nothing is promoted, and both lists equal
         // those of the row above.
         auto e = everything();
         e.erase(A::open);
         return e;
       }(),
       P::other,
       std::nullopt,
       {A::web, A::ask, A::explain, A::copy},
       {A::snippet, A::search}},
      {"email",
       content(K::email, 1),
       true,
       everything(),
       P::other,
       A::email,
       {A::web, A::ask, A::explain, A::copy},
       {A::search, A::snippet}},
      {"phone, call and copy",
       content(K::phone, 3),
       false,
       {A::call, A::copy},
       P::other,
       A::call,
       {A::copy},
       {}},
      {"editable English prose of 50 words",
       content(K::prose, 50, "en"),
       true,
       everything(),
       P::other,
       A::polish,
       {A::summarize, A::web, A::ask, A::explain},
       {A::copy, A::search, A::translate, A::snippet}},
      {"Spanish prose, English preferred",
       content(K::prose, 50, "es"),
       true,
       everything(),
       P::other,
       A::polish,
       {A::summarize, A::web, A::ask, A::explain},
       {A::copy, A::translate, A::search, A::snippet}},
      {"short prose, no language",
       content(K::prose, 5),
       true,
       everything(),
       P::other,
       A::polish,
       {A::web, A::ask, A::explain, A::copy},
       {A::search, A::snippet}},
      {"issue in a chat",
       content(K::prose, 20, "en", stillShows),
       false,
       everything(),
       P::conversation,
       A::report,
       {A::summarize, A::web, A::ask, A::explain},
       {A::copy, A::search, A::translate, A::snippet}},
      {"no issue in a chat",
       content(K::prose, 20, "en", "see you all at the offsite"),
       false,
       everything(),
       P::conversation,
       std::nullopt,
       {A::report, A::summarize, A::web, A::ask},
       {A::explain, A::copy, A::search, A::translate, A::snippet}},
      {"three words in a chat",
       content(K::prose, 3, "en", "see you soon"),
       false,
       everything(),
       P::conversation,
       std::nullopt,
       {A::web, A::ask, A::explain, A::copy},
       {A::search, A::translate, A::snippet, A::report}},
      {"issue elsewhere",
       content(K::prose, 20, "en", stillShows),
       false,
       everything(),
       P::other,
       std::nullopt,
       {A::report, A::summarize, A::web, A::ask},
       {A::explain, A::copy, A::search, A::translate, A::snippet}},
      {"no issue elsewhere",
       content(K::prose, 20, "en", "see you all at the offsite"),
       false,
       everything(),
       P::other,
       std::nullopt,
       {A::summarize, A::web, A::ask, A::explain},
       {A::copy, A::search, A::translate, A::snippet, A::report}},
      {"report disabled",
       content(K::prose, 20, "en", stillShows),
       false,
       [] {
         // Compare "issue in a chat": the lists are the same and just the lead is gone, so no
         // other action steps in for it.
         auto e = everything();
         e.erase(A::report);
         return e;
       }(),
       P::conversation,
       std::nullopt,
       {A::summarize, A::web, A::ask, A::explain},
       {A::copy, A::search, A::translate, A::snippet}},
      {"error code, read only",
       content(K::code, 4, {}, "TypeError: x", true),
       false,
       everything(),
       P::conversation,
       std::nullopt,
       {A::report, A::web, A::ask, A::explain},
       {A::copy, A::search, A::snippet}},
      {"editable code",
       content(K::code, 30, {}, "let x = 1"),
       true,
       everything(),
       P::other,
       std::nullopt,
       {A::summarize, A::web, A::ask, A::explain},
       {A::copy, A::search, A::snippet, A::polish}},
      {"nothing enabled", content(K::link, 1), true, {}, P::other, std::nullopt, {}, {}},
  };
  for (const Case& c : cases) {
    // The preferred language is fixed at en-US. Spanish text therefore moves translate ahead of
    // search, English text leaves it behind search, and prose without a language gets no
    // translate.
    const SelectionPlan plan =
        SelectionPlanner::plan(c.content, c.editable, c.enabled, "en-US", c.place);
    EXPECT_EQ(plan.lead, c.lead) << c.name;
    EXPECT_EQ(plan.primary, c.primary) << c.name;
    EXPECT_EQ(plan.overflow, c.overflow) << c.name;
    EXPECT_EQ(plan.isEmpty(), !c.lead && c.primary.empty() && c.overflow.empty()) << c.name;
    List all = plan.all();
    // adjacent_find compares neighbours only, so equal actions must be brought together first.
    // Sorting a copy leaves the plan's own order alone.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << c.name;  // no repeats
  }
}

TEST(SelectionPlanner, TitlesAndAIActionIDs) {
  using K = SelectionKind;
  struct Case {
    A action;
    SelectionContent content;
    // Compared by base language, whatever the case or separator: "ES_es" acts as Spanish. Text
    // already in the preferred language is translated the other way, so "en" with "en-US" gives
    // translate-es. For French text, a preference of "de" falls back to English.
    std::string preferred;
    std::string title;
    std::optional<std::string> id;
  } cases[] = {
      {A::open, content(K::link, 1), "en", "Open example.com", std::nullopt},
      {A::open, content(K::prose, 2), "en", "Open Link", std::nullopt},
      {A::web, content(K::prose, 2), "en", "Search Kagi", std::nullopt},
      {A::translate, content(K::prose, 5, "en"), "en-US", "Translate to Spanish", "translate-es"},
      {A::translate, content(K::prose, 5, "es-MX"), "en", "Translate to English", "translate-en"},
      {A::translate, content(K::prose, 5, "fr"), "ES_es", "Translate to Spanish", "translate-es"},
      {A::translate, content(K::prose, 5, "fr"), "de", "Translate to English", "translate-en"},
      {A::translate, content(K::prose, 5), "en", "Translate", std::nullopt},
      {A::translate, content(K::code, 5, "en"), "en", "Translate", std::nullopt},
      {A::explain, content(K::code, 2, {}, "x", true), "en", "Diagnose Error", "error"},
      {A::explain, content(K::code, 2), "en", "Explain", "explain"},
      {A::summarize, content(K::prose, 50), "en", "Summarize", "summarize"},
      {A::report, content(K::prose, 50), "en", "Linear Issue", std::nullopt},
      {A::copy, content(K::prose, 50), "en", "Copy as Plain Text", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SelectionPlanner::title(c.action, c.content, c.preferred, WebSearchEngine::kagi),
              c.title);
    // Empty for actions outside the catalogue and for translate when there is no target, as with
    // code or prose of unknown language. Title and id must agree on the target, hence the same
    // arguments for both.
    const auto id = SelectionPlanner::aiActionID(c.action, c.content, c.preferred);
    EXPECT_EQ(id, c.id) << c.title;
    // Every id names an action of the built-in catalogue.
    if (id) {
      const auto& catalog = AIAction::catalog();
      EXPECT_TRUE(std::any_of(catalog.begin(), catalog.end(), [&](const AIAction& a) {
        return a.id == *id;
      })) << *id;
    }
  }
}

}  // namespace
}  // namespace kelvo
