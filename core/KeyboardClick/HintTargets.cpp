/*
 * Decides which accessibility elements get a hint, in what order, and with which label text.
 * `HintRoles` maps an element's role and subrole to a kind, or to none. `HintTargets::clean` drops
 * small frames and near-duplicates with the help of CornerGrid, sorts the rest into reading order
 * and then cuts the list to the limit. `HintLabels::make` builds labels for a given count without
 * looking at the targets, shorter ones first, so that no label begins another and a label can act
 * as soon as it is fully typed.
 */
#include "KeyboardClick/HintTargets.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

#include "Platform/Text.h"

namespace kelvo {

using geometry::Rect;

namespace {

// `toString` indexes this table with the enumerator's value, so the names must stay in the order
// of HintKind.
constexpr std::array<std::string_view, 8> kKindNames = {"button", "link", "toggle",   "tab",
                                                        "field",  "row",  "menuItem", "slider"};

// A total order on doubles with NaN after every number, so that a frame read as NaN from
// the accessibility tree can neither break a sort nor move the others.
bool lessNaNLast(double a, double b) {
  // Two NaN values compare as equal, since this line answers false whenever `a` is NaN.
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

bool isNearDuplicate(const Rect& a, const Rect& b) {
  // Being near is not transitive. Of equal-sized frames at x 0, 2 and 4, the second is dropped as
  // a duplicate of the first, but the third is kept because only kept frames are compared.
  return std::fabs(a.minX() - b.minX()) <= 2 && std::fabs(a.minY() - b.minY()) <= 2 &&
         std::fabs(a.width() - b.width()) <= 3 && std::fabs(a.height() - b.height()) <= 3;
}

// The kept frames bucketed by their minimum corner, so that a near-duplicate is looked for
// only in the buckets it can lie in. A corner that is not finite is never within 2 points of
// another; a finite one too large to bucket is kept in a list that is always searched.
class CornerGrid {
 public:
  static constexpr double cell = 8;  // wider than the 2-point reach on both sides
  static constexpr double limit = 1e12;

  void add(const Rect& frame) {
    const double x = frame.minX();
    const double y = frame.minY();
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    // Kept a little inside the limit, so that a query beyond it finds all it can match here.
    if (std::fabs(x) >= limit - 4 || std::fabs(y) >= limit - 4) {
      far_.push_back(frame);
      return;
    }
    buckets_[key(bucket(x), bucket(y))].push_back(frame);
  }

  bool hasNearDuplicate(const Rect& frame) const {
    const double x = frame.minX();
    const double y = frame.minY();
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    // These frames are searched before the range check below, because a query too far out to
    // bucket can still match one of them.
    for (const Rect& kept : far_) {
      if (isNearDuplicate(frame, kept)) return true;
    }
    if (!usable(x) || !usable(y)) return false;
    // The search range is 4 points wide and a bucket 8, so at most two buckets per axis are
    // visited. A corner at x 9 looks at x buckets 0 and 1, since 7 and 11 fall on either side of
    // 8.
    for (std::int64_t bx = bucket(x - 2); bx <= bucket(x + 2); ++bx) {
      for (std::int64_t by = bucket(y - 2); by <= bucket(y + 2); ++by) {
        auto found = buckets_.find(key(bx, by));
        if (found == buckets_.end()) continue;
        for (const Rect& kept : found->second) {
          if (isNearDuplicate(frame, kept)) return true;
        }
      }
    }
    return false;
  }

 private:
  static bool usable(double v) { return std::fabs(v) < limit; }
  static std::int64_t bucket(double v) { return static_cast<std::int64_t>(std::floor(v / cell)); }
  static std::uint64_t key(std::int64_t bx, std::int64_t by) {
    // Bucket numbers can reach 1.25e11, more than 32 bits hold, so distant buckets may share a
    // key. That costs only extra comparisons, because each frame found is still tested itself.
    return (static_cast<std::uint64_t>(bx) << 32) ^ static_cast<std::uint64_t>(by);
  }
  std::unordered_map<std::uint64_t, std::vector<Rect>> buckets_;
  std::vector<Rect> far_;
};

}  // namespace

std::string_view toString(HintKind kind) {
  return kKindNames[static_cast<std::size_t>(kind)];
}

std::optional<HintKind> hintKindFromString(std::string_view raw) {
  // The comparison is exact, so a name in another case gives no kind.
  for (HintKind kind : allHintKinds) {
    if (toString(kind) == raw) return kind;
  }
  return std::nullopt;
}

bool focusesInsteadOfPressing(HintKind kind) {
  return kind == HintKind::field;
}

bool prefersRealClick(HintKind kind) {
  return kind == HintKind::row || kind == HintKind::slider;
}

// ---- Roles --------------------------------------------------------------------------------

const HintRoles::RoleSet& HintRoles::skipped() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid; the other two sets work the same way.
  static const RoleSet roles = {"AXMenuBar", "AXStaticText", "AXImage", "AXValueIndicator",
                                "AXRuler",   "AXGrowArea",   "AXMatte"};
  return roles;
}

const HintRoles::RoleSet& HintRoles::clipping() {
  static const RoleSet roles = {"AXScrollArea", "AXWebArea"};
  return roles;
}

const HintRoles::RoleSet& HintRoles::windowButtons() {
  static const RoleSet roles = {"AXCloseButton", "AXMinimizeButton", "AXZoomButton",
                                "AXFullScreenButton"};
  return roles;
}

std::optional<HintKind> HintRoles::kind(std::string_view role,
                                        const std::optional<std::string>& subrole) {
  auto oneOf = [](std::string_view text, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), text) != names.end();
  };
  const bool tabButton = subrole && *subrole == "AXTabButton";
  // The subrole is checked before the role table, because a window's close or zoom button also has
  // the role AXButton and would otherwise be given a hint.
  if (subrole && windowButtons().count(*subrole)) return std::nullopt;
  // Secure fields may be marked by subrole alone, with a plain text field as their role, so this
  // has to come before the test that returns `field`.
  if (role == "AXSecureTextField" || (subrole && *subrole == "AXSecureTextField")) {
    return std::nullopt;
  }
  if (oneOf(role, {"AXButton", "AXPopUpButton", "AXMenuButton", "AXDisclosureTriangle",
                   "AXIncrementor", "AXColorWell", "AXDockItem"})) {
    return tabButton ? HintKind::tab : HintKind::button;
  }
  if (role == "AXLink") return HintKind::link;
  if (oneOf(role, {"AXCheckBox", "AXSwitch"})) return HintKind::toggle;
  // A radio button with the tab subrole is a tab in a tab bar; any other is treated like a check
  // box.
  if (role == "AXRadioButton") return tabButton ? HintKind::tab : HintKind::toggle;
  if (role == "AXTab") return HintKind::tab;
  if (oneOf(role, {"AXTextField", "AXTextArea", "AXComboBox", "AXSearchField"})) {
    return HintKind::field;
  }
  if (role == "AXRow") return HintKind::row;
  if (oneOf(role, {"AXMenuItem", "AXMenuBarItem"})) return HintKind::menuItem;
  if (role == "AXSlider") return HintKind::slider;
  return std::nullopt;
}

