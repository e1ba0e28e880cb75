/*
 * Checks with hand-built values how learned facts, events and a snapshot of the current context
 * turn into suggestions, ranking factors, a digest sentence and metric baselines. Small factories
 * build the inputs; the tests pass them to static functions with a fixed moment and a calendar,
 * then compare ids, wording and numbers. Moments are offsets in seconds from one Monday midnight,
 * so weekday and minute of the day can be read off the arguments. Expected scores are often
 * written as sums of their parts, which shows what each weight adds.
 */
#include "Context/ContextInsights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using calendar::Calendar;
using calendar::TimeZone;
using Target = ContextPick::Target;

constexpr Date kMonday = 1748822400;  // Monday 2 June 2025, 00:00 UTC
constexpr double kDayContextInsights = 86400;

// Built on first use and shared by reference, so nothing depends on the initialization order of
// globals. UTC makes the minute of the day follow directly from the arguments of at(), and en_US
// fixes wording such as 9 AM.
const Calendar& utcContextInsights() {
  static const Calendar cal(TimeZone::utc(), "en_US");
  return cal;
}

Date at(int day, int hour, int minute = 0) {
  return kMonday + day * kDayContextInsights + hour * 3600 + minute * 60;
}

const Date kNowContextInsights = at(0, 9);  // Monday 09:00

LearnedFact fact(std::string id, FactKind kind, std::string label, double confidence,
                 std::map<std::string, std::string> attributes) {
  return LearnedFact::make(std::move(id), kind, std::move(label), "", 5, confidence, 0, 0,
                           std::move(attributes));
}

// A weekday time routine at `minute` of the day.
LearnedFact routine(std::string trigger, std::string subject, std::string minute,
                    double confidence = 0.5, std::string label = "Routine") {
  // The minute stays text because attributes are strings, which lets the tables feed in +510,
  // 540.0 or a number past int64. The days entry fits the Monday of the fixed moment; a test that
  // wants other days overwrites it.
  return fact("routine:" + trigger + ":" + subject, FactKind::routine, std::move(label), confidence,
              {{"trigger", std::move(trigger)},
               {"subject", std::move(subject)},
               {"minute", std::move(minute)},
               {"days", "weekdays"}});
}

LearnedFact project(std::string key, std::string apps, std::string names, double confidence = 0.5) {
  // The key serves twice, as the label and as the id after the project: prefix, so the key kelvo
  // gives the id that withProject() puts in the snapshot. That match ties a fact to the current
  // project. Apps and names are paired by position.
  return fact("project:" + key, FactKind::project, key, confidence,
              {{"apps", std::move(apps)}, {"appNames", std::move(names)}});
}

ContextSnapshot withProject(std::optional<std::string> root = "/code/kelvo") {
  ContextSnapshot snapshot;
  snapshot.project = ContextProject{"project:kelvo", "Kelvo", std::move(root)};
  return snapshot;
}

// The default limit of 20 is above the number of picks these tests produce, so a missing pick
// points to a filter and not to the cut at the end.
std::vector<ContextPick> picks(const ContextSnapshot& snapshot,
                               const std::vector<LearnedFact>& facts,
                               std::optional<std::string> lastStep = std::nullopt,
                               std::size_t limit = 20) {
  return ContextPicks::zeroQuery(snapshot, facts, lastStep, kNowContextInsights,
                                 utcContextInsights(), limit);
}

std::vector<std::string> ids(const std::vector<ContextPick>& list) {
  std::vector<std::string> out;
  for (const auto& p : list) out.push_back(p.id);
  return out;
}

// ---- Zero-query picks -----------------------------------------------------------------------

TEST(ContextPicks, DueRoutineGivesTheWholePick) {
  // The label describes the whole routine, while the name attribute holds the app alone. With a
  // name the title is Open Mail; without one the label takes its place, as the Open Routine cases
  // further down show.
  auto mail = routine("app", "com.apple.mail", "540", 0.6, "Mail at 9 AM");
  mail.attributes["name"] = "Mail";
  const auto list = picks({}, {mail});
  ASSERT_EQ(list.size(), 1u);
  // The score is closeness plus weight: 1.0 for being exactly on time, then confidence 0.6 + 2.0,
  // together 3.6. The time in the reason is worked out from minute 540.
  EXPECT_EQ(list[0], (ContextPick{"ctx-app-com.apple.mail",
                                  "Open Mail",
                                  "You usually do this at 9 AM on weekdays",
                                  "clock.arrow.circlepath",
                                  {Target::App{"com.apple.mail"}},
                                  1.0 + (0.6 + 2.0),
                                  mail.id}));
}

