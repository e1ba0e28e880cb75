/*
 * Finds the call in progress and the owner of a helper process from bundle identifiers, and holds
 * the default audio devices while locked. The lookups keep no state: they scan fixed tables or the
 * list passed in. The guard's methods share the two held devices, the locked flag and the times of
 * recent switch-backs. defaultsChanged compares the new defaults with the held devices and answers
 * with one reaction; until lock has been called it answers None.
 */
#include "Audio/CallGuard.h"

#include <algorithm>

namespace kelvo {

namespace CallApps {

constinit const std::array<Row, 12> calls = {{
    {"us.zoom.", "Zoom"},
    {"com.microsoft.teams", "Teams"},
    {"com.apple.FaceTime", "FaceTime"},
    {"com.apple.avconferenced", "FaceTime"},
    {"com.cisco.webex", "Webex"},
    {"Cisco-Systems.Spark", "Webex"},
    {"com.webex.", "Webex"},
    {"com.tinyspeck.slackmacgap", "Slack"},
    {"com.hnc.Discord", "Discord"},
    {"com.skype.", "Skype"},
    {"com.around.", "Around"},
    {"com.loom.desktop", "Loom"},
}};

constinit const std::array<Row, 10> browsers = {{
    {"com.google.Chrome", "Chrome"},
    {"com.apple.Safari", "Safari"},
    {"com.apple.WebKit", "Safari"},
    {"company.thebrowser.", "Arc"},
    {"org.mozilla.firefox", "Firefox"},
    {"com.microsoft.edgemac", "Edge"},
    {"com.brave.Browser", "Brave"},
    {"com.vivaldi.Vivaldi", "Vivaldi"},
    {"com.operasoftware.Opera", "Opera"},
    {"app.zen-browser.zen", "Zen"},
}};

namespace {

template <std::size_t N>
std::optional<std::string> firstMatch(const std::array<Row, N>& rows, std::string_view bundleID) {
  for (const Row& row : rows) {
    if (bundleID.starts_with(row.prefix)) return std::string(row.name);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> callAppName(std::string_view bundleID) {
  return firstMatch(calls, bundleID);
}

std::optional<std::string> browserName(std::string_view bundleID) {
  return firstMatch(browsers, bundleID);
}

std::optional<std::string> activeCall(const std::vector<AudioProcessInfo>& processes) {
  for (const AudioProcessInfo& process : processes) {
    if (!process.isRunningInput) continue;
    if (auto name = callAppName(process.bundleID)) return name;
  }
  // Browsers get a second pass of their own: with Chrome recording first in the list and Zoom
  // second, the answer is still "Zoom".
  for (const AudioProcessInfo& process : processes) {
    if (!process.isRunningInput) continue;
    if (auto name = browserName(process.bundleID)) return *name + " call";
  }
  return std::nullopt;
}

}  // namespace CallApps

namespace AudioApps {

std::optional<std::string> owner(std::string_view bundleID,
                                 const std::vector<std::string>& running) {
  auto runs = [&](std::string_view id) {
    return std::find(running.begin(), running.end(), id) != running.end();
  };
  if (runs(bundleID)) return std::string(bundleID);
  // A web-content identifier such as "com.apple.WebKit.GPU" does not begin with Safari's own, so
  // the prefix search below could not lead to Safari.
  if (bundleID.starts_with("com.apple.WebKit") && runs("com.apple.Safari")) {
    return "com.apple.Safari";
  }
  const std::string* best = nullptr;
  for (const std::string& candidate : running) {
    // The size test comes first because it makes the index in the last test valid. The dot keeps
    // "com.google.Chromecast" from counting as a child of "com.google.Chrome".
    if (bundleID.size() <= candidate.size() || !bundleID.starts_with(candidate) ||
        bundleID[candidate.size()] != '.') {
      continue;
    }
    if (!best || candidate.size() > best->size()) best = &candidate;
  }
  if (!best) return std::nullopt;
  return *best;
}

}  // namespace AudioApps

void CallGuard::lock(std::optional<std::string> input, std::optional<std::string> output) {
  lockedInput_ = std::move(input);
  lockedOutput_ = std::move(output);
  isLocked_ = true;
  reverts_.clear();
}

void CallGuard::unlock() {
  lockedInput_.reset();
  lockedOutput_.reset();
  isLocked_ = false;
  reverts_.clear();
}

// Past switch-backs still count towards the limit, unlike after lock.
void CallGuard::accept(std::optional<std::string> input, std::optional<std::string> output) {
  if (!isLocked_) return;
  if (input) lockedInput_ = std::move(input);
  if (output) lockedOutput_ = std::move(output);
}

CallGuard::Reaction CallGuard::defaultsChanged(const std::optional<std::string>& input,
                                               const std::optional<std::string>& output,
                                               const std::set<std::string>& present, Date now) {
  if (!isLocked_) return {Reaction::None{}};
  bool adopted = false;
  // Whether the held device of one side must be switched back; adopts the new default when
  // the held one has gone.
  auto side = [&](std::optional<std::string>& held, const std::optional<std::string>& current) {
    if (!held || current == held) return false;
    if (present.contains(*held)) return true;
    // The new default may itself be absent; the side is then no longer held, and later changes to
    // it are ignored.
    held = current;
    adopted = true;
    return false;
  };
  // Both sides are worked out before either result is tested, so one side can adopt while the
  // other needs switching back; the reaction is then Revert.
  const bool revertInput = side(lockedInput_, input);
  const bool revertOutput = side(lockedOutput_, output);
  if (!revertInput && !revertOutput) {
    if (adopted) return {Reaction::Adopted{}};
    return {Reaction::None{}};
  }
  std::erase_if(reverts_, [&](Date t) { return now - t >= window; });
  reverts_.push_back(now);
  // The present switch-back is already in the list, and one that moves both sides counts once.
  // With the default limits, four within ten seconds are asked for and the fifth unlocks the
  // guard.
  if (static_cast<std::int64_t>(reverts_.size()) > maxReverts) {
    unlock();
    return {Reaction::GaveUp{}};
  }
  return {Reaction::Revert{revertInput ? lockedInput_ : std::nullopt,
                           revertOutput ? lockedOutput_ : std::nullopt}};
}

}  // namespace kelvo
