/*
 * Drives the context engine against a real SQLite file in a temporary folder and checks both what
 * it holds in memory and what it has stored. Each test that needs storage builds its own database
 * fixture, takes an engine from it with a fixed clock, changes state through the engine and then
 * reads the log or the tables through another connection. Building another engine on the same
 * fixture plays a restart, triggers that refuse inserts play a failing disk, and a hook set on the
 * engine lets a test step in halfway through a flush or a learning pass. Merging and snapshots are
 * called as static functions, without a database.
 */
#include "Context/ContextEngine.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Context/ContextSeed.h"
#include "Platform/Sqlite/Sqlite.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using Kind = ContextEvent::Kind;
using calendar::Calendar;
using calendar::TimeZone;

constexpr Date kNowContextEngine = 1744632000;  // Monday 14 April 2025, 12:00 UTC
// Half a second past the "now" the tests pass in, so a date stamped by the engine's clock can be
// told from one given as an argument, and stored dates have to carry a fraction.
constexpr Date kClock = kNowContextEngine + 0.5;
constexpr double kDay = 86400;

// Built on first use and shared by the tests. UTC and en_US are fixed so that day boundaries and
// texts don't depend on the machine that runs them.
const Calendar& utcContextEngine() {
  static const Calendar cal(TimeZone::utc(), "en_US");
  return cal;
}

ContextEvent eventContextEngine(Kind kind, std::string subject, Date at,
                                std::optional<std::string> detail = std::nullopt) {
  ContextEvent e;
  e.kind = kind;
  e.subject = std::move(subject);
  e.time = at;
  e.detail = std::move(detail);
  return e;
}

// Only the id and the attributes vary, so two facts made with the same arguments differ just where
// a test changes a field afterwards. The snapshot test relies on the fixed text "label".
LearnedFact fact(std::string id, std::map<std::string, std::string> attributes = {}) {
  return LearnedFact::make(std::move(id), FactKind::habit, "label", "reason", 1, 0.5, 100, 200,
                           std::move(attributes));
}

std::vector<std::string> subjectsContextEngine(const std::vector<ContextEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.subject);
  return out;
}

// A context database in a fresh folder, with a second connection for what a shell would do.
struct DbContextEngine {
  // The order of these members matters: path is made from dir and log from path, and on
  // destruction the fixture lets go of log before dir.
  test::TempDir dir;
  std::string path = dir.file("context.db");
  std::shared_ptr<ContextLog> log = std::make_shared<ContextLog>(path);

  // Every call builds another engine over the same log. An engine made later therefore knows just
  // what earlier ones stored, which is how the tests play a restart.
  ContextEngine engine() const {
    return ContextEngine(log, utcContextEngine(), [] { return kClock; });
  }
  void shell(const std::string& script) const { sqlite::Connection::openStore(path)->exec(script); }
  // Reads through its own connection, so the rows are those already committed to the database, not
  // what an engine holds in memory.
  std::map<std::string, std::string> kv() const {
    auto db = sqlite::Connection::openStore(path);
    sqlite::Statement query(*db, "SELECT key, json FROM kv ORDER BY key");
    std::map<std::string, std::string> rows;
    while (query.step()) rows[query.columnText(0)] = query.columnBlob(1);
    return rows;
  }
  // The range is far wider than the dates used here, about 1.7e9, so it returns the whole log.
  // Events still waiting in an engine's buffer don't show up.
  std::vector<ContextEvent> logged() const { return log->events(-1e12, 1e12); }
};

// Makes every insert into `table` fail, as a shell-added trigger would.
std::string failInserts(const std::string& table) {
  // The trigger is part of the database's schema, so it binds the engine's connection too. Deletes
  // and reads still work, which lets a test tell a refused save from an erasure. Tests lift it by
  // its name: "fail_" plus the table, as in fail_events.
  return "CREATE TRIGGER fail_" + table + " BEFORE INSERT ON " + table +
         " BEGIN SELECT RAISE(ABORT, 'refused'); END;";
}

// ---- Recording --------------------------------------------------------------------------------

TEST(ContextEngineTest, RecordingDropsWhatPauseAndRulesKeepOut) {
  // "-" is needed as a mark because an empty scope already has a meaning, an exclusion that holds
  // everywhere.
  struct Case {
    const char* name;
    bool paused;
    std::optional<std::string> scope;  // of an exclusion of "com.x"; "-" for none
    bool kept;
  } cases[] = {
      {"no rule", false, "-", true},
      {"paused", true, "-", false},
      {"excluded everywhere", false, std::nullopt, false},
      {"excluded from learning", false, "context", false},
      {"excluded from another feature", false, "clipboard", true},
  };
  for (const auto& c : cases) {
    // A fresh database for each case, since a pause or a rule is stored and would carry over into
    // the next one.
    DbContextEngine db;
    auto engine = db.engine();
    engine.setPaused(c.paused);
    // An empty optional also differs from "-", so the "excluded everywhere" case does add its
    // rule.
    if (c.scope != "-") engine.exclude("com.x", c.scope, std::nullopt);
    auto kept = engine.record(eventContextEngine(Kind::appActivated, "com.x", kNowContextEngine));
    // The return value and the buffer must agree: an event that is turned away gives nullopt and
    // leaves nothing pending.
    EXPECT_EQ(kept.has_value(), c.kept) << c.name;
    EXPECT_EQ(engine.pendingCount(), c.kept ? 1u : 0u) << c.name;
  }
}

