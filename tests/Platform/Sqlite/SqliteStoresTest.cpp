// The SQLite stores the desktop program writes, side by side: what the shared connection
// wrapper promises every one of them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AI/KelvoDataReader.h"
#include "Context/ContextLog.h"
#include "Memory/MemoryBridge.h"
#include "Memory/MemoryStore.h"
#include "Platform/Files.h"
#include "Platform/Sqlite/Sqlite.h"
#include "Stores/ClipStore.h"
#include "Stores/ScreenshotStore.h"
#include "support/TempDir.h"
#include "support/WatchStarts.h"

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// One open store, reduced to what these tests ask of every kind.
class Store {
 public:
  virtual ~Store() = default;
  // Writes one new row numbered `n` the way the desktop program does, reading first where the
  // store's own write does; throws StoreError.
  virtual void write(int n) = 0;
  virtual std::int64_t count() = 0;
  virtual std::optional<std::string> movedAside() const = 0;
};

template <class T, class Write, class Count>
class StoreOf : public Store {
 public:
  StoreOf(std::unique_ptr<T> store, Write write, Count count)
      : store_(std::move(store)), write_(write), count_(count) {}
  void write(int n) override { write_(*store_, n); }
  std::int64_t count() override { return count_(*store_); }
  std::optional<std::string> movedAside() const override { return store_->movedAside(); }

 private:
  std::unique_ptr<T> store_;
  Write write_;
  Count count_;
};

template <class T, class Write, class Count>
std::unique_ptr<Store> storeOf(std::unique_ptr<T> store, Write write, Count count) {
  return std::make_unique<StoreOf<T, Write, Count>>(std::move(store), write, count);
}

struct StoreKind {
  std::string file;
  std::function<std::unique_ptr<Store>(const std::string& path)> open;
};

const std::vector<StoreKind>& storeKinds() {
  static const std::vector<StoreKind> kinds = {
      {"kelvo.sqlite",
       [](const std::string& path) {
         return storeOf(
             std::make_unique<ScreenshotStore>(path),
             [](ScreenshotStore& s, int n) {
               s.insert(ScreenshotRecord("/shots/" + std::to_string(n) + ".png", "shot.png",
                                         1.7e9 + n, 1.7e9 + n));
             },
             [](ScreenshotStore& s) { return s.count(); });
       }},
      {"clipboard.sqlite",
       [](const std::string& path) {
         return storeOf(
             std::make_unique<ClipStore>(path),
             [](ClipStore& s, int n) {
               const std::string text = "copied " + std::to_string(n);
               s.add({{"public.utf8-plain-text", text}}, ClipKind::text, text, text, std::nullopt,
                     std::nullopt, 0, 0, std::nullopt, 1.7e9 + n);
             },
             [](ClipStore& s) { return s.count(std::nullopt, false); });
       }},
      {"memory.sqlite",
       [](const std::string& path) {
         return storeOf(
             std::make_unique<MemoryStore>(path),
             [](MemoryStore& s, int n) {
               MemoryItem item;
               item.key = "clip:" + std::to_string(n);
               item.kind = MemoryKind::clip;
               item.title = "remembered " + std::to_string(n);
               item.createdAt = 1.7e9 + n;
               s.upsert(item);
             },
             [](MemoryStore& s) { return s.count(); });
       }},
      {"context.sqlite",
       [](const std::string& path) {
         return storeOf(
             std::make_unique<ContextLog>(path),
             [](ContextLog& s, int n) {
               ContextEvent event;
               event.time = 1.7e9 + n;
               event.subject = "app" + std::to_string(n);
               s.append({event});
             },
             [](ContextLog& s) { return s.eventCount(); });
       }},
  };
  return kinds;
}