TEST(ContextPicks, DueRoutines) {
  // Minute 570 is 30 minutes away, so closeness is 0.5. Pinning counts as full confidence: 1.0 +
  // 2.0 replaces 0.1 + 2.0, and the total is 3.5.
  auto pinned = routine("app", "app.pinned", "570", 0.1);
  pinned.pinned = true;
  auto labelled = routine("action", "do.it", "540", 0.5, "Label");
  labelled.userLabel = "Mine";
  auto forgotten = routine("app", "app.gone", "540");
  forgotten.forgotten = true;
  auto noTrigger = routine("app", "app.none", "540");
  noTrigger.attributes.erase("trigger");
  auto weekends = routine("app", "app.weekend", "540");
  weekends.attributes["days"] = "weekends";
  // Closeness falls by 1/60 per minute: at 570 it is 1 - 30/60 = 0.5, and the score is 0.5 + (0.5
  // + 2.0) = 3.0. Thirty minutes is still due, 31 is not. A plain 540 - INT64_MIN would overflow,
  // so the extreme minutes check the range handling too. Text that is no whole number, or does not
  // fit int64, counts as no minute.
  struct Case {
    const char* name;
    LearnedFact routine;
    std::optional<std::string> front;
    std::optional<std::string> id;  // nothing: no pick
    std::string title;
    double score;
  } cases[] = {
      {"on time", routine("app", "app.a", "540"), std::nullopt, "ctx-app-app.a", "Open Routine",
       1.0 + 2.5},
      {"30 minutes late scores 0.5 less", routine("app", "app.a", "570"), std::nullopt,
       "ctx-app-app.a", "Open Routine", 0.5 + 2.5},
      {"30 minutes early", routine("app", "app.a", "+510"), std::nullopt, "ctx-app-app.a",
       "Open Routine", 0.5 + 2.5},
      {"31 minutes away is not due", routine("app", "app.a", "571"), std::nullopt, std::nullopt, "",
       0},
      {"pinned: 3.0 plus closeness", pinned, std::nullopt, "ctx-app-app.pinned", "Open Routine",
       0.5 + 3.0},
      {"app in front", routine("app", "app.a", "540"), "app.a", std::nullopt, "", 0},
      {"another app in front", routine("app", "app.a", "540"), "app.b", "ctx-app-app.a",
       "Open Routine", 3.5},
      {"action, user label", labelled, std::nullopt, "ctx-act-do.it", "Mine", 3.5},
      {"calendar trigger", routine("calendar", "standup", "540"), std::nullopt, std::nullopt, "",
       0},
      {"no trigger", noTrigger, std::nullopt, std::nullopt, "", 0},
      {"forgotten", forgotten, std::nullopt, std::nullopt, "", 0},
      {"not today", weekends, std::nullopt, std::nullopt, "", 0},
      {"minute INT64_MIN", routine("app", "app.a", "-9223372036854775808"), std::nullopt,
       std::nullopt, "", 0},
      {"minute INT64_MAX", routine("app", "app.a", "9223372036854775807"), std::nullopt,
       std::nullopt, "", 0},
      {"minute past int64", routine("app", "app.a", "9223372036854775808"), std::nullopt,
       std::nullopt, "", 0},
      {"minute not an integer", routine("app", "app.a", "540.0"), std::nullopt, std::nullopt, "",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ContextSnapshot snapshot;
    snapshot.frontApp = c.front;
    const auto list = picks(snapshot, {c.routine});
    if (!c.id) {
      EXPECT_TRUE(list.empty());
      continue;
    }
    // Fatal, because list[0] on an empty list is undefined behaviour. A failure leaves the whole
    // test, so later cases do not run.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, *c.id);
    EXPECT_EQ(list[0].title, c.title);
    EXPECT_DOUBLE_EQ(list[0].score, c.score);
  }
}

TEST(ContextPicks, RoutinesAroundMidnight) {
  // Seen at 00:10 on a weekday: 00:20 is ten minutes away; 23:50 is not, since the distance
  // is measured within the day, without wrapping at midnight.
  const auto list =
      ContextPicks::zeroQuery({}, {routine("action", "x", "20"), routine("action", "y", "1430")},
                              std::nullopt, at(1, 0, 10), utcContextInsights(), 5);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, "ctx-act-x");
  EXPECT_EQ(list[0].reason, "You usually do this at 12:20 AM on weekdays");
  EXPECT_DOUBLE_EQ(list[0].score, 1.0 - 10.0 / 60.0 + 2.5);
}

