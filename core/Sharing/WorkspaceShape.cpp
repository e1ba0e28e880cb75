/*
 * Converts a workspace to a form that does not depend on the displays it was saved on, and back
 * again. On the way out, display positions become offsets from the main display and window frames
 * become fractions of a display's visible frame. On the way in, every allowed pairing of shared
 * and attached displays is scored, the best one is graded, and the fractions are multiplied out on
 * the paired display or on a fallback. Windows refer to displays by index, so the order of the
 * shared display list must stay as it was when the windows were written.
 */
#include "Sharing/WorkspaceShape.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "Platform/Numeric.h"
#include "Platform/Text.h"
#include "Platform/Uuid.h"
#include "Workspaces/FrameMapper.h"

namespace kelvo {
namespace {

// A frame value from another program may be anything; a non-finite one counts as 0.
double finiteOrZero(double v) {
  return std::isfinite(v) ? v : 0.0;
}

// The nearest whole number, halves away from zero, with magnitudes held to 10^9 first so
// that nothing outside a display's plausible range can overflow.
std::int64_t whole(double v) {
  constexpr double limit = 1e9;
  // The finite check comes before the clamp, so an infinity becomes 0 and not the limit. 2.5 gives
  // 3 and -2.5 gives -3.
  return numeric::saturating<std::int64_t>(std::round(std::clamp(finiteOrZero(v), -limit, limit)));
}

std::string prefix(std::string_view text, std::size_t characters) {
  // Counts graphemes and not bytes, so a cut never falls inside an accented letter or an emoji.
  return std::string(text::graphemePrefix(text, characters));
}

std::string countText(std::int64_t n) {
  return std::to_string(n) + (n == 1 ? " display" : " displays");
}

enum class Side { before, level, after };
// Offsets from -40 to 40 inclusive count as level, so slightly misaligned displays still agree: 40
// is level, 41 is after.
Side sideOf(std::int64_t v) {
  if (v < -40) return Side::before;
  if (v > 40) return Side::after;
  return Side::level;
}

double currentAspect(const DisplayInfo& c) {
  // A height of 1 or less, zero and negative included, is replaced by 1 to keep the division
  // defined.
  double h = c.frame.height();
  return c.frame.width() / (h <= 1 ? 1.0 : h);
}

double sharedAspect(const ShapeDisplay& s) {
  return static_cast<double>(s.width) / static_cast<double>(std::max<std::int64_t>(s.height, 1));
}

std::int64_t currentWidth(const DisplayInfo& c) {
  return numeric::saturating<std::int64_t>(c.frame.width());
}

// Widths within 3 %: 100 * max <= 103 * min, in a type that cannot overflow.
bool widthsExact(std::int64_t a, std::int64_t b) {
  // For 1920 the limit is 103 * 1920 = 197760, so 1977 passes (197700) and 1978 does not (197800).
  const __int128 hi = std::max(a, b);
  const __int128 lo = std::min(a, b);
  return 100 * hi <= 103 * lo;
}

// Stricter than pairScore, which accepts aspect ratios up to 12 % apart: here both aspect and
// width must be within 3 %. Position and the main flag play no part, so a pair can be exact in a
// different arrangement.
bool exactPair(const ShapeDisplay& s, const DisplayInfo& c) {
  if (s.builtin != c.isBuiltin) return false;
  const double ac = currentAspect(c);
  return std::fabs(sharedAspect(s) - ac) < ac * 0.03 && widthsExact(s.width, currentWidth(c));
}

// Backtracking over the shared displays, one per recursion level. `assignment` and `taken` hold
// the branch being tried, `best` the highest total so far. `scores` is a reference, so the matrix
// must outlive the search.
struct Search {
  const std::vector<std::vector<std::int64_t>>& scores;
  std::size_t sharedSearched;
  std::size_t currentUsed;
  std::vector<std::int64_t> assignment;  // -1: unpaired
  std::vector<bool> taken;
  std::vector<std::int64_t> best;
  std::int64_t bestTotal = 0;

