// The selection bar's actions and the planner that picks and orders them for a selection.
//
// Once a selection is classified, the bar offers one prominent lead action (open the link,
// write the e-mail, call the number, polish the draft, file an issue), a primary row of at
// most four actions and an overflow menu with the rest. The planner is pure: it sees the
// classified content, whether the text is editable, the actions the user enabled, the
// preferred language and where the selection was made. Safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "SelectionBar/SelectionContent.h"
#include "SelectionBar/SelectionWebSearch.h"

namespace kelvo {

enum class SelectionAction {
  polish,
  open,
  email,
  call,
  copy,
  web,
  search,
  ask,
  translate,
  explain,
  summarize,
  snippet,
  report
};

// The id, raw value and stored form: the case name ("polish").
std::string_view toString(SelectionAction action);
std::optional<SelectionAction> selectionActionFromString(std::string_view raw);

namespace SelectionActionInfo {

inline constexpr std::array<SelectionAction, 13> allCases{
    SelectionAction::polish,  SelectionAction::open,      SelectionAction::email,
    SelectionAction::call,    SelectionAction::copy,      SelectionAction::web,
    SelectionAction::search,  SelectionAction::ask,       SelectionAction::translate,
    SelectionAction::explain, SelectionAction::summarize, SelectionAction::snippet,
    SelectionAction::report};

std::string_view id(SelectionAction action);
std::string_view title(SelectionAction action);   // the fixed title ("Open Link")
std::string_view symbol(SelectionAction action);  // a symbol-image name ("safari")
std::string_view detail(SelectionAction action);  // the description
bool usesAI(SelectionAction action);
bool isLead(SelectionAction action);

}  // namespace SelectionActionInfo

// Where the selection was made: in a conversation (a chat or mail app) or elsewhere.
enum class SelectionPlace { conversation, other };

namespace SelectionPlaceInfo {

// The front app resolved through the polish catalogue (no page address): a mail or chat app
// is a conversation.
SelectionPlace of(const std::optional<std::string>& bundleID,
                  const std::optional<std::string>& appName,
                  const std::optional<std::string>& windowTitle);

}  // namespace SelectionPlaceInfo

struct SelectionPlan {
  std::optional<SelectionAction> lead;
  std::vector<SelectionAction> primary;  // at most `SelectionPlanner::primaryLimit`
  std::vector<SelectionAction> overflow;

  bool isEmpty() const { return !lead && primary.empty() && overflow.empty(); }
  // The lead when there is one, then the primary row, then the overflow.
  std::vector<SelectionAction> all() const;

  bool operator==(const SelectionPlan&) const = default;
};

namespace SelectionPlanner {

inline constexpr std::size_t primaryLimit = 4;
inline constexpr std::array<SelectionAction, 4> favorites{
    SelectionAction::summarize, SelectionAction::web, SelectionAction::ask,
    SelectionAction::explain};
inline constexpr int summarizeWords = 12;

// The actions for `content`, in the order the bar shows them; only enabled ones.
SelectionPlan plan(const SelectionContent& content, bool editable,
                   const std::set<SelectionAction>& enabled, std::string_view preferredLanguage,
                   SelectionPlace place);

// The title to show for `action` on this selection ("Open example.com", "Search Kagi",
// "Translate to Spanish", "Diagnose Error").
std::string title(SelectionAction action, const SelectionContent& content,
                  std::string_view preferredLanguage, WebSearchEngine engine);

// The id of the built-in AI action that carries out `action` ("summarize", "translate-es",
// "translate-en", "explain", "error"), or nothing.
std::optional<std::string> aiActionID(SelectionAction action, const SelectionContent& content,
                                      std::string_view preferredLanguage);

// "translate-es" or "translate-en" for prose in a recognised language, else nothing.
std::optional<std::string> translationActionID(const SelectionContent& content,
                                               std::string_view preferredLanguage);

}  // namespace SelectionPlanner

}  // namespace kelvo
