/*
 * Works out what restoring a workspace has to do, without doing it: which open window stands for
 * which saved one and where it goes, and which displays need a new place or mode. `windowMoves`
 * first matches windows through `assign`, then pairs displays, then scales each saved frame from
 * its old display to the new one. `displayChanges` uses the same display pairing on its own.
 * Results refer to windows by index into the caller's lists, so those lists must stay unchanged
 * until the moves are carried out.
 */
#include "Workspaces/WorkspacePlanner.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "Platform/Text.h"
#include "Workspaces/DisplayMatcher.h"
#include "Workspaces/FrameMapper.h"

namespace kelvo {

namespace WindowMatcher {

namespace {

// Titles compare as texts, not bytes: a document name the system hands over decomposed
// ("e" + U+0301) equals the same name composed, so both sides are taken in NFC.
std::string composed(std::string_view title) {
  // ASCII text is already in NFC, so the common title skips normalising. The cast matters where
  // `char` is signed, as bytes from 0x80 up would otherwise be negative and pass the test.
  const bool ascii = std::all_of(title.begin(), title.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? std::string(title) : text::nfc(title);
}

// A title as the similar-title pass compares it.
struct Folded {
  std::string lower;
  bool longEnough = false;
};

Folded fold(std::string_view title) {
  // Composing follows lower-casing so that the stored text is in NFC whatever lower-casing yields.
  Folded folded{composed(text::lowercased(title)), false};
  // At least three characters: more is left after the first two. Counting stops there, so a
  // long title costs no more than a short one.
  folded.longEnough = text::graphemePrefix(folded.lower, 2).size() < folded.lower.size();
  return folded;
}

// Containment counts in both directions, so "report" relates to "report - edited" whichever was
// saved. The length test stops an empty or very short title from relating to almost anything,
// since every text contains the empty one.
bool relate(const Folded& a, const Folded& b) {
  if (!a.longEnough || !b.longEnough) return false;
  return a.lower.find(b.lower) != std::string::npos || b.lower.find(a.lower) != std::string::npos;
}

}  // namespace

// Matches in three rounds, from strict to loose: equal titles, similar titles, then list order
// alone. Each round finishes for all saved windows before the next begins, so a loose match cannot
// take a window that another fits exactly. With "Notes" and "Notes 2" saved and only "Notes 2"
// open, the second saved window gets it, although the first is similar and comes earlier. Windows
// are paired only within one app, and each is used at most once.
std::vector<Assignment> assign(std::span<const WindowSnapshot> saved,
                               std::span<const LiveWindowInfo> live) {
  // The open windows of each app, in ascending index order.
  std::unordered_map<std::string_view, std::vector<std::size_t>> liveByApp;
  // The map's keys are views into the strings of `live`, which must outlive it.
  for (std::size_t l = 0; l < live.size(); ++l) liveByApp[live[l].bundleID].push_back(l);

  std::vector<Assignment> result;
  std::vector<bool> assigned(saved.size(), false);
  std::vector<bool> taken(live.size(), false);
  auto candidates = [&](std::size_t s) -> const std::vector<std::size_t>* {
    auto app = liveByApp.find(saved[s].bundleID);
    return app == liveByApp.end() ? nullptr : &app->second;
  };
  auto take = [&](std::size_t s, std::size_t l) {
    result.push_back({s, l});
    assigned[s] = true;
    taken[l] = true;
  };
  // Each pass offers every saved window still unassigned the first free open window of its
  // app, in index order, that `fits`.
  auto pass = [&](auto fits) {
    for (std::size_t s = 0; s < saved.size(); ++s) {
      if (assigned[s]) continue;
      const auto* windows = candidates(s);
      if (windows == nullptr) continue;
      for (std::size_t l : *windows) {
        if (!taken[l] && fits(s, l)) {
          take(s, l);
          break;
        }
      }
    }
  };

  // Composed and lower-cased titles, made only for the windows a pass reaches.
  std::vector<std::optional<std::string>> savedTitles(saved.size());
  std::vector<std::optional<std::string>> liveTitles(live.size());
  pass([&](std::size_t s, std::size_t l) {
    // Two untitled windows are not taken as equal; an empty title waits for the last round, as it
    // is too short for the similar one.
    if (saved[s].title.empty()) return false;
    if (!savedTitles[s]) savedTitles[s] = composed(saved[s].title);
    if (!liveTitles[l]) liveTitles[l] = composed(live[l].title);
    return *liveTitles[l] == *savedTitles[s];
  });

  std::vector<std::optional<Folded>> savedFolded(saved.size());
  std::vector<std::optional<Folded>> liveFolded(live.size());
  pass([&](std::size_t s, std::size_t l) {
    if (!savedFolded[s]) savedFolded[s] = fold(saved[s].title);
    if (!savedFolded[s]->longEnough) return false;
    if (!liveFolded[l]) liveFolded[l] = fold(live[l].title);
    return relate(*savedFolded[s], *liveFolded[l]);
  });

  std::vector<std::size_t> rest;
  for (std::size_t s = 0; s < saved.size(); ++s) {
    if (!assigned[s]) rest.push_back(s);
  }
  // Saved windows choose in capture order, and each takes the free window of lowest order. Saved
  // orders 5 and 2 against open orders 7 and 3 pair 2 with 3, then 5 with 7. Equal orders go to
  // the lower index on both sides.
  std::stable_sort(rest.begin(), rest.end(),
                   [&](std::size_t a, std::size_t b) { return saved[a].order < saved[b].order; });
  for (std::size_t s : rest) {
    const auto* windows = candidates(s);
    if (windows == nullptr) continue;
    std::optional<std::size_t> best;
    for (std::size_t l : *windows) {
      if (!taken[l] && (!best || live[l].order < live[*best].order)) best = l;
    }
    if (best) take(s, *best);
  }

  // The rounds append in the order they match, so this restores saved order. A saved index occurs
  // once at most, which leaves no ties.
  std::sort(result.begin(), result.end(),
            [](const Assignment& a, const Assignment& b) { return a.saved < b.saved; });
  return result;
}

}  // namespace WindowMatcher

namespace WorkspacePlanner {

std::vector<Move> windowMoves(const Workspace& workspace, std::span<const DisplayInfo> displays,
                              std::span<const LiveWindowInfo> live,
                              const std::optional<std::set<std::size_t>>& only) {
  const auto& windows = workspace.windows;
  // `chosen` translates a position in `snapshots` back to the workspace's own index. With `only`
  // holding 1 and 3, snapshot 1 is window 3. Filtering before matching also keeps windows that
  // were left out from claiming open ones.
  std::vector<std::size_t> chosen;
  if (only) {
    // Ascending, as the set keeps them; a number that names no window has nothing to restore.
    for (std::size_t index : *only) {
      if (index < windows.size()) chosen.push_back(index);
    }
  } else {
    chosen.resize(windows.size());
    for (std::size_t i = 0; i < chosen.size(); ++i) chosen[i] = i;
  }
  std::vector<WindowSnapshot> snapshots;
  snapshots.reserve(chosen.size());
  for (std::size_t index : chosen) snapshots.push_back(windows[index]);

  const auto assignments = WindowMatcher::assign(snapshots, live);
  if (assignments.empty()) return {};

  const auto partners = DisplayMatcher::pair(workspace.displays, displays);
  std::vector<std::string> savedKeys;
  savedKeys.reserve(workspace.displays.size());
  for (const auto& display : workspace.displays) savedKeys.push_back(display.key());

  std::vector<Move> moves;
  moves.reserve(assignments.size());
  for (const auto& assignment : assignments) {
    const WindowSnapshot& snapshot = snapshots[assignment.saved];
    // Both pointers are borrowed, from `workspace.displays` for the source and from `partners` or
    // `displays` for the target, so `partners` has to live as long as this loop.
    const DisplayInfo* source = nullptr;
    const DisplayInfo* target = nullptr;
    if (snapshot.displayKey) {
      // Finds the first saved display with the key, which is also the one `pair` works with when
      // several share it.
      auto at = std::find(savedKeys.begin(), savedKeys.end(), *snapshot.displayKey);
      if (at != savedKeys.end()) source = &workspace.displays[at - savedKeys.begin()];
      auto partner = partners.find(*snapshot.displayKey);
      if (partner != partners.end()) target = &partner->second;
    }
    // Without a partner the window goes to the display its saved frame overlaps most, else to the
    // first one. A known source still scales the frame there; an unknown source, or no display at
    // all, leaves the frame as saved.
    if (target == nullptr) {
      if (auto index = FrameMapper::displayIndex(snapshot.frame, displays)) {
        target = &displays[*index];
      } else if (!displays.empty()) {
        target = &displays.front();
      }
    }
    moves.push_back({chosen[assignment.saved], assignment.live,
                     FrameMapper::map(snapshot.frame, source, target)});
  }
  return moves;
}

std::vector<DisplayChange> displayChanges(std::span<const DisplayInfo> saved,
                                          std::span<const DisplayInfo> current) {
  if (saved.empty()) return {};
  const auto partners = DisplayMatcher::pair(saved, current);
  auto anchor = std::find_if(saved.begin(), saved.end(),
                             [](const DisplayInfo& display) { return display.isMain; });
  if (anchor == saved.end()) anchor = saved.begin();
  // All origins below are measured from the anchor, so without its partner there is no fixed point
  // and nothing is changed.
  if (!partners.contains(anchor->key())) return {};

  std::vector<DisplayChange> changes;
  for (const auto& display : saved) {
    auto partner = partners.find(display.key());
    if (partner == partners.end()) continue;
    const DisplayInfo& now = partner->second;
    // The anchor itself gets 0, 0. If it was saved at x 100 and another display at x 2020, that
    // one's origin is x 1920.
    const geometry::Point origin{display.frame.minX() - anchor->frame.minX(),
                                 display.frame.minY() - anchor->frame.minY()};
    std::optional<DisplayModeSpec> mode;
    // A display saved without a mode asks for none, so it can be moved but keeps its current mode.
    if (display.mode && display.mode != now.mode) mode = display.mode;
    // A display already in place with no mode to change is left out, so a desk that matches yields
    // an empty list.
    if (!mode && now.frame.minX() == origin.x && now.frame.minY() == origin.y) continue;
    changes.push_back({now.id, origin, mode});
  }
  return changes;
}

}  // namespace WorkspacePlanner

}  // namespace kelvo
