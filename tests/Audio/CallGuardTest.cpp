/*
 * Covers the guard that holds the audio devices during a call, and the lookups that turn bundle
 * ids into app names. A test locks the guard, reports the default devices, the devices present and
 * a time through `defaultsChanged`, then checks the returned reaction and what is held afterwards.
 * Times are plain numbers passed in, so no test waits for a clock. State builds up inside one
 * guard from call to call, so the order of the lines within a test matters.
 */
#include "Audio/CallGuard.h"

#include <gtest/gtest.h>

namespace kelvo {

// Reads the guard's private bookkeeping.
struct CallGuardTestView {
  // Hands out a reference into the guard instead of a copy: it shows later changes and must not
  // outlive the guard.
  static const std::vector<Date>& reverts(const CallGuard& guard) { return guard.reverts_; }
};

namespace {

using Reaction = CallGuard::Reaction;
const Reaction kNone{Reaction::None{}};
const Reaction kAdopted{Reaction::Adopted{}};
const Reaction kGaveUp{Reaction::GaveUp{}};
// Builds the expected switch-back. Each argument is the device to return to, and nullopt marks a
// side that needs no switch.
Reaction revert(std::optional<std::string> input, std::optional<std::string> output) {
  return {Reaction::Revert{std::move(input), std::move(output)}};
}

TEST(CallGuardRecord, StartsUnlockedWithItsLimits) {
  CallGuard guard;
  EXPECT_EQ(guard.lockedInput(), std::nullopt);
  EXPECT_EQ(guard.lockedOutput(), std::nullopt);
  EXPECT_FALSE(guard.isLocked());
  // At most 4 switch-backs within 10 seconds. The times in the give-up test are worked out from
  // these two values and must be changed along with them.
  EXPECT_EQ(guard.maxReverts, 4);
  EXPECT_EQ(guard.window, 10.0);
  EXPECT_TRUE(CallGuardTestView::reverts(guard).empty());
  EXPECT_EQ(guard, CallGuard{});
}

TEST(CallApps, ActiveCall) {
  struct Case {
    const char* name;
    std::vector<AudioProcessInfo> processes;
    std::optional<std::string> call;
  };
  // The two flags are recording and playing, in that order, and only recording makes a call. Call
  // apps are looked for in the whole list before any browser counts; among browsers, the first one
  // recording wins and its name gets " call" added.
  const Case cases[] = {
      {"a call app later in the list wins over a browser",
       {{1, "com.google.Chrome.helper", true, false}, {2, "us.zoom.xos", true, true}},
       "Zoom"},
      {"a browser helper", {{1, "com.google.Chrome.helper", true, false}}, "Chrome call"},
      {"web content of the system browser",
       {{1, "com.apple.WebKit.GPU", true, false}},
       "Safari call"},
      {"playing only never counts",
       {{1, "us.zoom.xos", false, true}, {2, "com.google.Chrome", false, true}},
       std::nullopt},
      {"the first recording browser",
       {{1, "org.mozilla.firefox", true, false}, {2, "com.google.Chrome", true, false}},
       "Firefox call"},
      {"prefix with case", {{1, "com.microsoft.teams2", true, false}}, "Teams"},
      {"case counts", {{1, "US.ZOOM.xos", true, false}}, std::nullopt},
      {"every Discord edition", {{1, "com.hnc.DiscordPTB", true, false}}, "Discord"},
      {"FaceTime's conference daemon", {{1, "com.apple.avconferenced", true, false}}, "FaceTime"},
      {"a bare prefix needs its dot", {{1, "com.skype", true, false}}, std::nullopt},
      {"nothing recording", {}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(CallApps::activeCall(c.processes), c.call) << c.name;
  // These sizes are fixed on purpose of the comparison: adding or removing an entry in either
  // table needs a new number here.
  EXPECT_EQ(CallApps::calls.size(), 12u);
  EXPECT_EQ(CallApps::browsers.size(), 10u);
  EXPECT_EQ(CallApps::callAppName("Cisco-Systems.Spark"), "Webex");
  EXPECT_EQ(CallApps::browserName("company.thebrowser.Browser"), "Arc");
  EXPECT_EQ(CallApps::browserName("us.zoom.xos"), std::nullopt);
}

TEST(AudioApps, Owner) {
  struct Case {
    const char* bundleID;
    std::vector<std::string> running;
    std::optional<std::string> owner;
  };
  // The owner is the longest running id that equals the bundle id or is a prefix of it ending at a
  // dot. For "a.b.c.d" both "a.b" and "a.b.c" fit, and the longer wins. Web content belongs to the
  // system browser if that is running, and otherwise falls back to the prefix search.
  const Case cases[] = {
      {"com.google.Chrome.helper.Renderer",
       {"com.google", "com.google.Chrome", "com.apple.Safari"},
       "com.google.Chrome"},
      {"com.google.Chrome", {"com.google", "com.google.Chrome"}, "com.google.Chrome"},
      {"com.apple.WebKit.WebContent", {"com.apple", "com.apple.Safari"}, "com.apple.Safari"},
      {"com.apple.WebKit.WebContent", {"com.apple"}, "com.apple"},
      {"com.apple.WebKit.WebContent", {"com.example"}, std::nullopt},
      // "com.google.Chrome" is no dotted prefix of "com.google.ChromeCanary".
      {"com.google.ChromeCanary", {"com.google.Chrome"}, std::nullopt},
      {"a.b.c", {"x.y", "a.c"}, std::nullopt},
      {"a.b.c", {"b.c", "a.b"}, "a.b"},
      {"a.bb.c", {"a", "a.bb"}, "a.bb"},
      {"a.b.c.d", {"a.b", "a.b.c", "a.x"}, "a.b.c"},
      {"x", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AudioApps::owner(c.bundleID, c.running), c.owner) << c.bundleID;
  }
}

TEST(CallGuard, LockAcceptUnlock) {
  CallGuard guard;
  // Without a lock there is nothing to update, so `accept` must not start holding devices by
  // itself.
  guard.accept("mic", "speakers");
  EXPECT_EQ(guard, CallGuard{});
  EXPECT_EQ(guard.defaultsChanged("other", "other", {"mic", "other"}, 0), kNone);

  guard.lock("mic", std::nullopt);
  EXPECT_TRUE(guard.isLocked());
  EXPECT_EQ(guard.lockedInput(), "mic");
  EXPECT_EQ(guard.lockedOutput(), std::nullopt);
  // Output is not held: its changes are ignored.
  EXPECT_EQ(guard.defaultsChanged("mic", "hdmi", {"mic", "hdmi"}, 0), kNone);
  // Held input present, no default input any more: switch back.
  EXPECT_EQ(guard.defaultsChanged(std::nullopt, "hdmi", {"mic", "hdmi"}, 1),
            revert("mic", std::nullopt));
  // On a locked guard, nullopt leaves a side as it was, while a given device is held from now on,
  // even on a side that was not held before.
  guard.accept(std::nullopt, "speakers");
  EXPECT_EQ(guard.lockedInput(), "mic");
  EXPECT_EQ(guard.lockedOutput(), "speakers");
  // The switch-back at time 1 is still on record: accepting a device does not reset the count.
  EXPECT_EQ(CallGuardTestView::reverts(guard), (std::vector<Date>{1}));
  guard.unlock();
  EXPECT_EQ(guard, CallGuard{});
}

TEST(CallGuard, Adoption) {
  CallGuard guard;
  guard.lock("mic", "headset");
  // The headset was unplugged and the system chose the speakers.
  EXPECT_EQ(guard.defaultsChanged("mic", "speakers", {"mic", "speakers"}, 0), kAdopted);
  EXPECT_EQ(guard.lockedOutput(), "speakers");
  // Taking over a new device is not a switch-back and uses up none of the limit.
  EXPECT_TRUE(CallGuardTestView::reverts(guard).empty());
  // A later switch away from the adopted device is switched back.
  EXPECT_EQ(guard.defaultsChanged("mic", "hdmi", {"mic", "speakers", "hdmi"}, 1),
            revert(std::nullopt, "speakers"));
  // An adoption on one side and a switch-back on the other: the switch-back, the adoption kept.
  EXPECT_EQ(guard.defaultsChanged("webcam", "hdmi", {"webcam", "speakers", "hdmi"}, 2),
            revert(std::nullopt, "speakers"));
  // "mic" is missing from the devices present, so "webcam" replaces it, while "speakers" is still
  // there and is switched back to. The reaction reports just the switch-back; the adoption shows
  // only in `lockedInput`.
  EXPECT_EQ(guard.lockedInput(), "webcam");
  // A held device gone with no default left: that side is no longer held.
  EXPECT_EQ(guard.defaultsChanged(std::nullopt, "speakers", {"speakers"}, 3), kAdopted);
  EXPECT_EQ(guard.lockedInput(), std::nullopt);
  // The output is still held, and one held side is enough to stay locked.
  EXPECT_TRUE(guard.isLocked());
}

TEST(CallGuard, GivesUpAfterTooManySwitchBacks) {
  struct Case {
    const char* name;
    std::vector<Date> times;
    // The index of the switch-back that gives up, or -1 when none does.
    int gaveUpAt;
  };
  // An earlier switch-back counts while it is less than 10 seconds old. Every 2 s, the one at 8
  // finds 0, 2, 4 and 6 still counting and gives up. Every 2.5 s, the one at 10 finds 0 expired
  // and just 2.5, 5 and 7.5 left, so it goes ahead.
  const Case cases[] = {
      {"0 to 4 s: the fifth gives up", {0, 1, 2, 3, 4}, 4},
      {"every 2 s: the fifth gives up", {0, 2, 4, 6, 8, 10}, 4},
      {"every 2.5 s: never", {0, 2.5, 5, 7.5, 10, 12.5, 15, 17.5, 20, 22.5}, -1},
      // At exactly `window` after the first, the first no longer counts.
      {"exactly the window", {0, 1, 2, 3, 10}, -1},
      {"just inside the window", {0, 1, 2, 3, 9.999}, 4},
  };
  for (const Case& c : cases) {
    CallGuard guard;
    guard.lock("mic", "speakers");
    for (std::size_t i = 0; i < c.times.size(); ++i) {
      const Reaction reaction =
          guard.defaultsChanged("mic", "hdmi", {"mic", "speakers", "hdmi"}, c.times[i]);
      if (static_cast<int>(i) == c.gaveUpAt) {
        EXPECT_EQ(reaction, kGaveUp) << c.name << " at " << i;
        EXPECT_EQ(guard, CallGuard{}) << c.name;
        // Unlocked: no reaction until locked anew.
        EXPECT_EQ(guard.defaultsChanged("mic", "hdmi", {"mic", "speakers", "hdmi"}, 100), kNone);
        // Later times in the row would meet an unlocked guard and get no reaction, so the row ends
        // here.
        break;
      }
      EXPECT_EQ(reaction, revert(std::nullopt, "speakers")) << c.name << " at " << i;
    }
  }
  // A fresh lock forgets the switch-backs.
  CallGuard guard;
  guard.lock("mic", "speakers");
  // Uses up all 4 switch-backs. The output equals the held one, so that side stays quiet although
  // the list of devices does not name it.
  for (Date t : {0.0, 1.0, 2.0, 3.0}) guard.defaultsChanged("x", "speakers", {"mic"}, t);
  EXPECT_EQ(CallGuardTestView::reverts(guard).size(), 4u);
  guard.lock("mic", "speakers");
  EXPECT_TRUE(CallGuardTestView::reverts(guard).empty());
  // Time 4 would be the fifth switch-back within the window and give up, had the new lock not
  // cleared the record.
  EXPECT_EQ(guard.defaultsChanged("x", "speakers", {"mic"}, 4), revert("mic", std::nullopt));
}

}  // namespace
}  // namespace kelvo