TEST(ContextPicks, ActionsUsualInThisContext) {
  ContextSnapshot inCall;
  inCall.inCall = true;
  // This fact has a context tag in place of minute and days, so the situation triggers it and not
  // the clock. Pinning a copy raises the score to 1.0 + 1.8; the copies in the loop further down
  // break one condition apiece and must give nothing.
  auto mute = fact("routine:ctx:mute", FactKind::routine, "Mute", 0.5,
                   {{"trigger", "action"}, {"subject", "mute"}, {"context", "call"}});
  auto pinned = mute;
  pinned.pinned = true;
  auto forgotten = mute;
  forgotten.forgotten = true;
  auto elsewhere = mute;
  elsewhere.attributes["context"] = "presenting";
  auto noSubject = mute;
  noSubject.attributes.erase("subject");
  auto appTrigger = mute;
  appTrigger.attributes["trigger"] = "app";
  auto notRoutine = mute;
  notRoutine.kind = FactKind::habit;

  const auto list = picks(inCall, {mute});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], (ContextPick{"ctx-act-mute",
                                  "Mute",
                                  "You usually do this during calls",
                                  "wand.and.stars",
                                  {Target::Action{"mute"}},
                                  0.5 + 1.8,
                                  mute.id}));
  EXPECT_DOUBLE_EQ(picks(inCall, {pinned}).at(0).score, 2.8);
  for (const auto& f : {forgotten, elsewhere, noSubject, appTrigger, notRoutine}) {
    EXPECT_TRUE(picks(inCall, {f}).empty()) << f.attributes.size();
  }
  // The project's id is a tag too.
  auto inProject = mute;
  // The reason takes its words from the tag, project:kelvo, and not from the display name, hence
  // the lower-case kelvo. No project fact is passed in, so this is the one pick at index 0.
  inProject.attributes["context"] = "project:kelvo";
  EXPECT_EQ(picks(withProject(), {inProject}).at(0).reason, "You usually do this in kelvo");
}