// A maker of a missing store file killed on the way leaves its temporary beside the file,
// named "<file>.new-<pid>-<n>"; one whose pid comes round again (here this process's own, with
// the first number) keeps no later process from making the file, and being held by no one it
// is gone once a store made the file. One a maker still holds stays.
TEST(SqliteStoresTest, ATemporaryLeftByAKilledMakerNeitherBlocksTheOpenNorStays) {
  for (const StoreKind& kind : storeKinds()) {
    SCOPED_TRACE(kind.file);
    TempDir dir;
    const std::string path = dir.file(kind.file);
    const std::string left = path + ".new-" + std::to_string(::getpid()) + "-1";
    const std::string held = path + ".new-" + std::to_string(::getpid()) + "-held";
    ASSERT_EQ(files::createExclusive(left, "", 0600), files::CreateResult::created);
    ASSERT_EQ(files::createExclusive(held, "", 0600), files::CreateResult::created);
    const int maker = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(maker, 0);
    ASSERT_EQ(::flock(maker, LOCK_EX | LOCK_NB), 0);
    kind.open(path)->write(1);
    EXPECT_EQ(kind.open(path)->count(), 1);
    EXPECT_FALSE(files::exists(left));
    EXPECT_TRUE(files::exists(held));
    ::close(maker);
  }
}

// Another connection holds each store's write lock for `held` while the store writes: the write
// waits its turn instead of failing with "database is locked". The stores run side by side.
void expectWritesWaitFor(std::chrono::milliseconds held) {
  std::vector<std::future<void>> runs;
  for (const auto& kind : storeKinds()) {
    runs.push_back(std::async(std::launch::async, [&kind, held] {
      SCOPED_TRACE(kind.file);
      TempDir dir;
      const std::string path = dir.file(kind.file);
      auto store = kind.open(path);
      store->write(1);
      auto other = sqlite::Connection::openStore(path);
      other->exec("BEGIN IMMEDIATE");
      auto release = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(held);
        other->exec("COMMIT");
      });
      EXPECT_NO_THROW(store->write(2));
      release.get();
      EXPECT_EQ(store->count(), 2);
    }));
  }
  for (auto& run : runs) run.get();
}

// Long enough that the write starts while the lock is held (a write that read first, inside a
// deferred transaction, failed at once).
TEST(SqliteStoresTest, AWriteWaitsForAnotherWriter) {
  expectWritesWaitFor(300ms);
}

// A step of upkeep or of a full-text merge that holds the write lock longer than a read waits (a
// loaded machine slows every step) does not refuse a store's write.
TEST(SqliteStoresTest, AWriteOutwaitsALockHeldLongerThanAReadWaits) {
  expectWritesWaitFor(2500ms);
}

// Writes rows numbered from `from`; the number of writes that failed. A short pause after each
// write, as between any two real ones: two processes writing back to back hold the lock nearly
// all the time, and SQLite's sleeping busy wait can then miss it past its time-out on a loaded
// machine without any fault of the store.
// The first failure's text is kept in `why`.
int writeRows(Store& store, int from, int count, std::string& why) {
  int failed = 0;
  for (int n = from; n < from + count; ++n) {
    try {
      store.write(n);
    } catch (const StoreError& e) {
      if (failed++ == 0) why = e.what();
    }
    std::this_thread::sleep_for(1ms);
  }
  return failed;
}

// Two processes writing one store at once, as two copies of the desktop program would: every
// write of both lands.
TEST(SqliteStoresTest, TwoProcessesWritingOneFileBothSucceed) {
  constexpr int kWrites = 40;  // enough that the two overlap many times
  for (const auto& kind : storeKinds()) {
    SCOPED_TRACE(kind.file);
    TempDir dir;
    const std::string path = dir.file(kind.file);
    // Made and closed before the fork: a connection must never cross into the child.
    kind.open(path);
    // Both open their store, then start writing together.
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int failed = kWrites;
      std::string why = "the store could not be opened";
      try {
        auto store = kind.open(path);
        char byte = 0;
        if (::write(ready[1], &byte, 1) == 1 && ::read(go[0], &byte, 1) == 1) {
          failed = writeRows(*store, kWrites, kWrites, why);
        }
      } catch (...) {
      }
      // What failed, for the parent's report.
      if (failed != 0) static_cast<void>(files::writeFileAtomically(path + ".why", why));
      ::_exit(failed);
    }
    std::unique_ptr<Store> store;
    int failed = 0;
    std::string why;
    try {
      store = kind.open(path);
      char byte = 0;
      EXPECT_EQ(::read(ready[0], &byte, 1), 1);
      EXPECT_EQ(::write(go[1], &byte, 1), 1);
      failed = writeRows(*store, 0, kWrites, why);
    } catch (const StoreError& e) {
      ADD_FAILURE() << e.what();
    }
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(failed, 0) << why;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "writes the other process could not make: "
                                      << files::readFile(path + ".why", 4096).value_or("");
    ASSERT_TRUE(store);
    EXPECT_EQ(store->count(), 2 * kWrites);
  }
}

