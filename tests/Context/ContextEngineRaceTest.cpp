// Erasures racing with flushes and learning passes: parked at the engine's seam for the
// orderings that matter, then at random from several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "Context/ContextEngine.h"
#include "Context/ContextSeed.h"
#include "Platform/Sqlite/Sqlite.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using Kind = ContextEvent::Kind;
using Point = ContextEngine::SeamPoint;
using calendar::Calendar;
using calendar::TimeZone;

constexpr Date kNow = 1744632000;  // Monday 14 April 2025, 12:00 UTC
const std::string kXcode = "com.apple.dt.Xcode";

// A function-local static is initialised once even when several threads get here together, and the
// reference stays valid until the program ends.
const Calendar& utc() {
  static const Calendar cal(TimeZone::utc(), "en_US");
  return cal;
}

ContextEvent event(Kind kind, std::string subject, Date at,
                   std::optional<std::string> detail = std::nullopt) {
  ContextEvent e;
  e.kind = kind;
  e.subject = std::move(subject);
  e.time = at;
  e.detail = std::move(detail);
  return e;
}

// Members are built in this order and destroyed in reverse: the path needs the directory, the log
// needs the path, and this struct lets go of the log before the directory.
struct Db {
  test::TempDir dir;
  std::string path = dir.file("context.db");
  std::shared_ptr<ContextLog> log = std::make_shared<ContextLog>(path);

  // The clock is fixed at kNow, so results don't depend on when the test runs. Each call creates a
  // separate engine over the same shared log.
  ContextEngine engine() const {
    return ContextEngine(log, utc(), [] { return kNow; });
  }
  std::vector<ContextEvent> logged() const { return log->events(-1e12, 1e12); }
};

std::vector<std::string> subjects(const std::vector<ContextEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.subject);
  return out;
}

// Whether a fact still shows the app: not forgotten, and naming it where a purge looks.
bool showsApp(const LearnedFact& fact, const std::string& app) {
  // A forgotten fact may still carry the app's name, so it is skipped before its attributes are
  // looked at.
  if (fact.forgotten) return false;
  auto attribute = [&](const char* key) {
    auto found = fact.attributes.find(key);
    return found == fact.attributes.end() ? std::string() : found->second;
  };
  // The list is compared entry by entry, so an app whose key is only a part of another's doesn't
  // match. The id and the subject can embed an app in longer text and go through mentions()
  // instead.
  auto apps = splitNonEmpty(attribute("apps"), ',');
  return ContextPrivacy::mentions(fact.id, app) || attribute("app") == app ||
         ContextPrivacy::mentions(attribute("subject"), app) ||
         std::find(apps.begin(), apps.end(), app) != apps.end();
}

bool anyShows(const std::vector<LearnedFact>& facts, const std::string& app) {
  return std::any_of(facts.begin(), facts.end(),
                     [&](const LearnedFact& f) { return showsApp(f, app); });
}

// Keyed by id so that two fact lists compare equal whatever their order.
std::map<std::string, LearnedFact> byID(const std::vector<LearnedFact>& facts) {
  std::map<std::string, LearnedFact> out;
  for (const auto& f : facts) out.emplace(f.id, f);
  return out;
}