TEST(ContextEngineTest, RecordGivesTheFilteredEventAndFlushSignalsAtFifty) {
  DbContextEngine db;
  auto engine = db.engine();
  auto kept = engine.record(
      eventContextEngine(Kind::window, "com.apple.Safari", kNowContextEngine, "Bank statement"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->detail, std::nullopt);  // titles of a browser are not kept
  // Runs from 1 to 48, which with the window event above makes 49 pending, one short of the point
  // where a flush is asked for.
  for (int i = 1; i < 49; ++i)
    engine.record(eventContextEngine(Kind::wake, "wake", kNowContextEngine + i));
  EXPECT_EQ(engine.pendingCount(), 49u);
  EXPECT_FALSE(engine.needsFlush());
  // The 50th event turns needsFlush on, but recording doesn't write by itself: the caller has to
  // call flush.
  engine.record(eventContextEngine(Kind::wake, "wake", kNowContextEngine + 49));
  EXPECT_TRUE(engine.needsFlush());
  engine.flush();
  EXPECT_EQ(engine.pendingCount(), 0u);
  auto logged = db.logged();
  ASSERT_EQ(logged.size(), 50u);
  // The log holds the event as record returned it, already without its title. It comes first
  // because its time is the earliest of the fifty.
  EXPECT_EQ(logged[0], *kept);
}

TEST(ContextEngineTest, FailedFlushKeepsTheBatchBeforeNewerEventsAndWritesThemLater) {
  DbContextEngine db;
  auto engine = db.engine();
  // The trigger goes in after the engine has opened its log, so construction succeeds and the
  // failure is met by flush.
  db.shell(failInserts("events"));
  for (const char* s : {"a", "b", "c"})
    engine.record(eventContextEngine(Kind::appActivated, s, kNowContextEngine));
  // Runs inside flush, after the write has failed, and records two events at that moment. They
  // must end up behind the batch of three that goes back to the buffer. The hook calls into the
  // engine again, so record has to be usable at this point of flush.
  engine.setSeam([&](ContextEngine::SeamPoint point) {
    if (point != ContextEngine::SeamPoint::flushFailed) return;
    engine.record(eventContextEngine(Kind::appActivated, "d", kNowContextEngine + 1));
    engine.record(eventContextEngine(Kind::appActivated, "e", kNowContextEngine + 2));
  });
  engine.flush();
  // Taken out so that another failed flush can't record d and e a second time.
  engine.setSeam({});
  // Three from the failed batch plus the two recorded by the hook.
  EXPECT_EQ(engine.pendingCount(), 5u);
  EXPECT_TRUE(db.logged().empty());
  db.shell("DROP TRIGGER fail_events;");
  engine.record(eventContextEngine(Kind::appActivated, "f", kNowContextEngine + 3));
  engine.flush();
  EXPECT_EQ(engine.pendingCount(), 0u);
  // A, b and c share one time, so their order here also shows that the batch kept the order in
  // which it was recorded.
  EXPECT_EQ(subjectsContextEngine(db.logged()),
            (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
}

TEST(ContextEngineTest, BufferKeepsTheNewestEventsWhileTheLogKeepsFailing) {
  DbContextEngine db;
  auto engine = db.engine();
  db.shell(failInserts("events"));
  const std::size_t cap = ContextEngine::bufferCap;
  // A bit more than half the cap is recorded and put back by a failed flush, so the events that
  // overflow the buffer later are ones that have already been through a failure.
  for (std::size_t i = 0; i < cap / 2 + 10; ++i) {
    engine.record(eventContextEngine(Kind::wake, std::to_string(i), kNowContextEngine));
  }
  engine.flush();
  // Numbering goes on from the first loop, so cap + 20 events are recorded in all, 0 to cap + 19.
  // The buffer holds cap of them and the oldest 20 must go.
  for (std::size_t i = cap / 2 + 10; i < cap + 20; ++i) {
    engine.record(eventContextEngine(Kind::wake, std::to_string(i), kNowContextEngine));
  }
  EXPECT_EQ(engine.pendingCount(), cap);
  // Fails with a full buffer: the whole batch comes back, with nothing lost and nothing doubled.
  engine.flush();
  EXPECT_EQ(engine.pendingCount(), cap);
  db.shell("DROP TRIGGER fail_events;");
  engine.flush();
  auto logged = db.logged();
  ASSERT_EQ(logged.size(), cap);
  // Events 0 to 19 were dropped, so 20 is the oldest left. All events have the same time, so their
  // subjects are what tells them apart.
  EXPECT_EQ(logged.front().subject, "20");
  EXPECT_EQ(logged.back().subject, std::to_string(cap + 19));
}

TEST(ContextEngineTest, PruneDeletesWhatIsOlderThanThirtyDays) {
  DbContextEngine db;
  auto engine = db.engine();
  // Written straight to the log, past the engine's recording. "edge" is exactly 30 days old and
  // stays, while one second more is enough for "old" to be deleted, so the count returned is 1.
  db.log->append({eventContextEngine(Kind::wake, "old", kNowContextEngine - 30 * kDay - 1),
                  eventContextEngine(Kind::wake, "edge", kNowContextEngine - 30 * kDay),
                  eventContextEngine(Kind::wake, "new", kNowContextEngine)});
  EXPECT_EQ(engine.prune(kNowContextEngine), 1);
  EXPECT_EQ(subjectsContextEngine(db.logged()), (std::vector<std::string>{"edge", "new"}));
}

// ---- Settings across a restart ---------------------------------------------------------------

TEST(ContextEngineTest, RestartKeepsSettingsStoredAsTheirJSON) {
  DbContextEngine db;
  {
    // This engine is gone at the end of the block, so whatever the next one knows must have come
    // from the database.
    auto engine = db.engine();
    EXPECT_TRUE(engine.setPaused(true));
    EXPECT_TRUE(engine.exclude("com.a", std::nullopt, "private"));
    // The app is one the scope keeps out by default. Letting it in must therefore be stored as a
    // rule of its own with allowed set to true, since merely having no rule would leave it out.
    engine.registerScope({"clipboard", "Clipboard", false, {{"com.pw", "Passwords"}}});
    EXPECT_TRUE(engine.include("com.pw", "clipboard"));
    EXPECT_TRUE(engine.setProfileValue(42, "volume", "com.a", "Volume 42", "user"));
    // No summary is given, and the stored entry below has no summary key at all. In the same way a
    // rule without a scope or a note is stored without that key, not with a null.
    EXPECT_TRUE(engine.setProfileValue(std::string("x"), "k", "com.b", std::nullopt, "learned"));
  }
  auto engine = db.engine();
  EXPECT_TRUE(engine.paused());
  // The restored pause is in force, not just reported: even an event that no rule concerns is
  // turned away.
  EXPECT_FALSE(engine.record(eventContextEngine(Kind::wake, "wake", kNowContextEngine)));
  const std::vector<AppRule> rules = {
      {"com.a", std::nullopt, false, "private", kClock},
      {"com.pw", "clipboard", true, std::nullopt, kClock},
  };
  EXPECT_EQ(engine.rules().rules(), rules);
  // Lists com.a alone, because the rule for com.pw lets that app in.
  EXPECT_EQ(engine.exclusions(), (std::set<std::string>{"com.a"}));
  EXPECT_EQ(engine.profileValue<int>("volume", "com.a"), 42);
  EXPECT_EQ(engine.profileValue<std::string>("k", "com.b"), "x");
  // 766324800.5 + 978307200 = kClock: dates count from 2001.
  EXPECT_EQ(db.kv(),
            (std::map<std::string, std::string>{
                {"appProfiles",
                 R"({"apps":{"com.a":{"volume":{"json":"NDI=","summary":"Volume 42",)"
                 R"("source":"user","updatedAt":766324800.5}},"com.b":{"k":{"json":"Ingi",)"
                 R"("source":"learned","updatedAt":766324800.5}}}})"},
                {"appRules", R"({"rules":[{"app":"com.a","allowed":false,"note":"private",)"
                             R"("addedAt":766324800.5},{"app":"com.pw","scope":"clipboard",)"
                             R"("allowed":true,"addedAt":766324800.5}]})"},
                {"paused", "true"},
            }));
}

TEST(ContextEngineTest, ConstructionFoldsTheLegacyListAndFallsBackToDefaults) {
  DbContextEngine db;
  // The list names an app without a rule, an app with a rule that allows it and an app with a rule
  // that excludes it, so each way of folding it into the rules is met once.
  db.log->set("exclusions", R"(["com.old","com.allowed","com.kept"])");
  db.log->set("appRules", R"({"rules":[{"app":"com.allowed","allowed":true,"addedAt":1},)"
                          R"({"app":"com.kept","allowed":false,"note":"mine","addedAt":2}]})");
  // One value that isn't JSON and one that is valid JSON of the wrong type. Each falls back to its
  // default alone, and the rules beside them still load.
  db.log->set("policy", "{not json");
  db.log->set("paused", "\"yes\"");
  auto engine = db.engine();
  EXPECT_FALSE(engine.paused());
  EXPECT_EQ(engine.policy(), SuggestionPolicy{});
  EXPECT_EQ(engine.exclusions(), (std::set<std::string>{"com.allowed", "com.kept", "com.old"}));
  auto rules = engine.rules();
  ASSERT_EQ(rules.rules().size(), 3u);
  EXPECT_EQ(rules.rules()[0].note, "mine");  // an excluding rule stays as the user made it
  EXPECT_EQ(rules.rules()[1].app, "com.old");
  // The allowing rule gave way to the old list: com.allowed is now excluded, by a rule that
  // carries the clock's date and stands after the one for com.old, in the order of the list.
  EXPECT_EQ(rules.rules()[2].app, "com.allowed");
  EXPECT_EQ(rules.rules()[2].addedAt, kClock);
  // The learning scope is known without a call to registerScope.
  EXPECT_EQ(rules.scopes().at("context"), ContextEngine::learningScope());
  EXPECT_FALSE(db.kv().at("appRules").find("com.old") != std::string::npos);  // not written
}

TEST(ContextEngineTest, FailedWritesAreReportedAndTheChangeStaysInMemory) {
  DbContextEngine db;
  // Saved before the triggers are set, so the calls that edit a fact have one to work on and reach
  // the save that fails.
  db.log->saveFacts({fact("habit:a")});
  auto engine = db.engine();
  db.shell(failInserts("kv") + failInserts("facts"));
  // The cases run in this order on one engine and build on each other: the profile value is set
  // before it is removed, com.s is excluded before it is forgotten, and habit:a is edited before
  // it is forgotten. forgetEverything comes last because it would take that fact away from the
  // others.
  struct Case {
    const char* name;
    std::function<bool(ContextEngine&)> call;
  } cases[] = {
      {"setPaused", [](auto& e) { return e.setPaused(true); }},
      {"updatePolicy", [](auto& e) { return e.updatePolicy([](auto& p) { p.maxUndos = 7; }); }},
      {"exclude in a scope", [](auto& e) { return e.exclude("com.s", "clipboard", std::nullopt); }},
      {"exclude", [](auto& e) { return e.exclude("com.e"); }},
      {"include", [](auto& e) { return e.include("com.e", std::nullopt); }},
      {"include bundle", [](auto& e) { return e.include("com.e"); }},
      {"setProfileValue", [](auto& e) { return e.setProfileValue(1, "k", "com.p", {}, "user"); }},
      {"removeProfileValue", [](auto& e) { return e.removeProfileValue("k", "com.p"); }},
      {"resetProfile", [](auto& e) { return e.resetProfile("com.p"); }},
      {"forgetApp", [](auto& e) { return e.forgetApp("com.s"); }},
      {"update", [](auto& e) { return e.update("habit:a", [](auto& f) { f.evidence = 5; }); }},
      {"setPinned", [](auto& e) { return e.setPinned("habit:a", true); }},
      {"rename", [](auto& e) { return e.rename("habit:a", "Mine"); }},
      {"forget", [](auto& e) { return e.forget("habit:a"); }},
      {"forgetEverything", [](auto& e) { return e.forgetEverything(); }},
  };
  for (const auto& c : cases) EXPECT_FALSE(c.call(engine)) << c.name;
  // A failed write doesn't undo the migration. The call still returns a result, with stored false,
  // and the new rule applies in this engine, as the check of com.m below shows.
  auto migration = engine.migrateExclusions("clipboard", std::vector<std::string>{"com.m"}, {}, {});
  ASSERT_TRUE(migration);
  EXPECT_FALSE(migration->stored);
  EXPECT_FALSE(engine.lastSaveSucceeded());
  // Everything changed in memory all the same.
  EXPECT_TRUE(engine.paused());
  EXPECT_EQ(engine.policy().maxUndos, 2);  // reset by forgetting everything
  EXPECT_TRUE(engine.isExcluded("com.m", "clipboard"));
  // The rule was added by the "exclude in a scope" case and taken out again by "forgetApp",
  // although neither change could be saved.
  EXPECT_FALSE(engine.isExcluded("com.s", "clipboard"));
  // Not a single settings row got in, since each save in this test ran with the trigger in place.
  EXPECT_TRUE(db.kv().empty());
  // A second engine starts from what reached the log: only the deletion did.
  EXPECT_FALSE(db.engine().paused());
}

TEST(ContextEngineTest, ProfileValuesWithoutAJSONFormChangeNothing) {
  DbContextEngine db;
  auto engine = db.engine();
  ASSERT_TRUE(engine.setProfileValue(0.5, "gain", "com.a", std::nullopt, "user"));
  const auto before = db.kv();
  // JSON has no infinity, so the value is refused before anything changes: both the old 0.5 in
  // memory and the stored rows stay as they were.
  EXPECT_FALSE(engine.setProfileValue(std::numeric_limits<double>::infinity(), "gain", "com.a",
                                      std::nullopt, "user"));
  EXPECT_EQ(engine.profileValue<double>("gain", "com.a"), 0.5);
  EXPECT_EQ(db.kv(), before);
  // Takes away the app's last value. The profiles then equal an empty set, so the app's own entry
  // has gone with it.
  EXPECT_TRUE(engine.removeProfileValue("gain", "com.a"));
  EXPECT_EQ(engine.profiles(), AppProfiles{});
}

TEST(ContextEngineTest, MigrationRunsOncePerScopeAndKeepsTheUsersRules) {
  DbContextEngine db;
  auto engine = db.engine();
  engine.registerScope({"clipboard", "Clipboard", false, {{"com.pw", "Passwords"}}});
  // Both rules are made before the migration, one excluding with a note and one allowing. The
  // migration has to leave the two as they are, even though the old list names both apps.
  engine.exclude("com.user", "clipboard", "mine");
  engine.include("com.pw", "clipboard");  // the user let the default in
  const std::vector<std::string> legacy = {"com.user", "com.new", "com.pw"};
  auto first = engine.migrateExclusions("clipboard", legacy, {"com.pw", "com.gone"}, "old list");
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->stored);
  // The plan follows from the old list and the old defaults alone. It doesn't show the user's
  // rules, which come in when the plan is applied.
  EXPECT_EQ(first->plan, ExclusionMigration::plan(legacy, {"com.pw", "com.gone"}));
  // The old list holds com.pw, but the user's allowing rule wins. com.new has no rule, so it is
  // the one that gets excluded.
  EXPECT_FALSE(engine.isExcluded("com.pw", "clipboard"));
  EXPECT_TRUE(engine.isExcluded("com.new", "clipboard"));
  EXPECT_EQ(engine.rules().rules().front().note, "mine");
  const auto afterFirst = db.kv();
  // A second call for the same scope gives nullopt and writes nothing, even with another list, so
  // an app the user has let back in since can't be shut out again by it.
  EXPECT_FALSE(engine.migrateExclusions("clipboard", std::vector<std::string>{"com.z"}, {}, {}));
  EXPECT_EQ(db.kv(), afterFirst);
  // Without an old list the scope still counts as migrated and is stored as such. The scopes are
  // written in sorted order, so agents comes before clipboard although it was done later.
  EXPECT_TRUE(engine.migrateExclusions("agents", std::nullopt, {}, {}));
  EXPECT_EQ(db.kv().at("migratedExclusions"), R"(["agents","clipboard"])");
  EXPECT_EQ(engine.migratedScopes(), (std::set<std::string>{"agents", "clipboard"}));
}

// ---- Forgetting ------------------------------------------------------------------------------

TEST(ContextEngineTest, ExcludingAnAppPurgesItsTracesOnlyForLearningScopes) {
  struct Case {
    std::optional<std::string> scope;
    bool purges;
  } cases[] = {{std::nullopt, true}, {"context", true}, {"clipboard", false}};
  for (const auto& c : cases) {
    const std::string label = c.scope.value_or("everywhere");
    DbContextEngine db;
    // Two of the three logged events point at com.x, one as its whole subject and one after the
    // colon of an action. Both must go in a purge.
    db.log->append({eventContextEngine(Kind::appActivated, "com.x", kNowContextEngine - 10),
                    eventContextEngine(Kind::action, "window.left:com.x", kNowContextEngine - 9),
                    eventContextEngine(Kind::appActivated, "com.y", kNowContextEngine - 8)});
    // The facts name the app in different ways: at the end of the id, in the app attribute, after
    // the colon of a subject, and as one entry of a list. com.xyz just begins with the same text
    // and must not be taken for com.x.
    db.log->saveFacts({
        fact("routine:app:com.x"),
        fact("mode:deep", {{"app", "com.x"}}),
        fact("habit:1", {{"subject", "open:com.x"}}),
        fact("project:p", {{"apps", "com.y,com.x,com.z"}, {"appNames", "Y,X,Z"}}),
        fact("habit:com.xyz"),
    });
    auto engine = db.engine();
    // Pinned so the purge has a pin to clear.
    engine.setPinned("routine:app:com.x", true);
    // One event of each app stays in the buffer, because a purge has to reach events that aren't
    // in the log yet. Two are pending here and one is left after it.
    engine.record(eventContextEngine(Kind::appActivated, "com.x", kNowContextEngine));
    engine.record(eventContextEngine(Kind::appActivated, "com.y", kNowContextEngine));
    const auto factsBefore = engine.facts();
    EXPECT_TRUE(engine.exclude("com.x", c.scope, std::nullopt)) << label;
    std::map<std::string, LearnedFact> facts;
    for (const auto& f : engine.facts()) facts[f.id] = f;
    if (!c.purges) {
      // An exclusion for a scope that doesn't concern learning leaves the facts, the buffer and
      // the log untouched.
      EXPECT_EQ(engine.facts(), factsBefore) << label;
      EXPECT_EQ(engine.pendingCount(), 2u) << label;
      EXPECT_EQ(db.logged().size(), 3u) << label;
      continue;
    }
    EXPECT_EQ(engine.pendingCount(), 1u) << label;
    EXPECT_EQ(subjectsContextEngine(db.logged()), (std::vector<std::string>{"com.y"})) << label;
    // The facts stay in the list, marked as forgotten and without their pin, so a later learning
    // pass that finds the same id still meets the mark.
    for (const char* id : {"routine:app:com.x", "mode:deep", "habit:1"}) {
      EXPECT_TRUE(facts[id].forgotten) << label << " " << id;
      EXPECT_FALSE(facts[id].pinned) << label << " " << id;
    }
    EXPECT_FALSE(facts["habit:com.xyz"].forgotten) << label;
    EXPECT_FALSE(facts["project:p"].forgotten) << label;
    // A project with other apps survives and just loses this one. com.x is second in apps, so the
    // second name, X, leaves appNames with it.
    EXPECT_EQ(facts["project:p"].attributes.at("apps"), "com.y,com.z") << label;
    EXPECT_EQ(facts["project:p"].attributes.at("appNames"), "Y,Z") << label;
    EXPECT_EQ(db.log->facts(), engine.facts()) << label;  // and stored
  }
}

TEST(ContextEngineTest, PurgeTakesTheAppOutOfAppListsByPosition) {
  // Names belong to apps by position. Taking b out of a,b,c removes the second name; c is third
  // and has no name, so A,B stays. In a,,b,b the empty entry doesn't count, so the first b is
  // second and takes B with it, leaving B2 for the other b. Removing the last app writes both
  // lists as empty text, even where no names were stored. An app that isn't listed changes
  // nothing, not even the empty entry.
  struct Case {
    std::string app;
    std::map<std::string, std::string> before;
    std::map<std::string, std::string> after;
  } cases[] = {
      {"b", {{"apps", "a,b,c"}, {"appNames", "A,B"}}, {{"apps", "a,c"}, {"appNames", "A"}}},
      {"c", {{"apps", "a,b,c"}, {"appNames", "A,B"}}, {{"apps", "a,b"}, {"appNames", "A,B"}}},
      {"a", {{"apps", "a"}}, {{"apps", ""}, {"appNames", ""}}},
      {"b", {{"apps", "a,,b,b"}, {"appNames", "A,B,B2"}}, {{"apps", "a,b"}, {"appNames", "A,B2"}}},
      {"d", {{"apps", "a,,b"}, {"appNames", "A"}}, {{"apps", "a,,b"}, {"appNames", "A"}}},
  };
  for (const auto& c : cases) {
    DbContextEngine db;
    db.log->saveFacts({fact("project:p", c.before)});
    auto engine = db.engine();
    engine.forgetApp(c.app);
    EXPECT_EQ(engine.facts().at(0).attributes, c.after) << c.app << " " << c.before.at("apps");
  }
}

TEST(ContextEngineTest, ForgetAppRemovesRulesOfEveryScopeAndItsProfile) {
  DbContextEngine db;
  auto engine = db.engine();
  // Two scopes for one app: forgetting it must clear its rules in both, while the rule and the
  // profile of com.y stay.
  engine.exclude("com.x", "clipboard", std::nullopt);
  engine.exclude("com.x", "polish", std::nullopt);
  engine.exclude("com.y", std::nullopt, std::nullopt);
  engine.setProfileValue(1, "k", "com.x", std::nullopt, "user");
  engine.setProfileValue(2, "k", "com.y", std::nullopt, "user");
  EXPECT_TRUE(engine.forgetApp("com.x"));
  ASSERT_EQ(engine.rules().rules().size(), 1u);
  EXPECT_EQ(engine.rules().rules()[0].app, "com.y");
  EXPECT_EQ(engine.profiles().apps().count("com.x"), 0u);
  // A new engine on the same log must agree with the first, which shows that the rules and the
  // profiles were both written.
  auto restarted = db.engine();
  EXPECT_EQ(restarted.rules().rules(), engine.rules().rules());
  EXPECT_EQ(restarted.profiles(), engine.profiles());
}

// Gives an empty string for a file that can't be opened, so a write-ahead log that doesn't exist
// counts as one without the marker.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ContextEngineTest, ForgetEverythingErasesHistoryAndKeepsTheUsersSettings) {
  DbContextEngine db;
  // A word that occurs nowhere else, put into window titles so that it can be searched for in the
  // raw files. Deleted rows can leave their bytes behind in SQLite's pages, so counting rows
  // wouldn't be enough.
  const std::string marker = "Zebracorn7Q";
  {
    auto engine = db.engine();
    for (int day = 1; day <= 3; ++day) {
      const Date at = kNowContextEngine - day * kDay;
      engine.record(eventContextEngine(Kind::appActivated, "com.apple.dt.Xcode", at));
      engine.record(eventContextEngine(Kind::window, "com.apple.dt.Xcode", at + 1,
                                       marker + " \u2014 main.src"));
      engine.record(eventContextEngine(Kind::window, "com.apple.dt.Xcode", at + 3600,
                                       marker + " \u2014 a.src"));
    }
    // Nothing has called flush yet, and the events are too few to ask for it. The pass writes the
    // buffer to the log itself, as the count checked further down needs.
    engine.relearn(kNowContextEngine);
    // Recorded after the pass, so it is still in the buffer when everything is forgotten and must
    // neither stay there nor reach the files.
    engine.record(eventContextEngine(Kind::window, "com.apple.dt.Xcode", kNowContextEngine,
                                     marker + " \u2014 buffered"));
    // Moves the policy away from its defaults, so that the reset can be seen.
    engine.updatePolicy(
        [](auto& policy) { policy.record(SuggestionPolicy::Feedback::undone, "k"); });
    engine.setPaused(true);
    engine.exclude("com.a", "clipboard", std::nullopt);
    engine.migrateExclusions("clipboard", std::nullopt, {}, std::nullopt);
    // The source decides what survives: the value set by the user stays, those from the learner
    // go. com.b has nothing else, so its whole profile disappears.
    engine.setProfileValue(1, "mine", "com.a", std::nullopt, "user");
    engine.setProfileValue(2, "learned", "com.a", std::nullopt, "learner");
    engine.setProfileValue(3, "learned", "com.b", std::nullopt, "learner");
    // Written behind the engine's back, after construction. If forgetting left this key, the next
    // engine would fold it into the rules and com.legacy would be excluded.
    db.log->set("exclusions", R"(["com.legacy"])");
    // Without logged events and learned facts the checks after the erasure would pass for want of
    // anything to erase.
    ASSERT_GT(db.log->eventCount(), 0);
    ASSERT_FALSE(engine.facts().empty());
    EXPECT_TRUE(engine.forgetEverything());
    EXPECT_EQ(engine.pendingCount(), 0u);
    EXPECT_TRUE(engine.facts().empty());
    EXPECT_EQ(engine.policy(), SuggestionPolicy{});
    // Learning again finds nothing, neither in the log nor among the facts kept in memory.
    EXPECT_EQ(engine.relearn(kNowContextEngine), std::vector<LearnedFact>{});
  }
  {
    auto other = sqlite::Connection::openStore(db.path);
    sqlite::Statement counts(*other,
                             "SELECT (SELECT count(*) FROM events), "
                             "(SELECT count(*) FROM facts)");
    ASSERT_TRUE(counts.step());
    EXPECT_EQ(counts.columnInt64(0), 0);
    EXPECT_EQ(counts.columnInt64(1), 0);
  }
  auto kv = db.kv();
  std::set<std::string> keys;
  for (const auto& [key, json] : kv) keys.insert(key);
  // The policy and the old exclusion list are gone as rows, not just reset, while the user's own
  // settings remain.
  EXPECT_EQ(keys,
            (std::set<std::string>{"appProfiles", "appRules", "migratedExclusions", "paused"}));
  EXPECT_EQ(kv["migratedExclusions"], R"(["clipboard"])");
  auto restarted = db.engine();
  EXPECT_TRUE(restarted.paused());
  EXPECT_TRUE(restarted.isExcluded("com.a", "clipboard"));
  EXPECT_FALSE(restarted.isExcluded("com.legacy", std::nullopt));
  EXPECT_EQ(restarted.profiles().apps().size(), 1u);
  EXPECT_EQ(restarted.profileValue<int>("mine", "com.a"), 1);
  EXPECT_EQ(restarted.profileValue<int>("learned", "com.a"), std::nullopt);
  // Both the database and its write-ahead log are searched, because SQLite can hold copies of
  // earlier pages in either.
  for (const char* suffix : {"", "-wal"}) {
    EXPECT_EQ(slurp(db.path + suffix).find(marker), std::string::npos) << suffix;
  }
}

// ---- Learning --------------------------------------------------------------------------------

TEST(ContextEngineTest, LearningReadsTheThirtyDaysBeforeNowAndOneMinuteAfter) {
  // The winding-down fact spans the first to the last event the pass read.
  const auto seed = ContextSeed::demo(kNowContextEngine, utcContextEngine(), 28, "/Users/ann");
  // Runs one pass over a fresh copy of the seed plus a single event at the given date, and returns
  // the first and last date of the winding-down fact. If the pass didn't learn that fact it
  // returns -1 twice, which no case expects.
  auto span = [&](Date extra) {
    DbContextEngine db;
    auto events = seed;
    events.push_back(eventContextEngine(Kind::network, "wifi:Home-WiFi", extra, "Home-WiFi"));
    db.log->append(events);
    auto engine = db.engine();
    for (const auto& f : engine.learn(kNowContextEngine).facts) {
      if (f.id == "mode:winddown") return std::pair(f.firstSeen, f.lastSeen);
    }
    return std::pair(Date{-1}, Date{-1});
  };
  // An event a day ahead isn't read, so this is the span of the seed alone. The two checks after
  // it make sure the seed lies well inside the window; otherwise an event at the edge wouldn't
  // move the span.
  const auto [firstOfSeed, lastOfSeed] = span(kNowContextEngine + kDay);  // far outside
  ASSERT_GT(firstOfSeed, kNowContextEngine - 30 * kDay);
  ASSERT_LT(lastOfSeed, kNowContextEngine);
  // The window includes its start and excludes its end. An event 59 s ahead moves the last date
  // and one 60 s ahead doesn't; one exactly 30 days back moves the first date and one a second
  // older doesn't.
  struct Case {
    Date extra;
    Date first, last;
  } cases[] = {
      {kNowContextEngine + 59, firstOfSeed, kNowContextEngine + 59},
      {kNowContextEngine + 60, firstOfSeed, lastOfSeed},
      {kNowContextEngine - 30 * kDay, kNowContextEngine - 30 * kDay, lastOfSeed},
      {kNowContextEngine - 30 * kDay - 1, firstOfSeed, lastOfSeed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(span(c.extra), std::pair(c.first, c.last)) << c.extra - kNowContextEngine;
  }
}

TEST(ContextEngineTest, LearnedAtIsStoredAsShortestDecimalText) {
  // Whole numbers get ".0", so 1744632000 becomes "1744632000.0", but a text with an exponent
  // stays without it. Every text must read back as exactly the same date.
  struct Write {
    Date date;
    const char* text;
  } writes[] = {{1744632000, "1744632000.0"},
                {0.1, "0.1"},
                {1744632000.25, "1744632000.25"},
                {-3, "-3.0"},
                {1e22, "1e+22"}};
  for (const auto& w : writes) {
    LearnedFact f = fact("a");
    setLearnedAt(f, w.date);
    EXPECT_EQ(f.attributes.at("_learnedAt"), w.text);
    EXPECT_EQ(learnedAt(f), w.date) << w.text;
  }
  // The whole text has to be a plain finite number. Trailing letters, a leading space or plus
  // sign, hexadecimal, infinity and not-a-number all count as no date, not as an error.
  struct Read {
    const char* text;
    std::optional<Date> date;
  } reads[] = {{"12.5", 12.5},        {"1e3", 1000.0},       {"12abc", std::nullopt},
               {" 12", std::nullopt}, {"+12", std::nullopt}, {"", std::nullopt},
               {"inf", std::nullopt}, {"nan", std::nullopt}, {"0x10", std::nullopt}};
  for (const auto& r : reads) {
    LearnedFact f = fact("a", {{"_learnedAt", r.text}});
    EXPECT_EQ(learnedAt(f), r.date) << r.text;
  }
  LearnedFact f = fact("a", {{"_learnedAt", "1.0"}});
  // Setting no date removes the attribute. The infinity after it must not write one either, since
  // it couldn't be read back.
  setLearnedAt(f, std::nullopt);
  EXPECT_FALSE(f.attributes.contains("_learnedAt"));
  setLearnedAt(f, std::numeric_limits<double>::infinity());
  EXPECT_FALSE(f.attributes.contains("_learnedAt"));
}

TEST(ContextEngineTest, MergeKeepsTheUsersEditsAndEveryStoredFact) {
  // Carries an attribute that the learned fact lacks, to show that attributes are replaced by the
  // learned ones, with the exception of the date it was learned at.
  LearnedFact stored = fact("a", {{"old", "1"}, {"_learnedAt", "5.0"}});
  stored.pinned = true;
  stored.forgotten = true;
  stored.userLabel = "Mine";
  stored.firstSeen = 10;
  stored.evidence = 9;
  LearnedFact learned = fact("a", {{"new", "2"}});
  learned.label = "fresh";
  learned.reason = "because";
  learned.confidence = 0.7;
  learned.firstSeen = 20;
  learned.lastSeen = 50;
  learned.evidence = 3;

  // Starts from the learned fact, so label, reason, confidence, last date and attributes are the
  // new ones. The user's edits come from the stored fact, the first date is the earlier of 10 and
  // 20, and the evidence is the larger of 9 and 3.
  LearnedFact expected = learned;
  expected.pinned = true;
  expected.forgotten = true;
  expected.userLabel = "Mine";
  expected.firstSeen = 10;
  expected.evidence = 9;
  expected.attributes["_learnedAt"] = "5.0";

  // The other way round: 5 is earlier than the stored 10 and 12 is more than the stored 9, so here
  // both come from the learned fact.
  LearnedFact earlier = learned;  // learned earlier and with more evidence than stored
  earlier.firstSeen = 5;
  earlier.evidence = 12;
  LearnedFact expectEarlier = expected;
  expectEarlier.firstSeen = 5;
  expectEarlier.evidence = 12;

  LearnedFact undated = stored;
  undated.attributes.erase("_learnedAt");
  LearnedFact expectUndated = expected;
  // Neither side has a date, so the "now" given to merge is written, in the same text form that
  // setLearnedAt uses.
  expectUndated.attributes["_learnedAt"] = "1744632000.0";

  LearnedFact fresh = fact("b");
  LearnedFact expectFresh = fresh;
  expectFresh.attributes["_learnedAt"] = "1744632000.0";
  LearnedFact second = fact("b");
  second.label = "second";
  LearnedFact storedOnly = fact("z", {{"_learnedAt", "1.0"}});
  LearnedFact storedDuplicate = fact("a");

  // Also covers the list as a whole: the first of two facts with one id wins on either side,
  // learned facts come first in their order, and stored facts that weren't learned again follow
  // unchanged.
  struct Case {
    const char* name;
    std::vector<LearnedFact> learned, stored, merged;
  } cases[] = {
      {"edits, earlier first seen, larger evidence", {learned}, {stored}, {expected}},
      {"learned earlier and more often", {earlier}, {stored}, {expectEarlier}},
      {"stored without a date", {learned}, {undated}, {expectUndated}},
      {"new fact", {fresh}, {}, {expectFresh}},
      {"first of two learned", {fresh, second}, {}, {expectFresh}},
      {"first of two stored", {learned}, {stored, storedDuplicate}, {expected}},
      {"stored only facts last", {fresh}, {storedOnly, stored}, {expectFresh, storedOnly, stored}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ContextEngine::merge(c.learned, c.stored, kNowContextEngine), c.merged) << c.name;
  }
}

TEST(ContextEngineTest, FactEditsChangeOneFactAndSaveTheList) {
  DbContextEngine db;
  LearnedFact pinned = fact("b");
  pinned.pinned = true;
  db.log->saveFacts({fact("a"), pinned});
  auto engine = db.engine();
  // The label is trimmed before it is stored. One that is nothing but whitespace clears the user's
  // label, so the learned one applies again.
  EXPECT_TRUE(engine.rename("a", "  Work  \n"));
  EXPECT_EQ(engine.facts()[0].userLabel, "Work");
  EXPECT_TRUE(engine.rename("a", " \t\n"));
  EXPECT_EQ(engine.facts()[0].userLabel, std::nullopt);
  // Pinned and forgotten exclude each other: forgetting drops the pin, and pinning further down
  // brings the fact back.
  EXPECT_TRUE(engine.forget("b"));
  EXPECT_TRUE(engine.facts()[1].forgotten);
  EXPECT_FALSE(engine.facts()[1].pinned);
  EXPECT_EQ(engine.visibleFacts().size(), 1u);
  EXPECT_TRUE(engine.setPinned("b", true));
  EXPECT_FALSE(engine.facts()[1].forgotten);
  EXPECT_TRUE(engine.setPinned("b", false));
  EXPECT_TRUE(engine.update("a", [](LearnedFact& f) { f.evidence = 77; }));
  EXPECT_EQ(db.log->facts(), engine.facts());
  EXPECT_EQ(engine.facts()[0].evidence, 77);
  // An unknown id writes nothing, not even the save that would now fail.
  db.shell(failInserts("facts"));
  // Returns true because there was nothing to save; false is kept for a write that failed.
  EXPECT_TRUE(engine.rename("nope", "x"));
  EXPECT_TRUE(engine.lastSaveSucceeded());
  EXPECT_FALSE(engine.forget("a"));
  EXPECT_FALSE(engine.lastSaveSucceeded());
  // The edit holds in memory although its save was refused.
  EXPECT_TRUE(engine.facts()[0].forgotten);
}

TEST(ContextEngineTest, RelearnDiscardsAPassThatOverlappedForgetEverything) {
  DbContextEngine db;
  db.log->append(ContextSeed::demo(kNowContextEngine, utcContextEngine(), 14, "/Users/ann"));
  auto engine = db.engine();
  // Forgets everything after the pass has learned its facts and before it stores them. The pass
  // must notice this and drop its result, or facts drawn from erased events would come back.
  engine.setSeam([&](ContextEngine::SeamPoint point) {
    if (point == ContextEngine::SeamPoint::passLearned) engine.forgetEverything();
  });
  EXPECT_TRUE(engine.relearn(kNowContextEngine).empty());
  EXPECT_TRUE(db.log->facts().empty());
  engine.setSeam({});
  // The events were erased too, so the seed is added again. The second pass then learns as usual:
  // the discard concerns the one pass that overlapped.
  db.log->append(ContextSeed::demo(kNowContextEngine, utcContextEngine(), 14, "/Users/ann"));
  EXPECT_FALSE(engine.relearn(kNowContextEngine).empty());
}

// ---- The seed through the engine --------------------------------------------------------------

std::string number(double value) {
  char buffer[64];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

// Attributes come out sorted by key, which keeps the text stable. Pins, forgotten marks and user
// labels aren't printed, so a change in those doesn't show in the golden file.
std::string describe(const std::vector<LearnedFact>& facts) {
  std::string out;
  for (const auto& f : facts) {
    out += "id: " + f.id + "\n";
    out += "kind: " + std::string(toString(f.kind)) + "\n";
    out += "label: " + f.label + "\n";
    out += "reason: " + f.reason + "\n";
    out += "evidence: " + std::to_string(f.evidence) + "\n";
    out += "confidence: " + number(f.confidence) + "\n";
    out += "seen: " + calendar::iso8601UTC(f.firstSeen) + " to " +
           calendar::iso8601UTC(f.lastSeen) + "\n";
    for (const auto& [key, value] : f.attributes) out += "  " + key + ": " + value + "\n";
    out += "\n";
  }
  return out;
}

TEST(ContextEngineTest, SeedRecordedThroughTheEngineLearnsTheReviewedFacts) {
  DbContextEngine db;
  auto engine = db.engine();
  std::size_t blanked = 0;
  // Goes through record instead of writing to the log, so the facts below are learned from
  // filtered events. Flushing is left to the caller; what is still pending after the loop is
  // written by relearn.
  for (const auto& e : ContextSeed::demo(kNowContextEngine, utcContextEngine(), 28, "/Users/ann")) {
    auto kept = engine.record(e);
    ASSERT_TRUE(kept);
    // Counts the browser events that came in with a title and were kept without one. At least one
    // is needed to show that the filter was at work on this seed.
    if (e.subject == "com.apple.Safari" && e.detail && !kept->detail) ++blanked;
    if (engine.needsFlush()) engine.flush();
  }
  EXPECT_GT(blanked, 0u);
  const std::string text = describe(engine.relearn(kNowContextEngine));
  EXPECT_EQ(db.log->facts().size(), engine.facts().size());
  const std::string path =
      std::string(KELVO_SOURCE_DIR) + "/tests/Context/data/engine-seed-UTC.txt";
  // With the variable set, the current result is written over the golden file first, so the
  // comparison then passes and the changes are to be read in the file itself. The temporary stream
  // is closed at the end of this statement, before the file is opened for reading.
  if (std::getenv("KELVO_UPDATE_GOLDEN")) std::ofstream(path) << text;
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(text, golden.str());
}

// ---- Snapshot --------------------------------------------------------------------------------

TEST(ContextEngineTest, SnapshotProjectFollowsStickinessAndTheFact) {
  // One reference with a root folder and one without, since the root from the timeline state comes
  // before the one in the fact.
  const ProjectRef withRoot{"kelvo", "Kelvo", "/code/kelvo"};
  const ProjectRef bare{"kelvo", "Kelvo", std::nullopt};
  LearnedFact labelled = fact("project:kelvo", {{"root", "/fact/root"}});
  labelled.userLabel = "My Kelvo";
  LearnedFact emptyRoot = fact("project:kelvo", {{"root", ""}});
  LearnedFact forgotten = fact("project:kelvo");
  forgotten.forgotten = true;
  // A project holds for 600 s after it was last seen, that second included, and a date later than
  // now counts as recent. A forgotten fact hides the project even when it was just seen. The name
  // comes from the user's label, then the fact's label, then the reference. An empty root in the
  // fact counts as none.
  struct Case {
    const char* name;
    ProjectRef ref;
    std::optional<Date> seen;
    std::vector<LearnedFact> facts;
    std::optional<ContextProject> project;
  } cases[] = {
      {"seen 600 s ago",
       withRoot,
       kNowContextEngine - 600,
       {},
       ContextProject{"project:kelvo", "Kelvo", "/code/kelvo"}},
      {"seen 601 s ago", withRoot, kNowContextEngine - 601, {}, std::nullopt},
      {"seen later than now",
       bare,
       kNowContextEngine + 5,
       {},
       ContextProject{"project:kelvo", "Kelvo", std::nullopt}},
      {"never seen", withRoot, std::nullopt, {}, std::nullopt},
      {"forgotten fact", withRoot, kNowContextEngine, {forgotten}, std::nullopt},
      {"user label, state root",
       withRoot,
       kNowContextEngine,
       {labelled},
       ContextProject{"project:kelvo", "My Kelvo", "/code/kelvo"}},
      {"user label, fact root",
       bare,
       kNowContextEngine,
       {labelled},
       ContextProject{"project:kelvo", "My Kelvo", "/fact/root"}},
      {"empty fact root",
       bare,
       kNowContextEngine,
       {emptyRoot},
       ContextProject{"project:kelvo", "label", std::nullopt}},
  };
  for (const auto& c : cases) {
    TimelineState state;
    state.project = c.ref;
    state.projectSeen = c.seen;
    auto snap = ContextEngine::snapshot(state, c.facts, kNowContextEngine, utcContextEngine());
    EXPECT_EQ(snap.project, c.project) << c.name;
  }
}

TEST(ContextEngineTest, SnapshotCopiesTheObservedState) {
  TimelineState state;
  // A state in which nothing was observed must give a snapshot equal to a default one, with no
  // field filled in on its own.
  EXPECT_EQ(ContextEngine::snapshot(state, {}, kNowContextEngine, utcContextEngine()),
            ContextSnapshot{});
  state.displays = ContextSeed::desk();
  state.network = std::string("wifi:Home");
  state.networkName = std::string("Home");
  state.onBattery = false;
  state.frontApp = std::string("com.apple.dt.Xcode");
  state.frontAppName = std::string("Xcode");
  state.focus = std::string("Work");
  state.inCall = true;
  state.windowTitle = std::string("not carried");
  auto snap = ContextEngine::snapshot(state, {}, kNowContextEngine, utcContextEngine());
  EXPECT_EQ(snap.displays, ContextSeed::desk());
  EXPECT_EQ(snap.network, "wifi:Home");
  EXPECT_EQ(snap.networkName, "Home");
  EXPECT_EQ(snap.onBattery, false);
  EXPECT_EQ(snap.frontApp, "com.apple.dt.Xcode");
  EXPECT_EQ(snap.frontAppName, "Xcode");
  EXPECT_EQ(snap.focus, "Work");
  EXPECT_TRUE(snap.inCall);
  // The mode isn't copied but derived: being in a call is enough to give the call mode, with no
  // facts passed in.
  EXPECT_EQ(snap.mode, ContextMode{ContextMode::Call{}});
  // Neither this nor the place was set in the state, so both stay empty.
  EXPECT_EQ(snap.audioOutput, std::nullopt);
  EXPECT_EQ(snap.place, std::nullopt);
}

}  // namespace
}  // namespace kelvo
