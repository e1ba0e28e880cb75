// The first-week checklist: three first uses of the assistant (a search, the recent
// screenshots, a window snap) that a new user is walked through, and whether finishing them
// has been celebrated. A plain value; the desktop program keeps its JSON where it likes.
// Pure functions, safe from any thread.
#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kelvo {

struct FirstWeekChecklist {
  enum class Step { search, recentShots, windowSnap };
  static constexpr std::array<Step, 3> allSteps = {Step::search, Step::recentShots,
                                                   Step::windowSnap};

  std::set<Step> done;
  bool celebrated = false;

  bool operator==(const FirstWeekChecklist&) const = default;

  bool isComplete() const { return done.size() == allSteps.size(); }

  // Marks `step` done. True exactly once over the checklist's life: on the call that finds
  // every step done while completion has not been celebrated yet (it then is).
  bool mark(Step step);

  // {"celebrated": bool, "done": [raw texts of the steps, in step order]}.
  std::string encoded() const;
  // Both keys required; an element of "done" that is not a step's exact raw text fails the
  // whole document; a step listed twice counts once.
  static std::optional<FirstWeekChecklist> decode(std::string_view text);
};

std::string_view toString(FirstWeekChecklist::Step step);
std::optional<FirstWeekChecklist::Step> checklistStepFromString(std::string_view raw);

}  // namespace kelvo
