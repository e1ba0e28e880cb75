/*
 * Keeps an ordered list of window tabs with one active tab, and works out where the strip of tabs
 * is drawn and what a drag on it means. The active tab is stored as a window ID, not a position,
 * so inserting or reordering tabs leaves it valid; only removal has to choose a new one. Positions
 * are looked up from that ID when an operation needs them. The layout functions hold no state and
 * work on the numbers passed in.
 */
#include "TabGroups/TabGroup.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Platform/Numeric.h"
#include "Platform/Text.h"

namespace kelvo {

std::string TabMember::displayTitle() const {
  const std::string_view trimmed = text::trimWhitespace(title);
  return trimmed.empty() ? appName : std::string(trimmed);
}

TabGroup::TabGroup(uuid::Uuid id, std::vector<TabMember> given,
                   std::optional<std::uint32_t> activeID, geometry::Rect frame, Date lastUsed)
    : id(id), frame(frame), lastUsed(lastUsed) {
  // `contains` looks at the members kept so far, so the first of each window wins: windows 5, 7, 5
  // become 5, 7.
  for (auto& member : given) {
    if (!contains(member.windowID)) members.push_back(std::move(member));
  }
  if (activeID && contains(*activeID)) {
    this->activeID = activeID;
  } else if (!members.empty()) {
    this->activeID = members.front().windowID;
  }
}

// The pointer aims into `members`, so use it before anything adds, removes or moves tabs.
const TabMember* TabGroup::active() const {
  if (!activeID) return nullptr;
  for (const auto& member : members) {
    if (member.windowID == *activeID) return &member;
  }
  return nullptr;
}

std::optional<std::size_t> TabGroup::activeIndex() const {
  if (!activeID) return std::nullopt;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (members[i].windowID == *activeID) return i;
  }
  return std::nullopt;
}

bool TabGroup::contains(std::uint32_t windowID) const {
  return std::any_of(members.begin(), members.end(),
                     [&](const TabMember& member) { return member.windowID == windowID; });
}

bool TabGroup::add(TabMember member, bool activate) {
  if (contains(member.windowID)) return false;
  // Read before `member` is moved into the list.
  const std::uint32_t windowID = member.windowID;
  const auto at = activeIndex();
  const std::size_t place = at ? std::min(*at + 1, members.size()) : members.size();
  members.insert(members.begin() + static_cast<std::ptrdiff_t>(place), std::move(member));
  if (activate || !activeID) activeID = windowID;
  return true;
}

std::optional<std::uint32_t> TabGroup::remove(std::uint32_t windowID) {
  auto first = std::find_if(members.begin(), members.end(),
                            [&](const TabMember& member) { return member.windowID == windowID; });
  if (first == members.end()) return std::nullopt;
  // This is the first match, so no erased tab lies before it and the next surviving tab slides
  // into this index. With 10, 20, 30, removing active 20 gives place 1, now 30; removing active 30
  // gives place 2, cut to 1, which is 20.
  const auto place = static_cast<std::size_t>(first - members.begin());
  // A stored group may list the window more than once: every tab of it goes, so that none
  // of the gone window is left behind.
  std::erase_if(members, [&](const TabMember& member) { return member.windowID == windowID; });
  if (activeID != windowID) return std::nullopt;
  if (members.empty()) {
    activeID = std::nullopt;
    return std::nullopt;
  }
  activeID = members[std::min(place, members.size() - 1)].windowID;
  return activeID;
}

std::vector<std::uint32_t> TabGroup::removeApp(std::int32_t pid) {
  // The IDs are gathered first because `remove` erases from `members`, which would break a loop
  // over it. The active tab may pass to another tab of the same app, but that one's own removal
  // passes it on.
  std::vector<std::uint32_t> removed;
  for (const auto& member : members) {
    if (member.pid == pid &&
        std::find(removed.begin(), removed.end(), member.windowID) == removed.end()) {
      removed.push_back(member.windowID);
    }
  }
  for (std::uint32_t windowID : removed) remove(windowID);
  return removed;
}