// The screenshot store's file at `path` is sound and holds `shots` screenshots.
void expectSoundWithShots(const std::string& path, std::int64_t shots) {
  auto check = sqlite::Connection::openStore(path);
  sqlite::Statement integrity(*check, "PRAGMA integrity_check");
  ASSERT_TRUE(integrity.step());
  EXPECT_EQ(integrity.columnText(0), "ok");
  sqlite::Statement rows(*check, "SELECT count(*) FROM screenshots");
  ASSERT_TRUE(rows.step());
  EXPECT_EQ(rows.columnInt64(0), shots);
}

// A screenshot numbered `n`, as the desktop program records one.
ScreenshotRecord shot(int n) {
  return ScreenshotRecord("/shots/" + std::to_string(n) + ".png", "shot.png", 1.7e9 + n, 1.7e9 + n);
}

// A writer process's work: `count` screenshots numbered from `first`, through one store of its own.
// Says how many of them were not written (all of them when the store would not open).
int insertShots(const std::string& path, int first, int count) {
  int failed = count;
  try {
    ScreenshotStore store(path);
    failed = 0;
    for (int n = 0; n < count; ++n) {
      try {
        store.insert(shot(first + n));
      } catch (const StoreError&) {
        ++failed;
      }
    }
  } catch (...) {
  }
  return failed;
}

// What a process that holds a store may do beside it with the same file.
struct OpenAgain {
  std::string name;
  std::function<void(const std::string& dir)> run;
};

// A process holds the screenshot store and keeps writing while other processes write the same
// file; beside its store it opens the file again, time after time. Nothing it does drops a lock
// its store's connection holds: every insert that reported success is there, and the file is
// sound.
TEST(SqliteStoresTest, OpeningAHeldFileAgainKeepsItsWritersSound) {
  constexpr int kWriters = 4;
  constexpr int kWritesEach = 150;
  const std::vector<OpenAgain> cases = {
      {"a second store object",
       [](const std::string& dir) { ScreenshotStore again(dir + "/kelvo.sqlite"); }},
      {"the reader's search",
       [](const std::string& dir) {
         KelvoDataReader reader(dir, 2s);
         reader.searchScreenshots("shot", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                  5);
       }},
  };
  for (const auto& again : cases) {
    SCOPED_TRACE(again.name);
    TempDir dir;
    const std::string path = dir.file("kelvo.sqlite");
    ScreenshotStore(path).insert(shot(0));
    // The writers start before this process opens anything: no connection crosses a fork.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> writers;
    for (int w = 1; w <= kWriters; ++w) {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::close(go[1]);
        char byte = 0;
        ::_exit(::read(go[0], &byte, 1) == 0 ? insertShots(path, w * 100'000, kWritesEach)
                                             : kWritesEach);
      }
      writers.push_back(child);
    }
    ::close(go[0]);
    int confirmed = 1;
    {
      ScreenshotStore store(path);
      ::close(go[1]);  // the writers go
      int running = kWriters;
      for (int n = 1; running > 0; ++n) {
        try {
          store.insert(shot(n));
          ++confirmed;
        } catch (const StoreError&) {
        }
        again.run(dir.path());
        for (pid_t& writer : writers) {
          int status = 0;
          if (writer <= 0 || ::waitpid(writer, &status, WNOHANG) != writer) continue;
          writer = 0;
          --running;
          EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
              << "a writer's inserts failed: " << WEXITSTATUS(status);
          if (WIFEXITED(status)) confirmed += kWritesEach - WEXITSTATUS(status);
        }
      }
    }
    expectSoundWithShots(path, confirmed);
  }
}