TEST(ContextPicks, UsualNextStep) {
  auto habit = [](std::string next, std::optional<std::string> nextName) {
    auto h = fact("habit:1", FactKind::habit, "Habit", 0.4,
                  {{"steps", "launch:a>" + next}, {"next", next}});
    if (nextName) h.attributes["nextName"] = *nextName;
    return h;
  };
  // The prefix of the predicted step chooses the target: launch:com.b opens an app, action:x runs
  // an action, and capture gives no pick. The score is confidence + 1.5, here 1.9. The id keeps
  // the whole step, so it differs from the ctx-app- and ctx-act- ids. Without a nextName the raw
  // step becomes the title. The last step must equal the one before the prediction.
  struct Case {
    const char* name;
    LearnedFact habit;
    std::optional<std::string> lastStep;
    std::optional<ContextPick> pick;
  } cases[] = {
      {"app step", habit("launch:com.b", "B"), "launch:a",
       ContextPick{"ctx-next-launch:com.b",
                   "B",
                   "Usually comes next",
                   "arrow.turn.down.right",
                   {Target::App{"com.b"}},
                   0.4 + 1.5,
                   "habit:1"}},
      {"action step without a name", habit("action:x", std::nullopt), "launch:a",
       ContextPick{"ctx-next-action:x",
                   "action:x",
                   "Usually comes next",
                   "arrow.turn.down.right",
                   {Target::Action{"x"}},
                   0.4 + 1.5,
                   "habit:1"}},
      {"capture step", habit("capture", "Capture"), "launch:a", std::nullopt},
      {"another last step", habit("launch:com.b", "B"), "launch:z", std::nullopt},
      {"no last step", habit("launch:com.b", "B"), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto list = picks({}, {c.habit}, c.lastStep);
    if (!c.pick) {
      EXPECT_TRUE(list.empty());
    } else {
      ASSERT_EQ(list.size(), 1u);
      EXPECT_EQ(list[0], *c.pick);
    }
  }
}

TEST(ContextPicks, CurrentProjectFolderAndApps) {
  // Five apps but two names. The first three apps are considered and the one in front is dropped
  // afterwards: with a1 in front a2 and a3 remain, and a4 does not move up. The nameless a3 shows
  // its id as title.
  const auto kelvo = project("kelvo", "a1,a2,a3,a4,a5", "One,Two", 0.5);
  ContextSnapshot snapshot = withProject();
  snapshot.frontApp = "a1";
  const auto list = picks(snapshot, {kelvo});
  ASSERT_EQ(list.size(), 3u);
  // A folder scores confidence + 1.0, here 1.5, so it comes before the project's apps, which start
  // at confidence + 0.9 and lose 0.1 per place.
  EXPECT_EQ(list[0], (ContextPick{"ctx-folder-project:kelvo",
                                  "Open Kelvo folder",
                                  "Your current project",
                                  "folder",
                                  {Target::Folder{"/code/kelvo"}},
                                  1.5,
                                  kelvo.id}));
  // The first app is in front; the others keep their own places in both lists.
  EXPECT_EQ(list[1], (ContextPick{"ctx-app-a2",
                                  "Two",
                                  "Part of Kelvo",
                                  "folder.badge.gearshape",
                                  {Target::App{"a2"}},
                                  0.5 + 0.9 - 0.1,
                                  kelvo.id}));
  EXPECT_EQ(list[2].id, "ctx-app-a3");
  EXPECT_EQ(list[2].title, "a3");
  EXPECT_DOUBLE_EQ(list[2].score, 1.2);

  auto pinned = kelvo;
  pinned.pinned = true;
  EXPECT_DOUBLE_EQ(picks(withProject(), {pinned}).at(0).score, 2.0);
  EXPECT_DOUBLE_EQ(picks(withProject(), {pinned}).at(1).score, 1.9);

  EXPECT_EQ(ids(picks(withProject(""), {kelvo})),
            (std::vector<std::string>{"ctx-app-a1", "ctx-app-a2", "ctx-app-a3"}));
  EXPECT_EQ(ids(picks(withProject(std::nullopt), {project("kelvo", ",,a1,", "")})),
            std::vector<std::string>{"ctx-app-a1"});

  auto forgotten = kelvo;
  forgotten.forgotten = true;
  // The project in the snapshot is not enough, not even for its folder: a live fact with the same
  // id has to be there too.
  EXPECT_TRUE(picks(withProject(), {forgotten}).empty());
  EXPECT_TRUE(picks(withProject(), {project("other", "a1", "One")}).empty());
  EXPECT_TRUE(picks({}, {kelvo}).empty());
  // A forgotten copy is passed over in favour of a later live fact with the same id.
  auto later = project("kelvo", "b1", "", 0.25);
  EXPECT_EQ(picks(withProject(), {forgotten, later}).at(0).score, 1.25);
}

TEST(ContextPicks, OnePickPerId) {
  // The due routine outscores the project's listing of the same app and keeps its wording.
  auto mail = routine("app", "mail", "540", 0.5, "Mail");
  // Both facts lead to ctx-app-mail: the routine with 1.0 + 2.5 = 3.5, the project with 0.5 + 0.9
  // = 1.4. The higher one stays with its own title, and notes follows with 1.3.
  const auto both = picks(withProject(std::nullopt), {mail, project("kelvo", "mail,notes", "")});
  EXPECT_EQ(ids(both), (std::vector<std::string>{"ctx-app-mail", "ctx-app-notes"}));
  EXPECT_EQ(both[0].title, "Open Mail");
  EXPECT_DOUBLE_EQ(both[0].score, 3.5);

  // Equal scores: the pick gathered first (the due routine) wins over the context action.
  auto timed = routine("action", "mute", "570", 0.3, "Timed");
  auto usual = fact("routine:ctx:mute", FactKind::routine, "Usual", 0.9,
                    {{"trigger", "action"}, {"subject", "mute"}, {"context", "call"}});
  // Pinning makes the tie: 1.0 + 1.8 = 2.8, the same as 0.5 + (0.3 + 2.0) for the routine 30
  // minutes away. The confidence of 0.9 would give 2.7 and no tie.
  usual.pinned = true;
  ContextSnapshot inCall;
  inCall.inCall = true;
  // Both orders of the facts must give the same winner, so the tie is settled by the kind of pick
  // and not by a fact's position in the list.
  for (const auto& order : {std::vector{timed, usual}, std::vector{usual, timed}}) {
    const auto list = picks(inCall, order);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].score, 2.8);
    EXPECT_EQ(list[0].title, "Timed");
    EXPECT_EQ(list[0].factID, timed.id);
  }
}

TEST(ContextPicks, SortedByScoreThenIdAndCut) {
  ContextSnapshot snapshot = withProject(std::nullopt);
  // Here b is listed before a and their scores tie at 1.0 + 2.2, so the output shows that the id
  // decides. The project comes first, yet its picks fall away at limit 2: the cut follows the
  // sorting.
  const std::vector<LearnedFact> facts = {
      project("kelvo", "p1,p2", "", 0.2),  // 1.1 and 1.0
      routine("app", "late", "560", 0.2),  // 3.2 - 1/3
      routine("app", "b", "540", 0.2),     // 3.2
      routine("app", "a", "540", 0.2),     // 3.2
  };
  EXPECT_EQ(ids(picks(snapshot, facts)),
            (std::vector<std::string>{"ctx-app-a", "ctx-app-b", "ctx-app-late", "ctx-app-p1",
                                      "ctx-app-p2"}));
  EXPECT_EQ(ids(picks(snapshot, facts, std::nullopt, 2)),
            (std::vector<std::string>{"ctx-app-a", "ctx-app-b"}));
  EXPECT_TRUE(picks(snapshot, facts, std::nullopt, 0).empty());
  EXPECT_TRUE(picks({}, {}).empty());
}

// ---- Ranking boosts -------------------------------------------------------------------------

