/*
 * Turns measured frames into sections, and sections back into drag targets. `arrange` orders the
 * items by left edge and asks `section` on which side of the dividers each midpoint lies. The
 * resulting arrangement feeds `dropPoint`, which picks the release point for one move, and
 * `MenuBarProfile`, which keeps a map from id to section and later lists the moves that restore
 * it. Nothing is kept between calls. The dividers are taken to run always hidden, hidden, toggle
 * from left to right; `inOrder` tests that, and the other functions do not.
 */
#include "MenuBar/MenuBarGeometry.h"

#include <algorithm>
#include <cmath>

#include "Platform/RecordJson.h"

namespace kelvo {

bool MenuBarDividers::inOrder() const {
  // A right edge at 301 against a left edge at 300 still passes, 301.5 does not, and a NaN edge
  // fails.
  return alwaysHidden.maxX() <= hidden.minX() + 1 && hidden.maxX() <= toggle.minX() + 1;
}

namespace MenuBarGeometry {

// The midpoint decides, so an item straddling an edge belongs where its centre is. The rightmost
// divider must be tested first: with right edges at 500 (hidden) and 300 (always hidden), a
// midpoint of 499.5 gives shown, 400 hidden and 299 always hidden.
MenuBarSection section(const geometry::Rect& frame, const MenuBarDividers& dividers) {
  const double mid = frame.midX();
  if (mid >= dividers.hidden.maxX() - 0.5) return MenuBarSection::shown;
  if (mid >= dividers.alwaysHidden.maxX() - 0.5) return MenuBarSection::hidden;
  return MenuBarSection::alwaysHidden;
}

MenuBarArrangement arrange(const std::vector<MenuBarItem>& items,
                           const std::optional<MenuBarDividers>& dividers,
                           const std::map<std::string, MenuBarSection>& known) {
  std::vector<const MenuBarItem*> sorted;
  sorted.reserve(items.size());
  for (const auto& item : items) sorted.push_back(&item);
  // NaN edges sort last, so the comparison stays a strict weak order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const MenuBarItem* a, const MenuBarItem* b) {
    const double left = a->frame.minX();
    const double right = b->frame.minX();
    const bool leftNaN = std::isnan(left);
    const bool rightNaN = std::isnan(right);
    if (leftNaN != rightNaN) return rightNaN;
    if (!leftNaN && left != right) return left < right;
    // Equal edges, or two NaN edges, fall back to the id, so the result does not depend on the
    // input order unless ids repeat.
    return a->id < b->id;
  });
  MenuBarArrangement arrangement;
  for (const MenuBarItem* item : sorted) {
    MenuBarSection target = dividers ? MenuBarSection::hidden : MenuBarSection::shown;
    // Without dividers even a placed item takes its section from `known`, because a frame alone
    // cannot tell the section.
    if (item->isPlaced() && dividers) {
      target = section(item->frame, *dividers);
    } else if (auto found = known.find(item->id); found != known.end()) {
      target = found->second;
    }
    arrangement[target].push_back(item->id);
  }
  return arrangement;
}