// Processes holding the screenshot store close it one after another, each after its own number of
// writes, while this process holds the store, writes through it and opens a second store object on
// the file beside it: every close empties the log, so checkpoints of other processes fall at every
// moment of an open. No open, read or write of this process fails, nothing is set aside, and every
// row any process was told it wrote is in a sound file.
TEST(SqliteStoresTest, StoresClosingElsewhereLeaveAHeldStoreWorking) {
  constexpr int kWriters = 24;
  constexpr int kAtOnce = 4;            // one goes as another has closed
  constexpr int kWritesPerLength = 40;  // writers of four lengths: they close at different times
  TempDir dir;
  const std::string path = dir.file("kelvo.sqlite");
  ScreenshotStore(path).insert(shot(0));
  // Every writer is made before this process opens anything (no connection crosses a fork), and
  // waits for its turn.
  struct Writer {
    pid_t pid = 0;
    int go = -1;
    int writes = 0;
  };
  std::vector<Writer> writers;
  for (int w = 0; w < kWriters; ++w) {
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const int writes = (1 + w % 4) * kWritesPerLength;
    const int first = (w + 1) * 100'000;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Only this process's own end stays open here: a writer never told to go reads its end.
      ::close(go[1]);
      for (const Writer& other : writers) ::close(other.go);
      char byte = 0;
      ::_exit(::read(go[0], &byte, 1) == 1 ? insertShots(path, first, writes) : writes);
    }
    ::close(go[0]);
    writers.push_back({child, go[1], writes});
  }
  std::int64_t confirmed = 1;
  int failures = 0;
  std::string firstFailure;
  auto attempt = [&](const char* what, const std::function<void()>& call) {
    try {
      call();
      return true;
    } catch (const std::exception& e) {
      if (failures++ == 0) firstFailure = std::string(what) + ": " + e.what();
      return false;
    }
  };
  {
    ScreenshotStore store(path);
    std::size_t told = 0;
    auto tellNext = [&] {
      const char byte = 1;
      Writer& next = writers[told++];
      EXPECT_EQ(::write(next.go, &byte, 1), 1);
      ::close(std::exchange(next.go, -1));
    };
    while (told < kAtOnce) tellNext();
    // A failure shows at once: the writers not yet told need not run.
    for (int n = 1, running = kAtOnce; running > 0 && failures == 0; ++n) {
      if (attempt("the held store's insert", [&] { store.insert(shot(n)); })) ++confirmed;
      attempt("a second store object", [&] {
        ScreenshotStore again(path);
        again.count();
      });
      for (Writer& writer : writers) {
        int status = 0;
        if (writer.go >= 0 || writer.pid <= 0 ||
            ::waitpid(writer.pid, &status, WNOHANG) != writer.pid) {
          continue;
        }
        writer.pid = 0;
        --running;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "a writer's inserts failed: " << WEXITSTATUS(status);
        if (WIFEXITED(status)) confirmed += writer.writes - WEXITSTATUS(status);
        if (told < writers.size()) {
          tellNext();
          ++running;
        }
      }
    }
    EXPECT_EQ(failures, 0) << firstFailure;
    EXPECT_EQ(store.movedAside(), std::nullopt);
  }
  // Writers still running finish their writes; those never told write nothing.
  for (Writer& writer : writers) {
    if (writer.go >= 0) ::close(writer.go);
    int status = 0;
    if (writer.pid <= 0 || ::waitpid(writer.pid, &status, 0) != writer.pid) continue;
    if (WIFEXITED(status) && writer.go < 0) confirmed += writer.writes - WEXITSTATUS(status);
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".corrupt-"), std::string::npos)
        << entry.path();
  }
  expectSoundWithShots(path, confirmed);
}