// A gate one thread waits at until another opens it.
class Gate {
 public:
  // The flag is set under the mutex so that a waiter can't miss the change between its check and
  // its sleep. A gate never closes again, so each run needs new ones.
  void open() {
    std::lock_guard guard(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock guard(mutex_);
    // The predicate covers both spurious wakeups and a gate opened before the wait began.
    changed_.wait(guard, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// ---- Parked at the seam -------------------------------------------------------------------------

TEST(ContextEngineRaceTest, ErasureWhileAFlushHoldsItsBatchWins) {
  struct Case {
    const char* name;
    // The seam point at which the erasure runs: while the flush holds its batch, or after the
    // append has failed.
    Point at;
    bool failAppend;
    std::function<void(ContextEngine&)> erase;
    std::vector<std::string> logged;
  } cases[] = {
      {"forget everything", Point::flushTaken, false, [](auto& e) { e.forgetEverything(); }, {}},
      {"exclude", Point::flushTaken, false, [](auto& e) { e.exclude("com.x"); }, {"com.y"}},
      {"exclude from learning",
       Point::flushTaken,
       false,
       [](auto& e) { e.exclude("com.x", "context", std::nullopt); },
       {"com.y"}},
      {"forget app", Point::flushTaken, false, [](auto& e) { e.forgetApp("com.x"); }, {"com.y"}},
      {"forget app, append fails",
       Point::flushTaken,
       true,
       [](auto& e) { e.forgetApp("com.x"); },
       {"com.y"}},
      {"forget everything, append failed",
       Point::flushFailed,
       true,
       [](auto& e) { e.forgetEverything(); },
       {}},
      {"exclude, append failed",
       Point::flushFailed,
       true,
       [](auto& e) { e.exclude("com.x"); },
       {"com.y"}},
  };
  for (const auto& c : cases) {
    Db db;
    auto engine = db.engine();
    engine.record(event(Kind::appActivated, "com.x", kNow));
    // This subject only contains the app's key, so an erasure that compared whole subjects would
    // leave it behind.
    engine.record(event(Kind::action, "window.left:com.x", kNow + 1));
    engine.record(event(Kind::appActivated, "com.y", kNow + 2));
    if (c.failAppend) {
      // The trigger aborts each insert into events through a second connection to the same file,
      // so the append fails in the database itself.
      sqlite::Connection::openStore(db.path)->exec(
          "CREATE TRIGGER fail BEFORE INSERT ON events BEGIN SELECT RAISE(ABORT, 'no'); END;");
    }
    // The erasure runs inside the callback, so flush() cannot continue until it is done. It must
    // then drop the erased events from the batch it already holds.
    engine.setSeam([&](Point point) {
      if (point == c.at) c.erase(engine);
    });
    engine.flush();
    engine.setSeam({});
    if (c.failAppend) {
      sqlite::Connection::openStore(db.path)->exec("DROP TRIGGER fail;");
      // After a failed append the batch goes back to pending without the erased events: 1 event
      // when com.y survives, 0 after forgetting everything. With the trigger gone, the next flush
      // must write exactly those.
      EXPECT_EQ(engine.pendingCount(), c.logged.size()) << c.name;
      engine.flush();
    }
    EXPECT_EQ(subjects(db.logged()), c.logged) << c.name;
  }
}

// A pass parked between reading the generation and reading the log; an app purge run up to
// its deletion; the pass reads; the deletion ends; the pass merges.
TEST(ContextEngineRaceTest, PassThatReadBeforeAnAppPurgeEndedStoresNothingAboutIt) {
  // With false, the purge starts inside the pass, which then reads rows that are still undeleted
  // and merges after the deletion. With true, the purge is already parked when the pass begins,
  // and the pass merges before the deletion runs.
  for (bool purgeFirst : {false, true}) {
    Db db;
    db.log->append(ContextSeed::demo(kNow, utc(), 28, "/Users/ann"));
    auto engine = db.engine();
    Gate purgeParked, deletionMayRun;
    std::thread purger;
    auto startPurge = [&] {
      purger = std::thread([&] { engine.exclude(kXcode); });
      // Returns only once the purge is parked just before its deletion, so the log still holds the
      // app's events when the pass goes on to read.
      purgeParked.wait();
    };
    // Called on two threads: the purge parks itself here while the pass steers it. The gates are
    // what order the two; no sleep is involved.
    engine.setSeam([&](Point point) {
      if (point == Point::purgeBeforeDelete) {
        purgeParked.open();
        deletionMayRun.wait();
      } else if (point == Point::passStarted && !purgeFirst) {
        startPurge();
      } else if (point == Point::passLearned && !purgeFirst) {
        deletionMayRun.open();
        // The join makes the pass hold what it learned until the purge has finished completely, so
        // only the merge can still keep the app's facts out.
        purger.join();
      }
    });
    if (purgeFirst) startPurge();  // the pass starts after the purge and merges before the end
    auto facts = engine.relearn(kNow);
    if (purgeFirst) {
      deletionMayRun.open();
      purger.join();
    }
    EXPECT_FALSE(anyShows(engine.facts(), kXcode)) << purgeFirst;
    EXPECT_FALSE(anyShows(db.log->facts(), kXcode)) << purgeFirst;
    EXPECT_EQ(facts, engine.facts());
    // Learning again afterwards finds nothing of the app in the log.
    engine.setSeam({});
    EXPECT_FALSE(anyShows(engine.relearn(kNow), kXcode));
    // Guards the check above against passing merely because nothing was learned.
    EXPECT_FALSE(engine.relearn(kNow).empty());
  }
}

// ---- At random -------------------------------------------------------------------------------

TEST(ContextEngineRaceTest, ForgetEverythingAmongRecordersFlushesAndPasses) {
  Db db;
  auto engine = db.engine();
  constexpr int kRecorders = 3;
  constexpr std::int64_t kCount = 3000;
  // Numbers a minute apart, so the recorders' apps, switched in turn, make a habit over days.
  constexpr std::int64_t kStep = 60;
  const Date base = kNow - 3 * 86400.0;
  // The last event lies at base + 179940 seconds, and this is base + 180600, so a pass learns from
  // a moment after all of them.
  const Date learnAt = base + kCount * kStep + 600;
  const std::string apps[kRecorders] = {kXcode, "com.apple.Terminal", "com.apple.Safari"};
  // The number of the last event each recorder has finished recording, -1 for none. It is set
  // after record() returns, so a mark guarantees that the engine already has that event.
  std::atomic<std::int64_t> marks[kRecorders];
  for (auto& mark : marks) mark = -1;
  std::atomic<int> running{kRecorders};
  // Plain integers are enough here: one thread writes them, and they are read only after it has
  // been joined.
  std::int64_t forgotAt[kRecorders] = {-1, -1, -1};
  std::vector<std::thread> threads;
  for (int r = 0; r < kRecorders; ++r) {
    threads.emplace_back([&, r] {
      for (std::int64_t n = 0; n < kCount * kStep; n += kStep) {
        engine.record(event(Kind::appLaunched, apps[r], base + static_cast<Date>(n)));
        marks[r] = n;
        // A short pause every 100 events gives the flushes, passes and erasures room to fall
        // between records.
        if (n % (100 * kStep) == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
      --running;
    });
  }
  threads.emplace_back([&] {
    // The seed fixes the sequence of choices, three in eight a flush and one in eight each a pass
    // or an erasure, but not how the threads interleave.
    std::mt19937 random(7);
    while (running > 0) {
      switch (random() % 8) {
        case 0:
        case 1:
        case 2:
          engine.flush();
          break;
        case 3:
          engine.relearn(learnAt);
          break;
        case 4: {
          // Forgetting stops after the first third, so what follows still makes a habit.
          if (std::any_of(marks, marks + kRecorders,
                          [&](const auto& mark) { return mark > kCount * kStep / 3; })) {
            break;
          }
          std::int64_t snapshot[kRecorders];
          // Taken before the erasure, so whatever it covers must be gone afterwards. Events
          // recorded while the erasure runs may land on either side, and taking the marks later
          // would demand too much.
          for (int r = 0; r < kRecorders; ++r) snapshot[r] = marks[r];
          engine.forgetEverything();
          std::copy(snapshot, snapshot + kRecorders, forgotAt);
          break;
        }
        default:
          std::this_thread::sleep_for(std::chrono::microseconds(random() % 500));
      }
    }
  });
  std::thread learner([&] {
    while (running > 0) engine.relearn(learnAt);
  });
  for (auto& thread : threads) thread.join();
  learner.join();
  engine.flush();
  engine.relearn(learnAt);
  for (const auto& e : db.logged()) {
    // An unknown subject gives an index of kRecorders, which the next line rejects before it is
    // used on the array.
    const auto r = std::find(apps, apps + kRecorders, e.subject) - apps;
    ASSERT_LT(r, kRecorders);
    // Strictly greater, because the marked event itself was already recorded. Without any erasure
    // the bound is -1, which admits event 0.
    ASSERT_GT(static_cast<std::int64_t>(e.time - base), forgotAt[r]) << e.subject;
  }
  const std::int64_t smallest = *std::min_element(forgotAt, forgotAt + kRecorders);
  for (const auto& f : engine.facts()) {
    // A fact can draw on several recorders, so only the lowest of the three bounds holds for it.
    // An earlier firstSeen would mean that it kept something from erased events.
    EXPECT_GE(f.firstSeen, base + static_cast<Date>(smallest + 1)) << f.id;
  }
  EXPECT_EQ(byID(db.log->facts()), byID(engine.facts()));
  EXPECT_FALSE(engine.facts().empty());
}

TEST(ContextEngineRaceTest, ExcludingAnAppAmongRecordersFlushesAndPassesLeavesNoTrace) {
  Db db;
  db.log->append(ContextSeed::demo(kNow, utc(), 7, "/Users/ann"));
  auto engine = db.engine();
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  const std::string apps[] = {kXcode, "com.apple.Terminal"};
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&, r] {
      for (std::int64_t n = 0; !stop; ++n) {
        // Times cycle from 3600 to 601 seconds before kNow, so new events keep landing within the
        // period the passes learn from.
        ContextEvent e = event(n % 5 == 0 ? Kind::appActivated : Kind::window, apps[r],
                               kNow - 3600 + static_cast<Date>(n % 3000), "Kelvo \u2014 file.src");
        if (r == 0) e.path = "/Users/ann/code/kelvo";
        engine.record(e);
      }
    });
  }
  threads.emplace_back([&] {
    std::mt19937 random(11);
    while (!stop) {
      if (random() % 2) {
        engine.flush();
      } else {
        // Runs alongside the separate learner thread, so two passes can overlap each other as well
        // as the purge.
        engine.relearn(kNow);
      }
    }
  });
  std::thread learner([&] {
    while (!stop) engine.relearn(kNow);
  });
  std::mt19937 random(3);
  std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 200));
  engine.exclude(kXcode);
  // The recorders keep naming the excluded app during this wait, so the test covers events
  // arriving after the exclusion as well as those already in a batch or a pass.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  stop = true;
  for (auto& thread : threads) thread.join();
  learner.join();
  // Needed after the joins: events still pending would otherwise escape the check of the log.
  engine.flush();
  for (const auto& e : db.logged()) {
    ASSERT_FALSE(ContextPrivacy::mentions(e.subject, kXcode)) << e.subject;
  }
  // Checked before the next pass, which could otherwise replace a leftover fact and hide it.
  EXPECT_FALSE(anyShows(engine.facts(), kXcode));
  EXPECT_FALSE(anyShows(engine.relearn(kNow), kXcode));
  EXPECT_FALSE(anyShows(db.log->facts(), kXcode));
}

TEST(ContextEngineRaceTest, MigrationsSurviveForgetEverything) {
  Db db;
  auto engine = db.engine();
  std::atomic<bool> done{false};
  std::vector<std::string> migrated;
  std::thread migrator([&] {
    for (int i = 0; i < 40; ++i) {
      // Starting at 1000 keeps the numbers at four digits, so alphabetical order equals creation
      // order; "scope10" would sort before "scope9".
      const std::string scope = "scope" + std::to_string(1000 + i);
      // Only scopes whose migration reported success are expected later. If an erasure dropped
      // that mark, the same exclusions could be migrated a second time.
      if (engine.migrateExclusions(scope, std::vector<std::string>{"com.a"}, {}, {})) {
        migrated.push_back(scope);
      }
    }
    done = true;
  });
  while (!done) engine.forgetEverything();
  migrator.join();
  // Read after the join, which also makes the plain vector filled by the other thread visible
  // here.
  auto scopes = engine.migratedScopes();
  EXPECT_EQ(std::vector<std::string>(scopes.begin(), scopes.end()), migrated);
}

}  // namespace
}  // namespace kelvo