bool HintRoles::allowedInsideRow(HintKind kind) {
  return kind == HintKind::button || kind == HintKind::link || kind == HintKind::toggle;
}

bool HintRoles::isLeaf(HintKind kind) {
  return kind != HintKind::row;
}

// ---- Targets ------------------------------------------------------------------------------

std::optional<Rect> HintTargets::visiblePart(const Rect& frame, const Rect& clip) {
  // Frames without a positive size are refused before intersecting.
  if (frame.width() <= 0 || frame.height() <= 0) return std::nullopt;
  const Rect visible = frame.intersection(clip);
  // The minimum applies to the part left after clipping, so a large element scrolled almost out of
  // view gets no visible part.
  if (visible.isEmpty() || visible.width() < minimumSide || visible.height() < minimumSide) {
    return std::nullopt;
  }
  return visible;
}

std::vector<HintCandidate> HintTargets::clean(const std::vector<HintCandidate>& candidates,
                                              std::int64_t limit) {
  std::vector<HintCandidate> kept;
  CornerGrid grid;
  for (const HintCandidate& c : candidates) {
    // Small frames are dropped before they reach the grid, so they cannot cause a larger neighbour
    // to be taken for a duplicate.
    if (c.frame.width() < minimumSide || c.frame.height() < minimumSide) continue;
    // The first of several near-duplicates in input order is kept, so the caller's order decides
    // which one survives.
    if (grid.hasNearDuplicate(c.frame)) continue;
    grid.add(c.frame);
    kept.push_back(c);
  }
  std::vector<HintCandidate> ordered = readingOrder(std::move(kept));
  const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));
  // Cutting after the sort keeps the first targets in reading order rather than the first ones
  // collected. A limit of zero or less gives an empty list.
  if (ordered.size() > keep) ordered.resize(keep);
  return ordered;
}