bool TabGroup::activate(std::uint32_t windowID) {
  if (!contains(windowID) || activeID == windowID) return false;
  activeID = windowID;
  return true;
}

std::optional<std::uint32_t> TabGroup::neighbor(std::int64_t step) const {
  if (members.empty()) return std::nullopt;
  const auto at = activeIndex();
  if (!at) return members.front().windowID;
  const auto count = static_cast<std::int64_t>(members.size());
  return members[static_cast<std::size_t>(
                     numeric::wrapIndex(static_cast<std::int64_t>(*at), step, count))]
      .windowID;
}

void TabGroup::move(std::int64_t from, std::int64_t to) {
  if (from < 0 || static_cast<std::uint64_t>(from) >= members.size()) return;
  TabMember member = std::move(members[static_cast<std::size_t>(from)]);
  members.erase(members.begin() + static_cast<std::ptrdiff_t>(from));
  // `to` counts places after the tab has been taken out: moving 0 to 2 in A, B, C, D gives B, C,
  // A, D. The upper bound is the shortened size, which appends.
  const auto place = std::clamp<std::int64_t>(to, 0, static_cast<std::int64_t>(members.size()));
  members.insert(members.begin() + static_cast<std::ptrdiff_t>(place), std::move(member));
}

void TabGroup::setTitle(const std::string& title, std::uint32_t windowID) {
  for (auto& member : members) {
    if (member.windowID == windowID) {
      member.title = title;
      return;
    }
  }
}

namespace TabStripLayout {

namespace {
constexpr double minTabWidth = 44;
// The narrowest strip, and the shortest window made room for.
constexpr double minExtent = 120;
}  // namespace

geometry::Rect stripFrame(const geometry::Rect& windowFrame) {
  return geometry::Rect(windowFrame.minX() + inset, windowFrame.minY() - reserved,
                        std::max(windowFrame.width() - 2 * inset, minExtent), height);
}

geometry::Rect roomForStrip(const geometry::Rect& windowFrame, const geometry::Rect& visible) {
  const double top = visible.minY() + reserved;
  // Written as a negation so that a NaN position also returns the frame unchanged.
  if (!(windowFrame.minY() < top)) return windowFrame;
  const double moved = top - windowFrame.minY();
  // The bottom edge stays put unless the minimum applies: with the visible top at 25, a window at
  // 40 and 600 high moves to 64 and becomes 576 high.
  return geometry::Rect(windowFrame.minX(), top, windowFrame.width(),
                        std::max(windowFrame.height() - moved, minExtent));
}

double tabWidth(std::int64_t count, double stripWidth) {
  if (count <= 0) return 0;
  const auto tabs = static_cast<double>(count);
  // One spacing is charged per tab. Three tabs on 480 points get (480 - 8 - 30 - 6) / 3, about
  // 145; twenty would get 20.1, so the minimum of 44 applies and they overrun the strip.
  const double shared = (stripWidth - 2 * padding - plusWidth - spacing * tabs) / tabs;
  return std::max(std::min(shared, maxTabWidth), minTabWidth);
}

std::int64_t dropIndex(std::int64_t from, double dx, double tabWidth, std::int64_t count) {
  if (count <= 0 || !(tabWidth > 0)) return from;
  // One place is a tab plus its spacing: at width 98, a drag of 160 is 1.6 places, rounded to 2.
  const double places = dx / (tabWidth + spacing);
  if (std::isnan(places)) return from;
  // An infinite or huge drag goes to the end it points at, never past the type's range.
  const auto shift = numeric::saturating<std::int64_t>(geometry::roundHalfAwayFromZero(places));
  return std::clamp<std::int64_t>(numeric::addSaturating(from, shift), 0, count - 1);
}

bool isTear(const geometry::Size& offset) {
  // Only vertical travel counts, and exactly `tearDistance` does not tear.
  return std::fabs(offset.height) > tearDistance;
}

}  // namespace TabStripLayout

}  // namespace kelvo