TEST(ContextRanker, AppBoost) {
  // Eight apps, since the boost reaches past the three that become picks. It starts at 1.5 and
  // loses 0.08 per place: a1 has 1.42, a6 has 1.02, and a7 drops to 0.94, below the 1.0 of an app
  // that is not listed.
  const auto apps = project("kelvo", "a0,a1,a2,a3,a4,a5,a6,a7", "");
  auto forgotten = apps;
  forgotten.forgotten = true;
  // Five minutes away and still worth the full 0.4: being due is a yes or no here, without the
  // closeness that picks add.
  const auto dueApp = routine("app", "a0", "545");
  const auto dueAction = routine("action", "a0", "540");
  const auto laterApp = routine("app", "a1", "600");  // an hour away: not due
  // The parts add up: 1.5 for the first place plus 0.4 for being due is 1.9, and outside a project
  // it is 1.0 + 0.4. In ",x,,a0," the empty pieces take no place, so a0 is second with 1.42, and
  // an empty app name does not match them.
  struct Case {
    const char* name;
    bool inProject;
    std::vector<LearnedFact> facts;
    std::string app;
    double factor;
  } cases[] = {
      {"no project, nothing due", false, {apps}, "a0", 1.0},
      {"first app", true, {apps}, "a0", 1.5},
      {"second app", true, {apps}, "a1", 1.42},
      {"seventh app", true, {apps}, "a6", 1.02},
      {"eighth app", true, {apps}, "a7", 0.94},
      {"not in the list", true, {apps}, "zz", 1.0},
      {"first app and due", true, {apps, dueApp}, "a0", 1.9},
      {"due, no project", false, {apps, dueApp}, "a0", 1.4},
      {"due action adds nothing", true, {apps, dueAction}, "a0", 1.5},
      {"routine not due", true, {apps, laterApp}, "a1", 1.42},
      {"forgotten, then live", true, {forgotten, project("kelvo", "x,a0", "")}, "a0", 1.42},
      {"only forgotten", true, {forgotten, dueApp}, "a0", 1.4},
      {"empty pieces skipped", true, {project("kelvo", ",x,,a0,", "")}, "a0", 1.42},
      {"empty name never listed", true, {project("kelvo", ",x,", "")}, "", 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ContextSnapshot snapshot = c.inProject ? withProject() : ContextSnapshot{};
    const double plain = ContextRanker::appBoost(c.app, snapshot, c.facts, kNowContextInsights,
                                                 utcContextInsights());
    EXPECT_DOUBLE_EQ(plain, c.factor);
    // This overload takes due routines worked out beforehand, so one list can serve many apps. It
    // is compared with ==, without tolerance: both ways must give the identical double.
    const auto due = ContextRanker::dueRoutines(c.facts, kNowContextInsights, utcContextInsights());
    EXPECT_EQ(ContextRanker::appBoost(c.app, snapshot, c.facts, due), plain);
  }
}

TEST(ContextRanker, DueListOverloadAgreesOverManyCandidates) {
  std::vector<LearnedFact> facts;
  for (int i = 0; i < 40; ++i) {
    facts.push_back(routine(i % 3 ? "app" : "action", "app" + std::to_string(i % 17),
                            std::to_string(480 + 3 * i), 0.01 * i));
  }
  facts.push_back(project("kelvo", "app3,app5,app8,app13", "", 0.7));
  // At 08:10 and 09:00 some routines lie within 30 minutes. At 10:30, minute 630, the latest
  // routine at 597 is 33 minutes off, and day 5 is a Saturday, so these two moments cover an empty
  // due list.
  for (Date now : {at(0, 8, 10), at(0, 9), at(0, 10, 30), at(5, 9)}) {
    for (const auto& snapshot : {ContextSnapshot{}, withProject()}) {
      const auto due = ContextRanker::dueRoutines(facts, now, utcContextInsights());
      for (int i = 0; i < 20; ++i) {
        const std::string app = "app" + std::to_string(i);
        EXPECT_EQ(ContextRanker::appBoost(app, snapshot, facts, due),
                  ContextRanker::appBoost(app, snapshot, facts, now, utcContextInsights()))
            << app << " at " << now;
      }
    }
  }
}

TEST(ContextRanker, PathBoost) {
  // A path counts if it equals the root or continues it after a slash, so the common beginning of
  // /code/kelvo-old is not enough. A root that ends in a slash covers /code/kelvo/src but not
  // /code/kelvo. An empty root matches nothing, not even an empty path.
  struct Case {
    std::optional<std::string> root;
    std::string path;
    double factor;
  } cases[] = {
      {"/code/kelvo", "/code/kelvo", 1.6},
      {"/code/kelvo", "/code/kelvo/", 1.6},
      {"/code/kelvo", "/code/kelvo/src/a.cpp", 1.6},
      {"/code/kelvo", "/code/kelvo-old", 1.0},
      {"/code/kelvo", "/code/kelvoX/a", 1.0},
      {"/code/kelvo", "/code", 1.0},
      {"/code/kelvo/", "/code/kelvo/", 1.6},
      {"/code/kelvo/", "/code/kelvo/src", 1.6},
      {"/code/kelvo/", "/code/kelvo", 1.0},  // the root compared as written
      {"/code/kelvo/", "/code", 1.0},
      {"", "/code/kelvo", 1.0},
      {"", "", 1.0},
      {std::nullopt, "/code/kelvo", 1.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ContextRanker::pathBoost(c.path, withProject(c.root)), c.factor)
        << c.root.value_or("(none)") << " " << c.path;
  }
  EXPECT_EQ(ContextRanker::pathBoost("/code/kelvo", ContextSnapshot{}), 1.0);
}

// ---- Weekly digest --------------------------------------------------------------------------

LearnedFact learned(std::string id, FactKind kind, std::string label, double confidence,
                    std::optional<std::string> learnedAt = std::to_string(kMonday -
                                                                          kDayContextInsights)) {
  // With std::nullopt the attribute is left out altogether, which is a different case from text
  // that cannot be read. The default lies one day before kMonday, inside a window of seven days.
  auto f = fact(std::move(id), kind, std::move(label), confidence, {});
  if (learnedAt) f.attributes["_learnedAt"] = *learnedAt;
  return f;
}

TEST(ContextDigest, Phrases) {
  // The first letter is lowered beyond ASCII too, and the rest is left alone: Deep Work becomes
  // deep Work. A project keeps its name as written, and a place labelled desk, in whatever case,
  // reads as your desk setup. An empty user label counts as none.
  auto labelled = learned("r", FactKind::routine, "Standup", 0.5);
  labelled.userLabel = "Écrire le matin";
  auto blankLabel = learned("r", FactKind::routine, "Standup", 0.5);
  blankLabel.userLabel = "";
  struct Case {
    LearnedFact fact;
    const char* line;
  } cases[] = {
      {learned("p", FactKind::project, "Kelvo", 0.5), "This week Kelvo learned the Kelvo project."},
      {learned("d", FactKind::place, "dEsK", 0.5), "This week Kelvo learned your desk setup."},
      {learned("h", FactKind::place, "Home", 0.5), "This week Kelvo learned your Home setup."},
      {learned("r", FactKind::routine, "Mail at 9 AM", 0.5),
       "This week Kelvo learned mail at 9 AM."},
      {learned("m", FactKind::mode, "Deep Work in Xcode", 0.5),
       "This week Kelvo learned deep Work in Xcode."},
      {learned("h", FactKind::habit, "", 0.5), "This week Kelvo learned ."},
      {labelled, "This week Kelvo learned écrire le matin."},
      {blankLabel, "This week Kelvo learned standup."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ContextDigest::weeklyLine({c.fact}, kMonday, 7), c.line) << c.fact.label;
  }
}

TEST(ContextDigest, WhichFactsAndInWhatOrder) {
  // The window includes its start: 1748217600 counts, while 1748217599 and 1748217599.5 do not.
  const std::string edge = std::to_string(kMonday - 7 * kDayContextInsights);
  const std::string before = std::to_string(kMonday - 7 * kDayContextInsights - 1);
  auto forgotten = learned("f", FactKind::project, "Gone", 0.9);
  forgotten.forgotten = true;
  auto notANumber = learned("a", FactKind::project, "A", 0.5);
  // NaN compares false with everything, so ordering by a plain > would break the strict weak
  // ordering that std::sort demands. The expected place is the end, even after confidence 0.0.
  notANumber.confidence = std::nan("");  // no learner makes one; a hand-built value may
  // Facts are ranked by confidence, then by id; three are named and the rest counted, so five give
  // plus 2 more. A learning time must be a finite number without leading space or plus sign,
  // otherwise the fact is left out. There is no upper limit, which is why 1e12 passes.
  struct Case {
    const char* name;
    std::vector<LearnedFact> facts;
    std::optional<std::string> line;
  } cases[] = {
      {"exactly 7 days ago",
       {learned("a", FactKind::project, "A", 0.5, edge)},
       "This week Kelvo learned the A project."},
      {"a second earlier", {learned("a", FactKind::project, "A", 0.5, before)}, std::nullopt},
      {"learned in the future",
       {learned("a", FactKind::project, "A", 0.5, "1e12")},
       "This week Kelvo learned the A project."},
      {"no learning time", {learned("a", FactKind::project, "A", 0.5, std::nullopt)}, std::nullopt},
      {"unreadable learning times",
       {learned("a", FactKind::project, "A", 0.5, "soon"),
        learned("b", FactKind::project, "B", 0.5, " 1748822400"),
        learned("c", FactKind::project, "C", 0.5, "+1748822400"),
        learned("d", FactKind::project, "D", 0.5, "inf"),
        learned("e", FactKind::project, "E", 0.5, "nan"),
        learned("f", FactKind::project, "F", 0.5, "1e400"),
        learned("g", FactKind::project, "G", 0.5, "")},
       std::nullopt},
      {"only forgotten", {forgotten}, std::nullopt},
      {"none", {}, std::nullopt},
      {"two, surest first",
       {learned("a", FactKind::project, "A", 0.5), learned("b", FactKind::project, "B", 0.7),
        forgotten},
       "This week Kelvo learned the B project and the A project."},
      {"three, equal confidences by id",
       {learned("c", FactKind::project, "C", 0.5), learned("a", FactKind::project, "A", 0.5),
        learned("b", FactKind::project, "B", 0.5)},
       "This week Kelvo learned the A project, the B project and the C project."},
      {"four",
       {learned("a", FactKind::project, "A", 0.1), learned("b", FactKind::project, "B", 0.2),
        learned("c", FactKind::project, "C", 0.3), learned("d", FactKind::project, "D", 0.4)},
       "This week Kelvo learned the D project, the C project and the B project, plus 1 more."},
      {"five",
       {learned("a", FactKind::project, "A", 0.1), learned("b", FactKind::project, "B", 0.2),
        learned("c", FactKind::project, "C", 0.3), learned("d", FactKind::project, "D", 0.4),
        learned("e", FactKind::project, "E", 0.5)},
       "This week Kelvo learned the E project, the D project and the C project, plus 2 more."},
      {"NaN confidence last",
       {notANumber, learned("b", FactKind::project, "B", 0.0)},
       "This week Kelvo learned the B project and the A project."},
      {"whole seconds with a point",
       {learned("a", FactKind::project, "A", 0.5, "1748822400.0")},
       "This week Kelvo learned the A project."},
      {"half a second too early",
       {learned("a", FactKind::project, "A", 0.5, "1748217599.5")},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ContextDigest::weeklyLine(c.facts, kMonday, 7), c.line);
  }
  EXPECT_TRUE(ContextDigest::weeklyLine({learned("a", FactKind::project, "A", 0.5, "1748822400")},
                                        kMonday, 0));
}

// ---- Metric baselines -----------------------------------------------------------------------

ContextEvent metric(Date time, std::optional<double> value, std::string subject = "cpu",
                    ContextEvent::Kind kind = ContextEvent::Kind::metric) {
  ContextEvent e;
  e.time = time;
  e.kind = kind;
  e.subject = std::move(subject);
  e.value = value;
  return e;
}

TEST(ContextBaseline, Compute) {
  const double nan = std::nan("");
  // The deviation divides by the number of samples: 2 and 4 have mean 3 and deviation sqrt((1 + 1)
  // / 2) = 1, where n - 1 would give about 1.41. A sample counts by its hour, which may differ by
  // one from the hour of the moment, wrapping at midnight: at 23:40 these are 22, 23 and 0. So
  // 11:59 counts for 10:00, and 12:00 does not.
  struct Case {
    const char* name;
    std::vector<ContextEvent> events;
    Date at;
    std::int64_t minSamples;
    std::optional<ContextBaseline> baseline;
  } cases[] = {
      {"five equal samples",
       {metric(at(0, 10), 10), metric(at(1, 10, 5), 10), metric(at(2, 10, 59), 10),
        metric(at(3, 10), 10), metric(at(4, 10), 10)},
       at(5, 10, 30),
       5,
       ContextBaseline{10, 0, 5}},
      {"samples 2 and 4",
       {metric(at(0, 10), 2), metric(at(1, 10), 4)},
       at(2, 10),
       2,
       ContextBaseline{3, 1, 2}},
      {"hours next to it count, two hours away not",
       {metric(at(0, 9, 59), 2), metric(at(0, 11, 59), 4), metric(at(0, 12), 100),
        metric(at(0, 8, 59), 100)},
       at(1, 10),
       1,
       ContextBaseline{3, 1, 2}},
      {"at 23:xx the hours 22, 23 and 0",
       {metric(at(0, 22), 1), metric(at(0, 23), 2), metric(at(1, 0, 30), 3), metric(at(1, 1), 100),
        metric(at(0, 21, 59), 100)},
       at(2, 23, 40),
       1,
       ContextBaseline{2, std::sqrt(2.0 / 3.0), 3}},
      {"at 00:xx the hours 23, 0 and 1",
       {metric(at(0, 23), 1), metric(at(1, 0), 2), metric(at(1, 1, 59), 3), metric(at(1, 2), 100),
        metric(at(0, 22), 100)},
       at(2, 0, 5),
       1,
       ContextBaseline{2, std::sqrt(2.0 / 3.0), 3}},
      {"four samples, five needed",
       {metric(at(0, 10), 1), metric(at(1, 10), 1), metric(at(2, 10), 1), metric(at(3, 10), 1)},
       at(4, 10),
       5,
       std::nullopt},
      {"other names, kinds and missing values",
       {metric(at(0, 10), 5, "CPU"), metric(at(0, 10), 5, "cpu "), metric(at(0, 10), std::nullopt),
        metric(at(0, 10), 5, "cpu", ContextEvent::Kind::action), metric(at(0, 10), 7)},
       at(1, 10),
       1,
       ContextBaseline{7, 0, 1}},
      {"unreadable times are no samples",
       {metric(nan, 5), metric(at(0, 10), 7)},
       at(1, 10),
       1,
       ContextBaseline{7, 0, 1}},
      {"unreadable moment: no samples", {metric(at(0, 10), 7)}, nan, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto b =
        ContextBaseline::compute("cpu", c.events, c.at, utcContextInsights(), c.minSamples);
    // Past this line both baselines are present or both absent, which makes the dereferences below
    // valid.
    ASSERT_EQ(b.has_value(), c.baseline.has_value());
    if (!b) continue;
    EXPECT_DOUBLE_EQ(b->mean, c.baseline->mean);
    EXPECT_DOUBLE_EQ(b->deviation, c.baseline->deviation);
    EXPECT_EQ(b->samples, c.baseline->samples);
  }
}

TEST(ContextBaseline, HourOfTheCalendarsZone) {
  // 08:30 UTC is 10:30 in Berlin in June: a sample for 10:00 Berlin, not for 10:00 UTC.
  const Calendar berlin(TimeZone::named("Europe/Berlin").value(), "en_US");
  const std::vector<ContextEvent> events = {metric(at(0, 8, 30), 4)};
  EXPECT_EQ(ContextBaseline::compute("cpu", events, at(1, 8), berlin, 1),
            (ContextBaseline{4, 0, 1}));
  // Read in UTC the sample belongs to hour 8 and the moment to hour 10, two hours apart, so no
  // sample is left and the minimum of 1 is missed.
  EXPECT_FALSE(ContextBaseline::compute("cpu", events, at(1, 10), utcContextInsights(), 1));
}

TEST(ContextBaseline, NoSamplesWithoutMinimum) {
  // A minimum of 0 lets an empty list through: the result is present, but its mean and deviation
  // are NaN, against which no reading counts as high.
  const auto b = ContextBaseline::compute("cpu", {}, at(0, 10), utcContextInsights(), 0);
  ASSERT_TRUE(b);
  EXPECT_TRUE(std::isnan(b->mean));
  EXPECT_TRUE(std::isnan(b->deviation));
  EXPECT_EQ(b->samples, 0);
  EXPECT_FALSE(*b == *b);  // NaN equals nothing
  EXPECT_FALSE(b->isUnusuallyHigh(1e300, 0));
}

TEST(ContextBaseline, UnusuallyHigh) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::nan("");
  // The baseline lists mean, deviation and samples. The comparison is strict: with {10, 0, 5} the
  // margin is 1, so 11 is not high and 11.5 is. With sigmas -2 the product is negative, the margin
  // becomes a tenth of 3, and 3.4 exceeds 3.3.
  struct Case {
    ContextBaseline baseline;
    double reading;
    double sigmas;
    bool high;
  } cases[] = {
      // Deviation 0: the reading must exceed the mean by more than a tenth of |mean|.
      {{10, 0, 5}, 11, 2, false},
      {{10, 0, 5}, 11.5, 2, true},
      {{-10, 0, 5}, -9, 2, false},
      {{-10, 0, 5}, -8.9, 2, true},
      // Two deviations above 3 is 5.
      {{3, 1, 2}, 5, 2, false},
      {{3, 1, 2}, 5.001, 2, true},
      // A negative spread falls back to the tenth.
      {{3, 1, 2}, 3.4, -2, true},
      // NaN anywhere, also from 0 × infinity, says no.
      {{3, 1, 2}, nan, 2, false},
      {{3, 1, 2}, 100, nan, false},
      {{3, nan, 2}, 100, 2, false},
      {{nan, 1, 2}, 100, 2, false},
      {{3, 0, 2}, 100, inf, false},
      {{3, 1, 2}, inf, 2, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.baseline.isUnusuallyHigh(c.reading, c.sigmas), c.high)
        << c.baseline.mean << " " << c.baseline.deviation << " " << c.reading << " " << c.sigmas;
  }
}

}  // namespace
}  // namespace kelvo