std::vector<HintCandidate> HintTargets::readingOrder(std::vector<HintCandidate> candidates) {
  std::vector<std::size_t> order(candidates.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return lessNaNLast(candidates[a].frame.midY(), candidates[b].frame.midY());
  });
  auto byMinX = [&](std::size_t a, std::size_t b) {
    return lessNaNLast(candidates[a].frame.minX(), candidates[b].frame.minX());
  };
  std::size_t rowStart = 0;
  for (std::size_t i = 1; i <= order.size(); ++i) {
    // Each frame is compared with the first of its row, not with the one before it, so a row
    // cannot drift downwards. Vertical centres of 100, 110 and 114 give one row of two and a new
    // row at 114. The pass with `i` equal to the size closes the last row. A NaN centre joins no
    // row, as the comparison is false.
    const bool joins =
        i < order.size() &&
        candidates[order[i]].frame.midY() - candidates[order[rowStart]].frame.midY() <= 12;
    if (joins) continue;
    // Equal left edges keep the vertical order of the first sort, since this one is stable too.
    std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(rowStart),
                     order.begin() + static_cast<std::ptrdiff_t>(i), byMinX);
    rowStart = i;
  }
  std::vector<HintCandidate> out;
  out.reserve(candidates.size());
  // Moving out is fine only here, after both sorts, because their comparisons read `candidates`.
  for (std::size_t i : order) out.push_back(std::move(candidates[i]));
  return out;
}

// ---- Labels -------------------------------------------------------------------------------

std::vector<std::string> HintLabels::make(std::int64_t count, std::string_view alphabet) {
  std::vector<std::string> letters;
  const std::string lower = text::lowercased(alphabet);
  text::forEachGrapheme(lower, [&](std::string_view character) {
    // Repeated letters are dropped after lower-casing, since using one twice would produce equal
    // labels.
    if (text::isLetter(text::firstCodePoint(character)) &&
        std::find(letters.begin(), letters.end(), character) == letters.end()) {
      letters.emplace_back(character);
    }
    return true;
  });
  // A single letter cannot give several labels of which none begins another, and it would make the
  // division by `k - 1` below divide by zero.
  if (count < 1 || letters.size() < 2) return {};
  if (count == 1) return {std::string()};

  // The queue holds each entry as its parent's position and its last letter; only the
  // entries handed back are spelt out.
  struct Entry {
    std::size_t parent;
    std::size_t letter;
    std::size_t length;
  };
  const auto wanted = static_cast<std::size_t>(count);
  const std::size_t k = letters.size();
  std::vector<Entry> queue;
  // The reservation is capped so that a huge count does not claim all its memory at once; the
  // queue can still grow past it.
  queue.reserve(std::min<std::size_t>(wanted + wanted / (k - 1) + k + 1, std::size_t{1} << 24));
  // The root stands for the empty label. It is its own parent, so walks up the queue stop at
  // length 0.
  queue.push_back({0, 0, 0});
  std::size_t head = 0;
  while (true) {
    // Each pass replaces the oldest entry with its `k` extensions, a net gain of `k - 1`. For
    // letters a and s and three labels, the root gives "a" and "s", then "a" gives "aa" and "as",
    // leaving "s", "aa" and "as". Extended entries lie before `head` and are not handed out, so no
    // label begins another.
    const std::size_t taken = head++;
    // Copied out first, because `push_back` may move the queue's storage.
    const std::size_t length = queue[taken].length + 1;
    for (std::size_t letter = 0; letter < k; ++letter) queue.push_back({taken, letter, length});
    // The last pass can leave more entries than wanted; the surplus is at the tail, among the
    // longest.
    if (queue.size() - head >= wanted) break;
  }
  std::vector<std::string> labels(wanted);
  for (std::size_t i = 0; i < wanted; ++i) {
    // Spelt from the last letter back to the first, walking up the parents.
    std::size_t bytes = 0;
    for (std::size_t at = head + i; queue[at].length > 0; at = queue[at].parent) {
      // A letter can take several bytes, so the label's size is summed before it is filled from
      // the end.
      bytes += letters[queue[at].letter].size();
    }
    std::string& label = labels[i];
    label.resize(bytes);
    for (std::size_t at = head + i; queue[at].length > 0; at = queue[at].parent) {
      const std::string& letter = letters[queue[at].letter];
      bytes -= letter.size();
      label.replace(bytes, letter.size(), letter);
    }
  }
  return labels;
}

bool HintLabels::isPrefixFree(const std::vector<std::string>& labels) {
  std::vector<std::string_view> sorted(labels.begin(), labels.end());
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    // Checking neighbours is enough: after sorting, whatever stands between a label and a longer
    // one that starts with it also starts with it. Equal labels fail the test, as does an empty
    // label beside any other.
    if (sorted[i].substr(0, sorted[i - 1].size()) == sorted[i - 1]) return false;
  }
  return true;
}

}  // namespace kelvo
