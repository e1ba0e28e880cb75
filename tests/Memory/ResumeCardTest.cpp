/*
 * Checks the stages between a break and the card offered after it. A trigger takes sleep, wake and
 * call events and gives a reason when the break or call was long enough; a snapshot of what was
 * open, stripped of refused and private details and storable as JSON, is turned with such a reason
 * into a card or nothing. The tests feed each stage by hand, with times as offsets from one fixed
 * instant passed in as arguments.
 */
#include "Memory/ResumeCard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvo {
namespace {

using Event = ResumeTrigger::Event;
using Reason = ResumeTrigger::Reason;
using Ref = ResumeSnapshot::Ref;

constexpr Date T = 1'750'000'000;

Ref ref(Ref::Kind kind, std::int64_t id, std::string title,
        std::optional<std::string> path = std::nullopt,
        std::optional<std::string> bundleID = std::nullopt) {
  return Ref{kind, id, std::move(title), std::move(path), std::move(bundleID)};
}

const AppAllows kAllowAll = [](const std::optional<std::string>&) { return true; };

// ---- Trigger ----

struct Step {
  // Not explicit, so a case can write {Event::sleep(T)} alone; the defaults then mean not
  // presenting and no offer expected.
  Step(Event e, bool p = false, std::optional<Reason> r = std::nullopt)
      : event(e), presenting(p), reason(r) {}
  Event event;
  bool presenting;
  std::optional<Reason> reason;
};

// A repeated sleep or call start keeps the earlier mark: sleeps at T and T + 600 with a wake at T
// + 1300 give 1300 s, not 700.
TEST(ResumeTriggerTest, Examples) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // A break counts from 1200 s and a call from 300 s; 1199 and 299 give nothing. A call mark
  // blocks the offer at wake until it is more than 14400 s old: in the stale case it is 14461 s
  // old and goes, so the break from T + 60 counts as 14401 s and the later call end finds no
  // start. In the cooldown case the offer at T silences the 600 s call ending 1000 s later, but
  // not the one ending after 1800 s.
  const Case cases[] = {
      {"wake without sleep", {{Event::wake(T), false, std::nullopt}}},
      {"length from the first sleep",
       {{Event::sleep(T)},
        {Event::sleep(T + 600)},
        {Event::wake(T + 1300), false, Reason::back(1300)}}},
      {"short sleep", {{Event::sleep(T)}, {Event::wake(T + 1199)}, {Event::wake(T + 5000)}}},
      {"exactly the shortest break",
       {{Event::sleep(T)}, {Event::wake(T + 1200), false, Reason::back(1200)}}},
      {"call going on", {{Event::callStarted(T)}, {Event::sleep(T + 60)}, {Event::wake(T + 7200)}}},
      {"stale call dropped at wake",
       {{Event::callStarted(T)},
        {Event::sleep(T + 60)},
        {Event::wake(T + 14461), false, Reason::back(14401)},
        {Event::callEnded(T + 20000)}}},
      {"call mark exactly 4 hours old stays",
       {{Event::callStarted(T)}, {Event::sleep(T + 60)}, {Event::wake(T + 14400)}}},
      {"presenting at wake",
       {{Event::sleep(T)},
        {Event::wake(T + 2000), true},
        {Event::sleep(T + 2100)},
        {Event::wake(T + 4000), false, Reason::back(1900)}}},
      {"cooldown after a wake",
       {{Event::sleep(T - 2000)},
        {Event::wake(T), false, Reason::back(2000)},
        {Event::callStarted(T + 400)},
        {Event::callEnded(T + 1000)},
        {Event::callStarted(T + 1400)},
        {Event::callEnded(T + 1800), false, Reason::meetingEnded(400)}}},
      {"call end without start", {{Event::callEnded(T)}}},
      {"short call",
       {{Event::callStarted(T)}, {Event::callEnded(T + 299)}, {Event::callEnded(T + 900)}}},
      {"shortest call",
       {{Event::callStarted(T)}, {Event::callEnded(T + 300), false, Reason::meetingEnded(300)}}},
      {"presenting at call end", {{Event::callStarted(T)}, {Event::callEnded(T + 900), true}}},
      {"second start keeps the first",
       {{Event::callStarted(T)},
        {Event::callStarted(T + 200)},
        {Event::callEnded(T + 500), false, Reason::meetingEnded(500)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResumeTrigger trigger;
    int i = 0;
    for (const Step& step : c.steps) {
      EXPECT_EQ(trigger.handle(step.event, step.presenting), step.reason) << "step " << i++;
    }
  }
}

TEST(ResumeTriggerTest, MarksMoveAsEventsConsumeThem) {
  ResumeTrigger trigger;
  trigger.handle(Event::wake(T), false);
  EXPECT_EQ(trigger, ResumeTrigger{});
  trigger.handle(Event::sleep(T), false);
  trigger.handle(Event::wake(T + 100), false);
  // 100 s is too short for an offer, yet the wake uses the mark up; kept, it would make the next
  // wake count from T.
  EXPECT_FALSE(trigger.sleptAt);
  trigger.handle(Event::sleep(T + 200), false);
  trigger.handle(Event::wake(T + 5000), true);
  // A wake while presenting uses up the sleep mark too, so this 4800 s break is dropped, not
  // offered later.
  EXPECT_FALSE(trigger.sleptAt);
  EXPECT_FALSE(trigger.lastOffered) << "presenting leaves the last offer as it was";
  trigger.handle(Event::callStarted(T + 6000), false);
  trigger.handle(Event::callEnded(T + 6100), false);
  EXPECT_FALSE(trigger.callStartedAt);
}

// ---- Privacy and JSON ----

TEST(ResumePrivacyTest, RefusedAppsAndPrivateWindowsLoseTheirDetails) {
  ResumeSnapshot s;
  s.takenAt = T;
  s.appName = "Vault";
  s.bundleID = "com.example.vault";
  s.windowTitle = "Secrets";
  s.documentPath = "/x/secrets.db";
  s.projectName = "P";
  s.captures = {ref(Ref::Kind::screenshot, 1, "a", "/a.png", "com.example.vault"),
                ref(Ref::Kind::screenshot, 2, "b", std::nullopt, std::nullopt),
                ref(Ref::Kind::screenshot, 3, "c", std::nullopt, "com.example.ok")};
  s.clips = {ref(Ref::Kind::clip, 4, "d", std::nullopt, "com.example.vault")};
  std::vector<std::string> asked;
  auto refuseVault = [&](const std::optional<std::string>& id) {
    asked.push_back(id.value_or("<none>"));
    // Dereferences without a check, so sanitize must not ask about a missing id; capture 2 has
    // none and is kept unasked.
    return *id != "com.example.vault";
  };
  const ResumeSnapshot out = ResumePrivacy::sanitize(s, refuseVault);
  // The snapshot's app is asked about first, then captures, then clips, with no answer reused for
  // a repeated id.
  EXPECT_EQ(asked, (std::vector<std::string>{"com.example.vault", "com.example.vault",
                                             "com.example.ok", "com.example.vault"}));
  // Refusing the app clears these four fields together; the project doesn't hang on the app's
  // permission and stays.
  EXPECT_FALSE(out.appName || out.bundleID || out.windowTitle || out.documentPath);
  EXPECT_EQ(out.projectName, "P");
  EXPECT_EQ(out.takenAt, T);
  ASSERT_EQ(out.captures.size(), 2u);
  EXPECT_EQ(out.captures[0].id, 2);
  EXPECT_EQ(out.captures[1].id, 3);
  EXPECT_TRUE(out.clips.empty());

  ResumeSnapshot priv = s;
  // The title marks the window as private, so title and document go even though the app is
  // allowed.
  priv.windowTitle = "Inbox — Private Browsing";
  const ResumeSnapshot kept = ResumePrivacy::sanitize(priv, kAllowAll);
  EXPECT_EQ(kept.appName, "Vault");
  EXPECT_EQ(kept.bundleID, "com.example.vault");
  EXPECT_FALSE(kept.windowTitle || kept.documentPath);

  ResumeSnapshot noBundle = s;
  noBundle.bundleID.reset();
  // With no bundleID there is nothing to ask about, so even a rule refusing everything leaves the
  // name.
  EXPECT_EQ(ResumePrivacy::sanitize(noBundle, [](const auto&) { return false; }).appName, "Vault");
}

TEST(ResumeSnapshotJSONTest, RoundTripsAndRefusesBadDocuments) {
  ResumeSnapshot empty;
  empty.takenAt = T;
  const std::string json = empty.json();
  // Unset fields are left out, while empty lists are written because reading requires them.
  // takenAt is stored from another origin: T minus 978307200 is 771692800, and the cast keeps
  // to_string from adding decimals.
  EXPECT_EQ(json, R"({"takenAt":)" + std::to_string(static_cast<long long>(T - 978307200)) +
                      R"(,"captures":[],"clips":[]})");
  EXPECT_EQ(ResumeSnapshot::fromJSON(json), empty);

  ResumeSnapshot full = empty;
  full.takenAt = T + 0.5;
  full.appName = "Editor";
  full.bundleID = "com.example.editor";
  full.windowTitle = "main.cpp";
  full.documentPath = "/src/main.cpp";
  full.projectID = "p1";
  full.projectName = "Project";
  full.projectRoot = "/src";
  full.captures = {ref(Ref::Kind::file, -3, "f", "/f", "com.x")};
  full.clips = {ref(Ref::Kind::clip, 9, "c", std::nullopt, std::nullopt)};
  EXPECT_EQ(ResumeSnapshot::fromJSON(full.json()), full);

  struct Case {
    const char* json;
    bool ok;
  };
  // takenAt and both lists are required, as are a ref's known kind and whole-number id. Null in an
  // optional field and unknown keys are accepted, but a wrong type, even in an optional field like
  // appName, refuses the whole document.
  const Case cases[] = {
      {R"({"takenAt":1,"captures":[],"clips":[],"appName":null,"extra":5})", true},
      {R"({"takenAt":1,"captures":[{"kind":"clip","id":1,"title":"t","path":null}],"clips":[]})",
       true},
      {R"({"takenAt":1,"captures":[]})", false},
      {R"({"captures":[],"clips":[]})", false},
      {R"({"takenAt":"now","captures":[],"clips":[]})", false},
      {R"({"takenAt":1,"captures":[{"kind":"photo","id":1,"title":"t"}],"clips":[]})", false},
      {R"({"takenAt":1,"captures":[{"kind":"clip","title":"t"}],"clips":[]})", false},
      {R"({"takenAt":1,"captures":[{"kind":"clip","id":1.5,"title":"t"}],"clips":[]})", false},
      {R"({"takenAt":1,"captures":[],"clips":[],"appName":3})", false},
      {R"([1])", false},
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ResumeSnapshot::fromJSON(c.json).has_value(), c.ok) << c.json;
}

// ---- Card ----

ResumeSnapshot base() {
  ResumeSnapshot s;
  s.takenAt = T - 60;
  s.appName = "Editor";
  s.bundleID = "com.example.editor";
  return s;
}

TEST(ResumeCardBuilderTest, Examples) {
  struct Case {
    Case(const char* n, std::function<void(ResumeSnapshot&)> e, Date at,
         std::optional<std::string> f, std::optional<double> c, std::string line = "")
        : name(n),
          edit(std::move(e)),
          now(at),
          front(std::move(f)),
          confidence(c),
          firstLine(std::move(line)) {}
    const char* name;
    std::function<void(ResumeSnapshot&)> edit;
    Date now;
    std::optional<std::string> front;
    std::optional<double> confidence;  // nothing: no card
    std::string firstLine;
  };
  auto title = [](const char* t) { return [t](ResumeSnapshot& s) { s.windowTitle = t; }; };
  // The app's name alone is too little for a card; a title that isn't blank, a document, a
  // project, a capture or a clip makes one. Age is now minus the snapshot's T - 60: 57600 s still
  // passes, 57601 doesn't, and a negative age does. Back in the same app, the title alone no
  // longer suffices but a clip does; a missing bundleID doesn't count as the same app. A title
  // alone scores 0.6, a project alone 0.65, and title, project and capture together 0.75.
  const Case cases[] = {
      {"app alone", [](ResumeSnapshot&) {}, T, std::nullopt, std::nullopt},
      {"title only", title("main.cpp"), T, std::nullopt, 0.6, "Editor · main.cpp"},
      {"blank title is no place", title(" \n\t"), T, std::nullopt, std::nullopt},
      {"blank title with a document",
       [](ResumeSnapshot& s) {
         s.windowTitle = "   ";
         s.documentPath = "/src/notes/";
       },
       T, std::nullopt, 0.6, "Editor · notes"},
      {"document only", [](ResumeSnapshot& s) { s.documentPath = "/src/a.txt"; }, T, std::nullopt,
       0.6, "Editor · a.txt"},
      {"trimmed title", title("  spaced\n"), T, std::nullopt, 0.6, "Editor · spaced"},
      {"capture only",
       [](ResumeSnapshot& s) { s.captures = {ref(Ref::Kind::screenshot, 1, "shot")}; }, T,
       std::nullopt, 0.6, "Editor"},
      {"everything",
       [](ResumeSnapshot& s) {
         s.windowTitle = "w";
         s.projectName = "P";
         s.captures = {ref(Ref::Kind::screenshot, 1, "shot")};
       },
       T, std::nullopt, 0.75, "Editor · w"},
      {"exactly the oldest", title("w"), T - 60 + 57600, std::nullopt, 0.6, "Editor · w"},
      {"a second too old", title("w"), T - 60 + 57601, std::nullopt, std::nullopt},
      {"taken in the future", title("w"), T - 3600, std::nullopt, 0.6, "Editor · w"},
      {"back in the same app", title("w"), T, "com.example.editor", std::nullopt},
      {"same app with a clip",
       [](ResumeSnapshot& s) { s.clips = {ref(Ref::Kind::clip, 1, "clip")}; }, T,
       "com.example.editor", 0.6, "Editor"},
      {"same app unknown",
       [](ResumeSnapshot& s) {
         s.windowTitle = "w";
         s.bundleID.reset();
       },
       T, "com.example.editor", 0.6, "Editor · w"},
      {"private window",
       [](ResumeSnapshot& s) {
         s.windowTitle = "Bank (Private)";
         s.documentPath = "/x";
         s.projectName = "P";
       },
       T, std::nullopt, 0.65, "Editor"},
      {"refused app",
       [](ResumeSnapshot& s) {
         // A capture was enough for a card in an earlier case, but isn't once the app is refused.
         s.bundleID = "com.example.refused";
         s.windowTitle = "w";
         s.captures = {ref(Ref::Kind::screenshot, 1, "shot")};
       },
       T, std::nullopt, std::nullopt},
  };
  const AppAllows allows = [](const std::optional<std::string>& id) {
    return *id != "com.example.refused";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResumeSnapshot s = base();
    c.edit(s);
    const auto card = ResumeCardBuilder::card(s, Reason::back(1200), c.now, c.front, allows);
    ASSERT_EQ(card.has_value(), c.confidence.has_value());
    if (!card) continue;
    EXPECT_DOUBLE_EQ(card->confidence, *c.confidence);
    EXPECT_EQ(card->lines.front(), (ResumeCard::Line{"macwindow", c.firstLine}));
    EXPECT_EQ(card->title, "Pick up where you left off?");
    EXPECT_EQ(card->detail, "Before your 20 min break");
  }
}

TEST(ResumeCardBuilderTest, LinesPathsAndReopening) {
  ResumeSnapshot s = base();
  s.windowTitle = std::string(100, 'w');
  s.documentPath = "/shots/one.png";
  s.projectName = "Project";
  s.projectRoot = "/src";
  // The first capture shares the document's path, to show that a path is listed once for
  // reopening.
  s.captures = {ref(Ref::Kind::screenshot, 1, std::string(80, 'a'), "/shots/one.png"),
                ref(Ref::Kind::screenshot, 2, "two", "/shots/two.png"),
                ref(Ref::Kind::screenshot, 3, "three", "/shots/three.png")};
  s.clips = {ref(Ref::Kind::clip, 4, "clip one", "/clip"), ref(Ref::Kind::clip, 5, "clip two")};
  const auto card =
      ResumeCardBuilder::card(s, Reason::meetingEnded(5400), T, std::nullopt, kAllowAll);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->detail, "Before your 1 h 30 min call");
  // The ellipsis counts towards the limits: 60 characters for the window title, without the app's
  // name, and 56 for a capture's. Two captures and one clip are shown; the rest are left out.
  EXPECT_EQ(card->lines,
            (std::vector<ResumeCard::Line>{{"macwindow", "Editor · " + std::string(59, 'w') + "…"},
                                           {"folder", "Project"},
                                           {"photo", std::string(55, 'a') + "…"},
                                           {"photo", "two"},
                                           {"doc.on.clipboard", "clip one"}}));
  // The document comes first, then the shown captures; the clip's path isn't offered, nor is the
  // project's root while a document is known.
  EXPECT_EQ(card->reopenPaths, (std::vector<std::string>{"/shots/one.png", "/shots/two.png"}));
  EXPECT_EQ(card->reopenApp, "com.example.editor");
  EXPECT_DOUBLE_EQ(card->confidence, 0.75);

  s.documentPath.reset();
  // With no document the project's root takes first place. A 1 s break still gives a card: the
  // shortest break is the trigger's rule, not the builder's.
  EXPECT_EQ(ResumeCardBuilder::card(s, Reason::back(1), T, std::nullopt, kAllowAll)->reopenPaths,
            (std::vector<std::string>{"/src", "/shots/one.png", "/shots/two.png"}));
}

TEST(ResumeCardBuilderTest, DurationsAndClips) {
  struct Case {
    double seconds;
    const char* words;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Minutes are rounded down, so 3599 s is 59 min. They are left out when zero after an hour, and
  // dropped at 11700 s (3 h 15 min), though 10740 s still shows 2 h 59 min. Infinity, NaN and 1e30
  // give "0 min"; converting them to an integer directly would be undefined.
  for (const Case& c :
       {Case{1200, "20 min"}, Case{5400, "1 h 30 min"}, Case{11700, "3 h"}, Case{3600, "1 h"},
        Case{10740, "2 h 59 min"}, Case{59.9, "0 min"}, Case{3599, "59 min"}, Case{inf, "0 min"},
        Case{std::nan(""), "0 min"}, Case{1e30, "0 min"}}) {
    EXPECT_EQ(ResumeCardBuilder::duration(c.seconds), c.words) << c.seconds;
  }
  struct ClipCase {
    std::string text;
    std::size_t limit;
    std::string out;
  };
  // Trimming comes first, then the limit counts characters, ellipsis included: seven letters at 6
  // give five and the ellipsis. A flag is two code points but one character, so it is never split.
  // A limit of 0 leaves no room even for the ellipsis.
  for (const ClipCase& c :
       {ClipCase{"  hi \n", 5, "hi"}, ClipCase{"abcdef", 6, "abcdef"},
        ClipCase{"abcdefg", 6, "abcde…"}, ClipCase{"🇵🇹🇵🇹🇵🇹", 2, "🇵🇹…"}, ClipCase{"abc", 0, ""}}) {
    EXPECT_EQ(ResumeCardBuilder::clip(c.text, c.limit), c.out) << c.text;
  }
}

}  // namespace
}  // namespace kelvo