// The moved id leaves the target list first, so `position` counts the remaining items, as in
// `MenuBarArrangement::move`. Moving b to position 1 in [a, b, c] aims 3 points inside the left
// edge of c.
std::optional<geometry::Point> dropPoint(
    const std::string& moving, MenuBarSection to, std::optional<std::int64_t> position,
    const MenuBarArrangement& arrangement, const std::map<std::string, geometry::Rect>& frames,
    const MenuBarDividers& dividers, const std::optional<NotchRange>& notch, double screenMinX) {
  std::vector<std::string> others = arrangement[to];
  std::erase(others, moving);
  const auto count = static_cast<std::int64_t>(others.size());
  const std::int64_t place = position ? std::max<std::int64_t>(*position, 0) : count;
  const double y = dividers.toggle.midY();
  double x = 0;
  if (place < count) {
    auto frame = frames.find(others[static_cast<std::size_t>(place)]);
    // Written as a negation so that a NaN width is refused along with zero and negative ones.
    if (frame == frames.end() || !(frame->second.width() > 0)) return std::nullopt;
    x = frame->second.minX() + 3;
  } else if (to == MenuBarSection::hidden) {
    // The section ends just before its divider, so the point lies inside the divider's left edge,
    // as it does for landing before an item.
    x = dividers.hidden.minX() + 3;
  } else if (to == MenuBarSection::alwaysHidden) {
    x = dividers.alwaysHidden.minX() + 3;
  } else {
    // The toggle stands in when shown has no other item or its last one has no usable frame.
    x = dividers.toggle.maxX() - 3;
    if (!others.empty()) {
      auto frame = frames.find(others.back());
      if (frame != frames.end() && frame->second.width() > 0) x = frame->second.maxX() - 3;
    }
  }
  if (x < screenMinX) return std::nullopt;
  if (notch && x >= notch->lower && x <= notch->upper) return std::nullopt;
  return geometry::Point{x, y};
}

std::optional<NotchRange> notchRange(std::optional<double> leftAreaMaxX,
                                     std::optional<double> rightAreaMinX) {
  if (leftAreaMaxX && rightAreaMinX && *leftAreaMaxX < *rightAreaMinX) {
    return NotchRange{*leftAreaMaxX, *rightAreaMinX};
  }
  return std::nullopt;
}

std::vector<MenuBarItem> coveredByNotch(const std::vector<MenuBarItem>& items,
                                        const std::optional<NotchRange>& notch, double screenMinX) {
  std::vector<MenuBarItem> covered;
  if (!notch) return covered;
  for (const MenuBarItem& item : items) {
    // Overlap is enough: with a notch ending at 900, an item from 890 to 910 counts and one
    // starting at 900 does not.
    if (item.isPlaced() && item.frame.maxX() > screenMinX && item.frame.minX() < notch->upper) {
      covered.push_back(item);
    }
  }
  return covered;
}

}  // namespace MenuBarGeometry

MenuBarProfile::MenuBarProfile(const MenuBarArrangement& arrangement) {
  for (MenuBarSection section : menubar::allSections()) {
    // Each assignment overwrites the one before, so the order of `allSections` settles duplicates.
    for (const std::string& id : arrangement[section]) sections[id] = section;
  }
}

std::vector<MenuBarMove> MenuBarProfile::moves(const MenuBarArrangement& from) const {
  const std::vector<std::string> all = from.all();
  std::vector<MenuBarMove> result;
  for (MenuBarSection target :
       {MenuBarSection::alwaysHidden, MenuBarSection::hidden, MenuBarSection::shown}) {
    // Walking the ids on the bar means a profile entry for an absent item yields no move, and an
    // item the profile does not know stays where it is.
    for (const std::string& id : all) {
      auto wanted = sections.find(id);
      if (wanted == sections.end() || wanted->second != target) continue;
      if (from.section(id) != target) result.push_back({id, target});
    }
  }
  return result;
}

std::string toJSON(const MenuBarProfile& profile) {
  recordjson::Out map = recordjson::Out::object();
  for (const auto& [id, section] : profile.sections) map[id] = menubar::toString(section);
  recordjson::Out out = recordjson::Out::object();
  out["sections"] = std::move(map);
  return recordjson::encode(out);
}

std::optional<MenuBarProfile> menuBarProfileFromJSON(std::string_view text) {
  auto decoded = recordjson::decode<MenuBarProfile>(text, {}, [](const recordjson::In& document) {
    const auto& map = recordjson::requireObject(
        recordjson::required(recordjson::requireObject(document), "sections"));
    MenuBarProfile profile;
    for (const auto& [id, value] : map.items()) {
      profile.sections[id] = recordjson::readEnum<MenuBarSection>(
          value, [](std::string_view t) { return menubar::sectionFromString(t); });
    }
    return profile;
  });
  return std::move(decoded.value);
}

}  // namespace kelvo