// A store opens while another process writes the file and copies its log in, the checkpoint's
// writes and its end falling right after the store's watch of the file began, before the store's
// first look. The store reads the file as it is: the checkpoint's writes are no other program's
// (which would have its log set aside, and its reads refused while the other process holds it).
TEST(SqliteStoresTest, ACheckpointAsAStoresWatchBeginsIsNoOtherProgramsWrite) {
  TempDir dir;
  const std::string path = dir.file("kelvo.sqlite");
  ScreenshotStore(path).insert(shot(0));
  int toWriter[2];
  int fromWriter[2];
  ASSERT_EQ(::pipe(toWriter), 0);
  ASSERT_EQ(::pipe(fromWriter), 0);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    ::close(toWriter[1]);
    try {
      ScreenshotStore store(path);
      auto copier = sqlite::Connection::openStore(path);
      char byte = 'r';
      if (::write(fromWriter[1], &byte, 1) != 1) ::_exit(1);
      // Told, writes a row and copies the whole log into the file; says whether it did.
      for (int n = 1; ::read(toWriter[0], &byte, 1) == 1; ++n) {
        int log = 0;
        int copied = 0;
        store.insert(shot(n));
        const bool whole =
            copier->checkpointWithoutWaiting(SQLITE_CHECKPOINT_PASSIVE, &log, &copied) && log > 0 &&
            copied == log;
        byte = whole ? 'c' : 'x';
        if (::write(fromWriter[1], &byte, 1) != 1) ::_exit(1);
      }
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  ::close(toWriter[0]);
  ::close(fromWriter[1]);
  char byte = 0;
  ASSERT_EQ(::read(fromWriter[0], &byte, 1), 1);
  char copied = 0;
  test::atNextWatchStart(path, [&] {
    if (::write(toWriter[1], "w", 1) == 1) static_cast<void>(::read(fromWriter[0], &copied, 1));
  });
  try {
    ScreenshotStore store(path);
    EXPECT_EQ(copied, 'c') << "the other process copied its log in as the watch began";
    EXPECT_NO_THROW(store.insert(shot(100)));
    sqlite::Trouble trouble = sqlite::Trouble::none;
    EXPECT_EQ(store.count(&trouble), 3);
    EXPECT_EQ(trouble, sqlite::Trouble::none);
    EXPECT_EQ(store.movedAside(), std::nullopt);
  } catch (const StoreError& e) {
    ADD_FAILURE() << e.what();
  }
  test::atNextWatchStart(path, nullptr);
  ::close(toWriter[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(fromWriter[0]);
}

// What a prober process, which holds no connection, saw of another process's locks on a store's
// file and its -shm: how many times it found one taken after not finding it.
struct LocksSeen {
  std::atomic<bool> go{false};
  std::atomic<bool> stop{false};
  std::atomic<int> pending{0};     // SQLite's pending lock on the file
  std::atomic<int> checkpoint{0};  // the checkpointer's lock of the log's index
};

// Forks a process that, from `seen->go` to `seen->stop`, asks the kernel without end whether the
// process `of` holds SQLite's pending lock on the file at `path` or the checkpointer's lock of its
// -shm, counting each time one is found taken anew. It opens the files itself and takes no lock.
pid_t probeLocks(const std::string& path, pid_t of, LocksSeen* seen) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const int index = ::open((path + "-shm").c_str(), O_RDONLY | O_CLOEXEC);
  auto heldBy = [of](int fd, short type, off_t at) {
    struct ::flock probe {};
    probe.l_type = type;
    probe.l_whence = SEEK_SET;
    probe.l_start = at;
    probe.l_len = 1;
    return ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK && probe.l_pid == of;
  };
  while (!seen->go) std::this_thread::yield();
  bool pendingBefore = false;
  bool checkpointBefore = false;
  while (!seen->stop) {
    // Pending: a write lock on the byte at 1 GiB, which each reader's shared lock asks past.
    const bool pending = heldBy(file, F_RDLCK, 0x40000000);
    // The log index's locks begin at byte 120; the checkpointer's is the second.
    const bool checkpoint = heldBy(index, F_WRLCK, 121);
    if (pending && !pendingBefore) ++seen->pending;
    if (checkpoint && !checkpointBefore) ++seen->checkpoint;
    pendingBefore = pending;
    checkpointBefore = checkpoint;
  }
  ::_exit(file >= 0 && index >= 0 ? 0 : 1);
}

// A store of the desktop program, in a process of its own, closes while this process holds the
// file. Its close empties the log and waits for this process to let go, without taking any lock
// meanwhile: each lock it took, even for a moment, would keep this process or another from
// beginning to read, or from a write. Rows: this process idle throughout; and reading inside the
// log when the close first empties it, its read ending while the close waits.
TEST(SqliteStoresTest, AStoresCloseWaitsForAnotherProcessWithoutTakingALock) {
  for (const bool readingInTheLog : {false, true}) {
    SCOPED_TRACE(readingInTheLog ? "a read inside the log ends during the wait" : "held idle");
    TempDir dir;
    const std::string path = dir.file("kelvo.sqlite");
    ScreenshotStore(path).insert(shot(0));
    void* shared = ::mmap(nullptr, sizeof(LocksSeen), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    auto* seen = new (shared) LocksSeen;
    // Whatever ends the case, no process of it is left behind.
    struct Children {
      LocksSeen* seen;
      std::vector<pid_t> pids;
      ~Children() {
        seen->go = true;
        seen->stop = true;
        for (pid_t pid : pids) {
          if (::waitpid(pid, nullptr, WNOHANG) != 0) continue;
          ::kill(pid, SIGKILL);
          ::waitpid(pid, nullptr, 0);
        }
        seen->~LocksSeen();
        ::munmap(seen, sizeof(LocksSeen));
      }
    } children{seen, {}};
    // The desktop program: writes, says so, and closes when told.
    int toDesktop[2];
    int fromDesktop[2];
    ASSERT_EQ(::pipe(toDesktop), 0);
    ASSERT_EQ(::pipe(fromDesktop), 0);
    const pid_t desktop = ::fork();
    ASSERT_GE(desktop, 0);
    if (desktop == 0) {
      char byte = 0;
      int status = 1;
      try {
        auto store = std::make_unique<ScreenshotStore>(path);
        for (int n = 1; n <= 20; ++n) {
          store->insert(shot(n));
        }
        if (::write(fromDesktop[1], "w", 1) == 1 && ::read(toDesktop[0], &byte, 1) == 1) {
          store.reset();
          status = 0;
        }
      } catch (...) {
      }
      ::_exit(status);
    }
    children.pids.push_back(desktop);
    char byte = 0;
    ASSERT_EQ(::read(fromDesktop[0], &byte, 1), 1);
    const pid_t prober = probeLocks(path, desktop, seen);
    ASSERT_GT(prober, 0);
    children.pids.push_back(prober);
    {
      // This process holds the file, as kelvo-mcp's reader or another copy of the program may.
      auto held = sqlite::Connection::openReadOnly(path, sqlite::Origin::own);
      ASSERT_TRUE(held);
      std::optional<sqlite::ReadTransaction> read(std::in_place, *held);
      ASSERT_TRUE(read->began());
      const auto before = held->logProgress();
      ASSERT_TRUE(before && before->frames > before->copied);
      if (!readingInTheLog) read.reset();
      seen->go = true;
      ASSERT_EQ(::write(toDesktop[1], "c", 1), 1);
      if (readingInTheLog) {
        // The close's first checkpoint copies the log into the file, and cannot empty it while
        // this read is inside it; the read then ends, the connection still held.
        for (int status = 0;;) {
          const auto now = held->logProgress();
          if (now && now->copied == now->frames) break;
          ASSERT_EQ(::waitpid(desktop, &status, WNOHANG), 0) << "the close ended first";
          std::this_thread::sleep_for(1ms);
        }
        read.reset();
      }
      int status = 0;
      ASSERT_EQ(::waitpid(desktop, &status, 0), desktop);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      seen->stop = true;
      ASSERT_EQ(::waitpid(prober, &status, 0), prober);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the prober opened nothing";
      // SQLite's own close asks once for the exclusive lock, which leaves the pending lock for a
      // moment; the wait asks for none.
      EXPECT_LE(seen->pending.load(), 1);
      EXPECT_LE(seen->checkpoint.load(), readingInTheLog ? 2 : 1);
      // The close was not the file's last; the log it left holds nothing.
      const auto log = sqlite::fileIdentity(path + "-wal");
      ASSERT_TRUE(log);
      EXPECT_EQ(log->size, 0u);
      sqlite::Statement rows(*held, "SELECT count(*) FROM screenshots");
      ASSERT_TRUE(rows.step());
      EXPECT_EQ(rows.columnInt64(0), 21);
    }
    for (int fd : {toDesktop[0], toDesktop[1], fromDesktop[0], fromDesktop[1]}) ::close(fd);
  }
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random() & 0xff);
  return out;
}

// A store of this kind with a few rows in it, closed, as the bytes of its file.
std::string storeFile(const StoreKind& kind) {
  TempDir dir;
  const std::string path = dir.file(kind.file);
  {
    auto store = kind.open(path);
    for (int n = 0; n < 20; ++n) store->write(n);
  }
  return fileBytes(path);
}

// Every file in the folder with its bytes.
std::map<std::string, std::string> folderContents(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    out[entry.path().filename().string()] = fileBytes(entry.path().string());
  }
  return out;
}

struct Damage {
  std::string name;
  std::function<std::string(const StoreKind&)> bytes;
  std::optional<std::string> log = std::nullopt;  // a write-ahead log beside the file
};

const std::vector<Damage>& damages() {
  static const std::vector<Damage> list = {
      {"cut in half",
       [](const StoreKind& kind) {
         std::string whole = storeFile(kind);
         return whole.substr(0, whole.size() / 2);
       }},
      {"cut inside the header",
       [](const StoreKind& kind) { return storeFile(kind).substr(0, 50); }},
      {"random bytes", [](const StoreKind&) { return randomBytes(4096, 7); }},
      {"a text file", [](const StoreKind&) { return std::string("remember to buy milk\n"); }},
      {"random bytes with a log", [](const StoreKind&) { return randomBytes(8192, 11); },
       randomBytes(4096, 13)},
  };
  return list;
}

// A file that is not a database, or is damaged, is moved aside whole (with its log) and the
// store starts empty and works, instead of failing at every start.
TEST(SqliteStoresTest, ADamagedFileIsMovedAsideAndTheStoreStartsEmpty) {
  for (const auto& kind : storeKinds()) {
    for (const auto& damage : damages()) {
      SCOPED_TRACE(kind.file + ", " + damage.name);
      TempDir dir;
      const std::string path = dir.file(kind.file);
      const std::string bytes = damage.bytes(kind);
      writeBytes(path, bytes);
      if (damage.log) writeBytes(path + "-wal", *damage.log);

      std::unique_ptr<Store> store;
      ASSERT_NO_THROW(store = kind.open(path));
      const auto moved = store->movedAside();
      ASSERT_TRUE(moved);
      EXPECT_EQ(moved->rfind(path + ".corrupt-", 0), 0u) << *moved;
      EXPECT_EQ(fileBytes(*moved), bytes);
      if (damage.log) {
        EXPECT_EQ(fileBytes(*moved + "-wal"), *damage.log);
      }
      EXPECT_EQ(store->count(), 0);
      store->write(1);
      EXPECT_EQ(store->count(), 1);

      store.reset();
      store = kind.open(path);
      EXPECT_FALSE(store->movedAside());
      EXPECT_EQ(store->count(), 1);
    }
  }
}

// A file another process holds locked is busy, not damaged: the open fails and nothing moves.
TEST(SqliteStoresTest, ALockedFileIsNotMovedAside) {
  // Each kind waits out the 2 s busy time-out, so they wait side by side.
  std::vector<std::future<void>> runs;
  for (const auto& kind : storeKinds()) {
    runs.push_back(std::async(std::launch::async, [&kind] {
      SCOPED_TRACE(kind.file);
      TempDir dir;
      const std::string path = dir.file(kind.file);
      kind.open(path)->write(1);
      auto holder = sqlite::Connection::openStore(path);
      holder->exec("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT;");
      const auto before = folderContents(dir.path());

      try {
        kind.open(path);
        ADD_FAILURE() << "opened a file another process holds locked";
      } catch (const StoreError& e) {
        EXPECT_EQ(e.message(), "database is locked");
      }
      EXPECT_EQ(folderContents(dir.path()), before);
    }));
  }
  for (auto& run : runs) run.get();
}

// A file that looks damaged while another process's connection holds it is live: the open
// fails with the damage and everything stays where it is, so that the holder's writes never
// go into a file moved away while the store starts empty.
TEST(SqliteStoresTest, AFileAnotherConnectionHoldsIsNotMovedAside) {
  for (const auto& kind : storeKinds()) {
    SCOPED_TRACE(kind.file);
    TempDir dir;
    const std::string path = dir.file(kind.file);
    // The holder: another process, started before this one opens anything.
    int held[2], done[2];
    ASSERT_EQ(::pipe(held), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
      ::close(held[0]);
      ::close(done[1]);  // so that the parent's close is the end of the pipe
      int status = 1;
      try {
        kind.open(path)->write(1);
        // Held by a connection that has read it, with every write in the file itself, so that
        // what a new open reads first is the file's own header.
        auto holder = sqlite::Connection::openStore(path);
        holder->exec("PRAGMA wal_checkpoint(TRUNCATE); SELECT count(*) FROM sqlite_schema;");
        char byte = 0;
        if (::write(held[1], &byte, 1) == 1 && ::read(done[0], &byte, 1) == 0) status = 0;
      } catch (...) {
      }
      ::_exit(status);
    }
    ::close(held[1]);
    ::close(done[0]);
    char byte = 0;
    ASSERT_EQ(::read(held[0], &byte, 1), 1);
    // The header no longer says SQLite: every new open finds "not a database".
    const std::string whole = fileBytes(path);
    writeBytes(path, "not a database!!" + whole.substr(16));
    const auto before = folderContents(dir.path());

    try {
      kind.open(path);
      ADD_FAILURE() << "opened a file that is not a database";
    } catch (const StoreError& e) {
      EXPECT_TRUE(sqlite::isDamage(e.code())) << e.what();
    }
    EXPECT_TRUE(folderContents(dir.path()) == before) << "the files were changed or moved";

    ::close(done[1]);
    ::close(held[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

// kelvo-mcp only reads: damaged files stay exactly where and as they are.
TEST(SqliteStoresTest, TheReadOnlyReadersMoveNothing) {
  TempDir dir;
  writeBytes(dir.file("kelvo.sqlite"), randomBytes(4096, 3));
  writeBytes(dir.file("clipboard.sqlite"), "not a database\n");
  const std::string memory = storeFile(storeKinds()[2]);
  writeBytes(dir.file("memory.sqlite"), memory.substr(0, memory.size() / 2));
  const auto before = folderContents(dir.path());

  KelvoDataReader reader(dir.path(), 500ms);
  EXPECT_TRUE(
      reader
          .searchScreenshots("invoice", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 10)
          .empty());
  EXPECT_TRUE(reader.recentClips(10, "").empty());
  EXPECT_TRUE(reader.snippets("").empty());
  KelvoBridge::MemoryReader memories(dir.file("memory.sqlite"), {}, 500ms);
  if (auto engine = memories.get()) {
    EXPECT_TRUE(engine->store().recent(10).empty());
  }

  EXPECT_EQ(folderContents(dir.path()), before);
}

}  // namespace
}  // namespace kelvo