  void run(std::size_t i, std::int64_t total) {
    if (i == sharedSearched) {
      // Strictly greater, so the first pairing found wins a tie, and `best` stays all -1 when
      // nothing can be paired.
      if (total > bestTotal) {
        bestTotal = total;
        best = assignment;
      }
      return;
    }
    for (std::size_t c = 0; c < currentUsed; ++c) {
      // pairScore starts at 4 for an acceptable shape, so 5 asks for at least one further
      // agreement, and its -100 rejections never get through.
      if (taken[c] || scores[i][c] < 5) continue;
      taken[c] = true;
      assignment[i] = static_cast<std::int64_t>(c);
      run(i + 1, total + scores[i][c]);
      // Both marks are undone before the next candidate, or later branches would see this display
      // as still in use.
      assignment[i] = -1;
      taken[c] = false;
    }
    // Leaving this display unpaired must be tried too, since a later shared display may score
    // higher with the current display it would have taken.
    run(i + 1, total);
  }
};

}  // namespace

std::string_view DisplayShapeQuality::rawValue(DisplayShapeMatch::Quality quality) {
  switch (quality) {
    case DisplayShapeMatch::Quality::exact:
      return "exact";
    case DisplayShapeMatch::Quality::close:
      return "close";
    case DisplayShapeMatch::Quality::partial:
      return "partial";
    case DisplayShapeMatch::Quality::none:
      break;
  }
  return "none";
}

// Unknown text gives nothing, which differs from the text "none", a valid quality.
std::optional<DisplayShapeMatch::Quality> DisplayShapeQuality::fromRawValue(std::string_view raw) {
  for (auto q : {DisplayShapeMatch::Quality::exact, DisplayShapeMatch::Quality::close,
                 DisplayShapeMatch::Quality::partial, DisplayShapeMatch::Quality::none}) {
    if (rawValue(q) == raw) return q;
  }
  return std::nullopt;
}

std::string DisplayShapeMatch::summary() const {
  switch (quality) {
    case Quality::exact:
      return "Fits your setup: " + countText(sharedCount) + " in the same arrangement.";
    case Quality::close:
      return "Close to your setup: windows are scaled to your " + countText(currentCount) + ".";
    case Quality::partial:
      return "Made for " + countText(sharedCount) + "; you have " + countText(currentCount) +
             ". Windows from a missing display go to your main display.";
    case Quality::none:
      break;
  }
  // Quality none also covers a workspace that lists no displays, which gets its own sentence
  // instead of "Made for 0 displays".
  if (sharedCount == 0) return "No display layout in this workspace.";
  return "Made for " + countText(sharedCount) +
         "; none of yours match, so windows go to your main display.";
}

namespace WorkspaceShape {

SharedWorkspace make(const Workspace& w) {
  const DisplayInfo* main = nullptr;
  for (const auto& d : w.displays) {
    if (d.isMain) {
      main = &d;
      break;
    }
  }
  // When no display is flagged main the first one stands in, so `main` is null only for an empty
  // display list.
  if (!main && !w.displays.empty()) main = &w.displays.front();
  // The main display's corner becomes (0, 0). With the main display at x 1920 and another at x 0,
  // the other is stored at -1920.
  const double originX = main ? finiteOrZero(main->frame.minX()) : 0.0;
  const double originY = main ? finiteOrZero(main->frame.minY()) : 0.0;

  std::vector<const DisplayInfo*> sorted;
  for (const auto& d : w.displays) sorted.push_back(&d);
  // Left to right, then by y, with ties kept in their saved order. Non-finite values are replaced
  // because a NaN would break the strict ordering that the sort requires.
  std::stable_sort(sorted.begin(), sorted.end(), [](const DisplayInfo* a, const DisplayInfo* b) {
    const double ax = finiteOrZero(a->frame.minX()), bx = finiteOrZero(b->frame.minX());
    if (ax != bx) return ax < bx;
    return finiteOrZero(a->frame.minY()) < finiteOrZero(b->frame.minY());
  });

  SharedWorkspace out;
  out.name = prefix(w.name, 80);
  for (const DisplayInfo* d : sorted) {
    ShapeDisplay s;
    s.name = prefix(d->name, 120);
    s.builtin = d->isBuiltin;
    // Compared by id and not by the display's own flag, so a first display standing in as main is
    // marked too.
    s.main = main && d->id == main->id;
    s.width = whole(d->frame.width());
    s.height = whole(d->frame.height());
    s.x = whole(finiteOrZero(d->frame.minX()) - originX);
    s.y = whole(finiteOrZero(d->frame.minY()) - originY);
    out.displays.push_back(std::move(s));
  }

  const std::size_t windowCount = std::min<std::size_t>(w.windows.size(), 100);
  // Takes the first 100 windows at most, and none without a display, since a fraction needs a
  // frame to refer to.
  for (std::size_t i = 0; i < windowCount && !sorted.empty(); ++i) {
    const WindowSnapshot& win = w.windows[i];
    const geometry::Rect frame(finiteOrZero(win.frame.minX()), finiteOrZero(win.frame.minY()),
                               finiteOrZero(win.frame.width()), finiteOrZero(win.frame.height()));
    // An index into `sorted`, which has the same order as `out.displays`. The saved key is tried
    // first, then the display holding the window's center, then the main display; each loop stops
    // once an earlier one has set the index.
    std::optional<std::size_t> index;
    if (win.displayKey) {
      for (std::size_t k = 0; k < sorted.size() && !index; ++k) {
        if (sorted[k]->key() == *win.displayKey) index = k;
      }
    }
    for (std::size_t k = 0; k < sorted.size() && !index; ++k) {
      if (sorted[k]->frame.contains({frame.midX(), frame.midY()})) index = k;
    }
    for (std::size_t k = 0; k < sorted.size() && !index && main; ++k) {
      if (sorted[k]->id == main->id) index = k;
    }
    const std::size_t di = index.value_or(0);
    const geometry::Rect& v = sorted[di]->visibleFrame;
    const double vw = finiteOrZero(v.width()), vh = finiteOrZero(v.height());
    // A visible frame without area cannot be divided by, so its windows are left out.
    if (!(vw > 0) || !(vh > 0)) continue;
    ShapeWindow s;
    s.bundleID = win.bundleID;
    s.appName = prefix(win.appName, 120);
    s.display = static_cast<std::int64_t>(di);
    // On a visible frame starting at 0 and 1600 wide, a window at x 400 and 800 wide gives x 0.25
    // and width 0.5. The range -0.5 to 1.5 keeps windows that hang over an edge, and the size
    // floor of 0.01 keeps them from vanishing.
    s.x = std::clamp((frame.minX() - finiteOrZero(v.minX())) / vw, -0.5, 1.5);
    s.y = std::clamp((frame.minY() - finiteOrZero(v.minY())) / vh, -0.5, 1.5);
    s.width = std::clamp(frame.width() / vw, 0.01, 2.0);
    s.height = std::clamp(frame.height() / vh, 0.01, 2.0);
    // A quotient of huge finite values can still be NaN-free but infinite; clamp covered it.
    out.windows.push_back(std::move(s));
  }

  if (w.audioOutput) out.audioOutput = w.audioOutput->name;
  if (w.audioInput) out.audioInput = w.audioInput->name;
  out.focusOn = w.focusOn;
  // The first 50 apps at most; the minimum with the size keeps the end iterator within the vector.
  out.apps.assign(w.appsToOpen.begin(),
                  w.appsToOpen.begin() +
                      static_cast<std::ptrdiff_t>(std::min<std::size_t>(w.appsToOpen.size(), 50)));
  out.parts = w.parts;
  return out;
}

// Returns -100 for a pair that must not be made, else 4 to 11. A shared 1920x1080 and a current
// 2560x1440, both external and main, get 4, 2 for equal aspect, 1 for both being main and 3 for
// position: 10. The width ratio of 1.33 earns nothing.
std::int64_t pairScore(const ShapeDisplay& s, const DisplayInfo& c, geometry::Point origin) {
  if (s.builtin != c.isBuiltin) return -100;
  const double as = sharedAspect(s);
  const double ac = currentAspect(c);
  const double d = std::fabs(as - ac) / (ac <= 0.01 ? 0.01 : ac);
  // Written as a negation so that a NaN difference, from a non-finite frame, is rejected as well.
  if (!(d < 0.12)) return -100;
  std::int64_t score = 4;
  if (d < 0.03) score += 2;
  const std::int64_t wc = currentWidth(c);
  const double hi = static_cast<double>(std::max(s.width, wc));
  const double lo = static_cast<double>(std::max<std::int64_t>(std::min(s.width, wc), 1));
  if (hi / lo <= 1.15) score += 1;
  // Also earned when neither display is main.
  if (s.main == c.isMain) score += 1;
  // Shared positions are already relative to their main display, so the current ones are made
  // relative here before sides are compared. Agreement left to right counts twice as much as
  // agreement in height.
  if (sideOf(s.x) == sideOf(whole(c.frame.minX() - origin.x))) score += 2;
  if (sideOf(s.y) == sideOf(whole(c.frame.minY() - origin.y))) score += 1;
  return score;
}

DisplayShapeMatch match(const std::vector<ShapeDisplay>& shared,
                        const std::vector<DisplayInfo>& current) {
  DisplayShapeMatch m;
  m.sharedCount = static_cast<std::int64_t>(shared.size());
  const std::size_t used = std::min(current.size(), maxMatchedDisplays);
  m.currentCount = static_cast<std::int64_t>(used);
  const std::size_t searched = std::min(shared.size(), maxMatchedDisplays);

  // Taken from the main display among those used, else the first, to mirror the origin that make()
  // subtracts.
  geometry::Point origin{0, 0};
  if (used > 0) {
    const DisplayInfo* o = &current.front();
    for (std::size_t c = 0; c < used; ++c) {
      if (current[c].isMain) {
        o = &current[c];
        break;
      }
    }
    origin = {o->frame.minX(), o->frame.minY()};
  }

  // Scored once up front, because the search meets the same pair in many branches.
  std::vector<std::vector<std::int64_t>> scores(searched, std::vector<std::int64_t>(used));
  for (std::size_t s = 0; s < searched; ++s) {
    for (std::size_t c = 0; c < used; ++c) scores[s][c] = pairScore(shared[s], current[c], origin);
  }
  Search search{scores,
                searched,
                used,
                std::vector<std::int64_t>(searched, -1),
                std::vector<bool>(used, false),
                std::vector<std::int64_t>(searched, -1),
                0};
  search.run(0, 0);

  bool allExact = true;
  for (std::size_t s = 0; s < searched; ++s) {
    if (search.best[s] < 0) continue;
    m.mapping[static_cast<std::int64_t>(s)] = search.best[s];
    allExact = allExact && exactPair(shared[s], current[static_cast<std::size_t>(search.best[s])]);
  }
  // Three shared displays with two paired is partial; two shared, both paired, with three attached
  // is close. Seven shared displays can never be better than partial, as six at most are searched.
  const auto paired = static_cast<std::int64_t>(m.mapping.size());
  if (paired == 0) {
    m.quality = DisplayShapeMatch::Quality::none;
  } else if (paired < m.sharedCount) {
    m.quality = DisplayShapeMatch::Quality::partial;
  } else if (m.sharedCount != m.currentCount || !allExact) {
    m.quality = DisplayShapeMatch::Quality::close;
  } else {
    m.quality = DisplayShapeMatch::Quality::exact;
  }
  return m;
}

Instantiated instantiate(const SharedWorkspace& sw, const std::vector<DisplayInfo>& displays,
                         Date now) {
  DisplayShapeMatch m = match(sw.displays, displays);
  // The fallback takes windows whose shared display has no partner. Without any attached display
  // it stays null and no window is placed, while the name, audio, apps and parts are still copied.
  const DisplayInfo* fallback = nullptr;
  for (const auto& d : displays) {
    if (d.isMain) {
      fallback = &d;
      break;
    }
  }
  if (!fallback && !displays.empty()) fallback = &displays.front();

  Workspace w;
  w.id = uuid::Uuid::random();
  w.name = sw.name;
  w.createdAt = now;
  w.updatedAt = now;
  std::set<std::string> keys;
  // The set of keys lets each display in once, however many windows land on it.
  const auto addDisplay = [&](const DisplayInfo& d) {
    if (keys.insert(d.key()).second) w.displays.push_back(d);
  };
  std::map<std::string, std::int64_t> perApp;
  for (const ShapeWindow& win : sw.windows) {
    const DisplayInfo* target = fallback;
    // The window's display index comes from the shared data and may name no display at all; it
    // then has no mapping entry and the fallback stays.
    auto it = m.mapping.find(win.display);
    if (it != m.mapping.end() && it->second >= 0 &&
        static_cast<std::size_t>(it->second) < displays.size()) {
      target = &displays[static_cast<std::size_t>(it->second)];
    }
    if (!target) continue;
    const geometry::Rect& v = target->visibleFrame;
    // Reverses the division in make(): x 0.25 on a visible frame starting at 0 and 2000 wide lands
    // at 500.
    const geometry::Rect placed(v.minX() + win.x * v.width(), v.minY() + win.y * v.height(),
                                win.width * v.width(), win.height * v.height());
    WindowSnapshot snap;
    snap.bundleID = win.bundleID;
    snap.appName = win.appName;
    snap.frame = FrameMapper::clamp(placed.integral(), v);
    snap.displayKey = target->key();
    // Numbers each app's windows 0, 1, 2 in shared order; a new map entry starts at 0.
    snap.order = perApp[win.bundleID]++;
    w.windows.push_back(std::move(snap));
    addDisplay(*target);
  }
  // Adds paired displays that received no window, after those that did.
  for (const auto& [s, c] : m.mapping) {
    if (c >= 0 && static_cast<std::size_t>(c) < displays.size()) {
      addDisplay(displays[static_cast<std::size_t>(c)]);
    }
  }
  if (sw.audioOutput) w.audioOutput = AudioDeviceRef{"", *sw.audioOutput};
  if (sw.audioInput) w.audioInput = AudioDeviceRef{"", *sw.audioInput};
  w.focusOn = sw.focusOn;
  w.appsToOpen = sw.apps;
  w.parts = sw.parts;
  // Must follow the copy of `parts`, which would otherwise bring back the shared value.
  w.parts.displays = false;
  return {std::move(w), std::move(m)};
}

}  // namespace WorkspaceShape
}  // namespace kelvo
