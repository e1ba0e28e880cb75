// Every store file has one writer: the stores that keep a file of their own, attacked alike
// (writers killed mid-save, a second process, links at the path). One table of stores serves
// every fault.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "AppGrid/AppGridBook.h"
#include "Health/SizeCache.h"
#include "Intents/SpotlightPlanner.h"
#include "Platform/Directory.h"
#include "Platform/Files.h"
#include "Platform/OrderedFile.h"
#include "Platform/Preferences.h"
#include "Sharing/ShareLibrary.h"
#include "SystemJournal.h"
#include "Tools/ScratchpadStore.h"
#include "support/FakeDesktop.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

// One store opened on a file: `save` writes the number `n` (with `padding` bytes beside it,
// so that a save takes long enough to be killed in) and says whether it was written; `load`
// gives the number the store read, or nothing.
class StoreFilesTestStore {
 public:
  virtual ~StoreFilesTestStore() = default;
  virtual std::optional<long> load() = 0;
  virtual bool save(long n, std::size_t padding) = 0;
};

std::optional<long> storeFilesTestNumber(const std::string& text) {
  const std::size_t bar = text.find('|');
  if (bar == std::string::npos || bar == 0) return std::nullopt;
  return std::stol(text.substr(0, bar));
}

std::string storeFilesTestText(long n, std::size_t padding) {
  return std::to_string(n) + "|" + std::string(padding, 'x');
}

class ScratchpadUnderTest final : public StoreFilesTestStore {
 public:
  explicit ScratchpadUnderTest(const std::string& path) : store_(path, [] { return 1.8e9; }) {}
  std::optional<long> load() override { return storeFilesTestNumber(store_.notes()[0].body); }
  bool save(long n, std::size_t padding) override {
    store_.update(store_.notes()[0].id, storeFilesTestText(n, padding), 1.8e9);
    try {
      store_.save();
      return true;
    } catch (const files::FileError&) {
      return false;
    }
  }

 private:
  ScratchpadStore store_;
};

class JournalUnderTest final : public StoreFilesTestStore {
 public:
  explicit JournalUnderTest(const std::string& path) : file_(path, [] { return 1.8e9; }) {}
  std::optional<long> load() override {
    SystemJournal journal = file_.load();
    if (journal.entries.empty()) return std::nullopt;
    return storeFilesTestNumber(journal.entries[0].target);
  }
  bool save(long n, std::size_t padding) override {
    SystemJournal journal;
    journal.record(SystemChange{SystemChangeKind::symbolicHotKey, storeFilesTestText(n, padding),
                                "on", "off", "boot", 1.8e9});
    return file_.save(journal);
  }

 private:
  SystemJournalFile file_;
};

class SizeCacheUnderTest final : public StoreFilesTestStore {
 public:
  explicit SizeCacheUnderTest(const std::string& path) : path_(path) { cache_.load(path_); }
  std::optional<long> load() override {
    cache_.load(path_);
    for (const auto& [key, entry] : cache_.entries()) {
      if (key.starts_with("/n/")) return storeFilesTestNumber(key.substr(3));
    }
    return std::nullopt;
  }
  bool save(long n, std::size_t padding) override {
    cache_.forget("/n");
    cache_.store("/n/" + storeFilesTestText(n, padding), n, std::nullopt, 1.8e9);
    return cache_.save(path_);
  }

 private:
  std::string path_;
  SizeCache cache_{3600};
};

class ManifestUnderTest final : public StoreFilesTestStore {
 public:
  explicit ManifestUnderTest(const std::string& path) : file_(path) {}
  std::optional<long> load() override {
    auto manifest = file_.load();
    if (!manifest || !manifest->items.count("n")) return std::nullopt;
    return storeFilesTestNumber(manifest->items.at("n"));
  }
  bool save(long n, std::size_t padding) override {
    return file_.save(SpotlightManifest(SpotlightItems{{"n", storeFilesTestText(n, padding)}}),
                      1.8e9);
  }

 private:
  SpotlightManifestFile file_;
};

// The domain file "<domain>.plist" of the path's folder.
class PreferencesUnderTest final : public StoreFilesTestStore {
 public:
  explicit PreferencesUnderTest(const std::string& path)
      : store_(domainOf(path), files::parentPath(path)) {}
  std::optional<long> load() override {
    auto bytes = store_.bytes("n");
    if (!bytes) return std::nullopt;
    return storeFilesTestNumber(*bytes);
  }
  bool save(long n, std::size_t padding) override {
    return store_.setBytes("n", storeFilesTestText(n, padding));
  }

 private:
  static std::string domainOf(const std::string& path) {
    std::string name = files::lastPathComponent(path);
    return name.substr(0, name.size() - std::string(".plist").size());
  }
  preferences::FileStore store_;
};

class LedgerUnderTest final : public StoreFilesTestStore {
 public:
  explicit LedgerUnderTest(const std::string& path) : file_(path, [] { return 1.8e9; }) {}
  std::optional<long> load() override {
    LibraryLedger ledger = file_.load();
    if (!ledger.added.count("n")) return std::nullopt;
    return storeFilesTestNumber(ledger.added.at("n"));
  }
  bool save(long n, std::size_t padding) override {
    LibraryLedger ledger;
    ledger.markAdded("n", storeFilesTestText(n, padding));
    return file_.save(ledger);
  }

 private:
  LibraryLedgerFile file_;
};

class AppGridUnderTest final : public StoreFilesTestStore {
 public:
  explicit AppGridUnderTest(const std::string& path) : store_(path, [] { return 1.8e9; }) {}
  std::optional<long> load() override {
    AppGridBook book = store_.load();
    if (book.hidden.empty()) return std::nullopt;
    return storeFilesTestNumber(book.hidden[0]);
  }
  bool save(long n, std::size_t padding) override {
    AppGridBook book;
    book.hidden = {storeFilesTestText(n, padding)};
    return store_.save(book);
  }

 private:
  AppGridBookStore store_;
};

struct StoreFilesTestKind {
  const char* name;
  const char* fileName;
  std::function<std::unique_ptr<StoreFilesTestStore>(const std::string&)> open;
  // The store reads its file again before each change and builds the change on what it read.
  bool takesIn = false;
  // `load` reads the file again, after which the store's saves build on what it read (a store
  // that reads its file only when opened saves again only once opened again).
  bool loadsAgain = true;
};

template <class Store>
std::unique_ptr<StoreFilesTestStore> storeFilesTestOpen(const std::string& path) {
  return std::make_unique<Store>(path);
}

const std::vector<StoreFilesTestKind>& storeFilesTestKinds() {
  static const std::vector<StoreFilesTestKind> kinds = {
      {"scratchpad", "notes.json", storeFilesTestOpen<ScratchpadUnderTest>, false, false},
      {"system journal", "journal.json", storeFilesTestOpen<JournalUnderTest>},
      {"size cache", "sizes.json", storeFilesTestOpen<SizeCacheUnderTest>},
      {"intent manifest", "manifest.json", storeFilesTestOpen<ManifestUnderTest>},
      {"preferences", "app.kelvo.plist", storeFilesTestOpen<PreferencesUnderTest>, true},
      {"share ledger", "ledger.json", storeFilesTestOpen<LedgerUnderTest>},
      {"app grid", "app-grid.json", storeFilesTestOpen<AppGridUnderTest>},
  };
  return kinds;
}

std::vector<std::string> storeFilesTestTemporaries(const std::string& folder) {
  std::vector<std::string> found;
  for (const std::string& name : files::listNames(folder).value_or(std::vector<std::string>{})) {
    if (name.find(".tmp-") != std::string::npos) found.push_back(name);
  }
  return found;
}

// Writers are children that open the store and save ever larger numbers, telling the parent
// of each save that returned; the parent kills each at a random moment, most of them
// mid-save. So that every store surely meets one, a whole temporary of a writer that is gone
// is planted beside the file as well; the writers are there for what the load finds after a
// kill, so a few of them show it.
TEST(StoreFilesTest, WritersKilledMidSaveLeaveNoTemporaryAfterTheNextLoad) {
  constexpr int kWriters = 3;
  constexpr std::size_t kPadding = 256 << 10;
  for (const StoreFilesTestKind& kind : storeFilesTestKinds()) {
    SCOPED_TRACE(kind.name);
    test::TempDir dir;
    const std::string path = dir.file(kind.fileName);
    std::mt19937 random(66);
    long lastConfirmed = -1;
    for (int writer = 0; writer < kWriters; ++writer) {
      int report[2];
      ASSERT_EQ(::pipe(report), 0);
      pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::close(report[0]);
        auto store = kind.open(path);
        for (long n = writer * 100000L;; ++n) {
          if (!store->save(n, kPadding)) ::_exit(1);
          if (::write(report[1], &n, sizeof n) != sizeof n) ::_exit(1);
        }
      }
      ::close(report[1]);
      // The random moment counts from the first save, however long a fork and a first
      // encoding take, so that the kills land among the saves.
      long first = 0;
      ASSERT_EQ(::read(report[0], &first, sizeof first), static_cast<ssize_t>(sizeof first));
      lastConfirmed = first;
      std::this_thread::sleep_for(
          std::chrono::microseconds(std::uniform_int_distribution<int>(0, 50000)(random)));
      ::kill(child, SIGKILL);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      long n = 0;
      while (::read(report[0], &n, sizeof n) == sizeof n) lastConfirmed = n;
      ::close(report[0]);
    }
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    ASSERT_TRUE(files::writeFileAtomically(path + ".tmp-" + std::to_string(gone) + "-1",
                                           std::string(kPadding, 'x')));
    auto store = kind.open(path);
    std::optional<long> loaded = store->load();
    EXPECT_EQ(storeFilesTestTemporaries(dir.path()), std::vector<std::string>{});
    // What was last confirmed saved (or a later save that completed) is what loads.
    if (lastConfirmed >= 0) {
      ASSERT_TRUE(loaded);
      EXPECT_GE(*loaded, lastConfirmed);
    }
  }
}

// A second process is refused before it reads or writes, so neither erases the other's saves.
TEST(StoreFilesTest, ASecondProcessGetsFileInUseAndNothingSavedIsLost) {
  constexpr int kRefused = 10, kOpened = 11;
  for (const StoreFilesTestKind& kind : storeFilesTestKinds()) {
    SCOPED_TRACE(kind.name);
    test::TempDir dir;
    const std::string path = dir.file(kind.fileName);
    auto secondProcess = [&] {
      try {
        auto other = kind.open(path);
        other->save(2, 0);
        return kOpened;
      } catch (const files::FileInUseError&) {
        return kRefused;
      }
    };
    {
      auto store = kind.open(path);
      ASSERT_TRUE(store->save(1, 0));
      EXPECT_EQ(test::inForkedChild(secondProcess), kRefused);
      EXPECT_EQ(kind.open(path)->load(), 1);  // a second store of this process shares the file
      ASSERT_TRUE(store->save(3, 0));
      EXPECT_EQ(store->load(), 3);
    }
    // Once the store closed, another process may open and write it.
    EXPECT_EQ(test::inForkedChild(secondProcess), kOpened);
    EXPECT_EQ(kind.open(path)->load(), 2);
  }
}

// A link at a store's path, as a user who keeps the file in a folder of their own makes it:
// the file it leads to is read and replaced, the link stays; what is no regular file is
// never replaced and the save fails.
TEST(StoreFilesTest, ALinkAtThePathIsFollowedAlike) {
  enum class Target { validFile, missingFile, fifo, folder };
  struct Case {
    const char* name;
    Target target;
  } cases[] = {{"a valid file", Target::validFile},
               {"a missing file", Target::missingFile},
               {"a FIFO", Target::fifo},
               {"a folder", Target::folder}};
  for (const StoreFilesTestKind& kind : storeFilesTestKinds()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + ", link to " + c.name);
      test::TempDir dir;
      ASSERT_TRUE(files::makeDirectories(dir.file("mine")));
      ASSERT_TRUE(files::makeDirectories(dir.file("data")));
      const std::string target = dir.file(std::string("mine/") + kind.fileName);
      const std::string link = dir.file(std::string("data/") + kind.fileName);
      switch (c.target) {
        case Target::validFile:
          ASSERT_TRUE(kind.open(target)->save(7, 0));
          break;
        case Target::missingFile:
          break;
        case Target::fifo:
          ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
          break;
        case Target::folder:
          ASSERT_TRUE(files::makeDirectories(target));
          break;
      }
      ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
      const bool regular = c.target == Target::validFile || c.target == Target::missingFile;
      {
        auto store = kind.open(link);
        EXPECT_EQ(store->load(),
                  c.target == Target::validFile ? std::optional<long>(7) : std::nullopt);
        EXPECT_EQ(store->save(8, 0), regular);
      }
      EXPECT_EQ(files::linkStat(link)->type, files::FileType::symlink);
      const auto kept = files::linkStat(target);
      ASSERT_TRUE(kept);
      if (regular) {
        EXPECT_EQ(kept->type, files::FileType::regular);
        EXPECT_EQ(kind.open(target)->load(), 8);
        EXPECT_EQ(kind.open(link)->load(), 8);
      } else {
        EXPECT_EQ(kept->type,
                  c.target == Target::fifo ? files::FileType::fifo : files::FileType::directory);
      }
      EXPECT_EQ(storeFilesTestTemporaries(dir.file("mine")), std::vector<std::string>{});
      EXPECT_EQ(storeFilesTestTemporaries(dir.file("data")), std::vector<std::string>{});
    }
  }
}

// Two links to one file lead to one writer: the lock is taken on the file they lead to.
TEST(StoreFilesTest, TwoLinksToOneFileShareOneLock) {
  test::TempDir dir;
  const std::string target = dir.file("notes.json");
  ASSERT_EQ(::symlink(target.c_str(), dir.file("a.json").c_str()), 0);
  ASSERT_EQ(::symlink("notes.json", dir.file("b.json").c_str()), 0);
  files::OrderedFile held(dir.file("a.json"));
  EXPECT_EQ(held.target(), target);
  EXPECT_TRUE(files::exists(target + ".lock"));
  const int status = test::inForkedChild([&] {
    try {
      files::OrderedFile other(dir.file("b.json"));
      return 1;
    } catch (const files::FileInUseError&) {
      return 0;
    }
  });
  EXPECT_EQ(status, 0);
}

// Drops this (forked) process to the other user for good; false when it could not.
bool storeFilesTestBecome(const test::UserIds& them) {
  return ::setgroups(0, nullptr) == 0 && ::setresgid(them.gid, them.gid, them.gid) == 0 &&
         ::setresuid(them.uid, them.uid, them.uid) == 0;
}

// `body` in a forked child running as the other user: its exit status, 90 when the child
// could not become that user and 91 when the body threw.
int storeFilesTestAsThem(const test::UserIds& them, const std::function<int()>& body) {
  return test::inForkedChild([&] {
    if (!storeFilesTestBecome(them)) return 90;
    try {
      return body();
    } catch (...) {
      return 91;
    }
  });
}

// A folder of the other user's (0700) in a test folder they can reach.
std::string storeFilesTestTheirFolder(const test::TempDir& dir, const test::UserIds& them) {
  const std::string folder = dir.file("theirs");
  if (::chmod(dir.path().c_str(), 0755) != 0 || !files::makeDirectories(folder, 0700) ||
      ::chown(folder.c_str(), them.uid, them.gid) != 0) {
    return "";
  }
  return folder;
}

std::vector<std::string> storeFilesTestAside(const std::string& folder) {
  std::vector<std::string> found;
  for (const std::string& name : files::listNames(folder).value_or(std::vector<std::string>{})) {
    if (name.find(".corrupt-") != std::string::npos) found.push_back(name);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Run as root, a process opens any lock file it finds; these writers are the user, for whom a
// lock file left by a run under sudo, or a link or a folder at its name, cannot be opened. The
// first writer opens the store and saves, the second opens it while the first holds it and
// tries a save, then the first saves again: the second never writes, and what the first was
// told it saved is what loads. Only a lock file of another user is refused to both, by name.
TEST(StoreFilesTest, ALockNameThatCannotBeHeldNeverLetsASecondWriterSave) {
  const auto them = test::otherUserIds();
  ASSERT_TRUE(them) << "run scripts/setup.sh --test first";
  enum class Shape { rootsFile, danglingLink, folder };
  struct Case {
    const char* name;
    Shape shape;
  } cases[] = {{"a lock file of root's", Shape::rootsFile},
               {"a dangling link", Shape::danglingLink},
               {"a folder of root's", Shape::folder}};
  // What a writer says on its pipe: it was refused as the file is in use ('R') or as the lock
  // file is another user's, named in the error ('U'); a save was written ('S') or not ('F').
  constexpr int kInUse = 10, kTheirLock = 11, kSaved = 20, kNotSaved = 21, kNothing = 99;
  for (const StoreFilesTestKind& kind : storeFilesTestKinds()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
      test::TempDir dir;
      const std::string folder = storeFilesTestTheirFolder(dir, *them);
      ASSERT_FALSE(folder.empty());
      const std::string path = folder + "/" + kind.fileName;
      const std::string lock = path + ".lock";
      switch (c.shape) {
        case Shape::rootsFile:
          ASSERT_TRUE(files::writeFileAtomically(lock, "", 0600));
          break;
        case Shape::danglingLink:
          ASSERT_EQ(::symlink((folder + "/nowhere").c_str(), lock.c_str()), 0);
          break;
        case Shape::folder:
          ASSERT_TRUE(files::makeDirectories(lock, 0755));
          break;
      }
      auto refusal = [&](const files::FileInUseError& error) {
        const auto* theirs = dynamic_cast<const files::LockOfAnotherUserError*>(&error);
        if (!theirs) return kInUse;
        return theirs->lockPath() == lock ? kTheirLock : 1;
      };
      int toFirst[2], fromFirst[2];
      ASSERT_EQ(::pipe(toFirst), 0);
      ASSERT_EQ(::pipe(fromFirst), 0);
      const pid_t first = ::fork();
      ASSERT_GE(first, 0);
      if (first == 0) {
        auto say = [&](int what) {
          const char byte = static_cast<char>(what);
          if (::write(fromFirst[1], &byte, 1) != 1) ::_exit(1);
        };
        if (!storeFilesTestBecome(*them)) ::_exit(90);
        std::unique_ptr<StoreFilesTestStore> store;
        try {
          store = kind.open(path);
        } catch (const files::FileInUseError& error) {
          say(refusal(error));
          ::_exit(0);
        }
        say(store->save(1, 0) ? kSaved : kNotSaved);
        char go = 0;
        if (::read(toFirst[0], &go, 1) != 1) ::_exit(1);
        say(store->save(3, 0) ? kSaved : kNotSaved);
        store.reset();
        ::_exit(0);
      }
      ::close(toFirst[0]);
      ::close(fromFirst[1]);
      auto heard = [&] {
        char byte = 0;
        return ::read(fromFirst[0], &byte, 1) == 1 ? int(byte) : -1;
      };
      const int firstOpened = heard();
      const int second = storeFilesTestAsThem(*them, [&] {
        try {
          auto store = kind.open(path);
          return store->save(2, 0) ? kSaved : kNotSaved;
        } catch (const files::FileInUseError& error) {
          return refusal(error);
        }
      });
      int firstAgain = -1;
      if (firstOpened == kSaved) {
        ASSERT_EQ(::write(toFirst[1], "g", 1), 1);
        firstAgain = heard();
      }
      int status = -1;
      ASSERT_EQ(::waitpid(first, &status, 0), first);
      for (int fd : {toFirst[1], fromFirst[0]}) ::close(fd);
      const int loaded = storeFilesTestAsThem(*them, [&] {
        try {
          return static_cast<int>(kind.open(path)->load().value_or(kNothing));
        } catch (const files::FileInUseError& error) {
          return refusal(error);
        }
      });
      if (c.shape == Shape::rootsFile) {
        // Their process may hold it: refused, named, and left where it is.
        EXPECT_EQ(firstOpened, kTheirLock);
        EXPECT_EQ(second, kTheirLock);
        EXPECT_EQ(loaded, kTheirLock);
        EXPECT_FALSE(files::exists(path));
        EXPECT_EQ(files::linkStat(lock)->uid, 0u);
      } else {
        // Moved aside, and a fresh lock taken, which the second writer finds held.
        EXPECT_EQ(firstOpened, kSaved);
        EXPECT_EQ(second, kInUse);
        EXPECT_EQ(firstAgain, kSaved);
        EXPECT_EQ(loaded, 3);
        EXPECT_EQ(storeFilesTestAside(folder).size(), 1u);
        EXPECT_FALSE(files::exists(folder + "/nowhere"));
      }
    }
  }
}

// A load that could not read the file (no descriptor left for it, with or without one for
// the lock, or one lstat, open or read of it failing) shows nothing, but the file stays as it
// is: no save writes a list built on that load, neither while the cause lasts nor once it is
// gone and the file reads whole again before the save, unless the store takes in what it
// reads there. The next open reads every entry.
TEST(StoreFilesTest, AStoreWhoseLoadFailedNeverSavesOverItsFile) {
  enum class Fault { descriptors, seam };
  struct Case {
    const char* name;
    Fault fault;
    int freeDescriptors;
    files::OrderedFileSeam point;
    int error;
  } cases[] = {
      {"no descriptor left", Fault::descriptors, 0, {}, 0},
      {"one descriptor left, which the lock takes", Fault::descriptors, 1, {}, 0},
      {"lstat fails with EIO", Fault::seam, 0, files::OrderedFileSeam::lstatFile, EIO},
      {"lstat fails with EACCES", Fault::seam, 0, files::OrderedFileSeam::lstatFile, EACCES},
      {"open fails with EACCES", Fault::seam, 0, files::OrderedFileSeam::openFile, EACCES},
      {"open fails with EIO", Fault::seam, 0, files::OrderedFileSeam::openFile, EIO},
      {"read fails with EIO", Fault::seam, 0, files::OrderedFileSeam::readFile, EIO},
  };
  constexpr int kSavedDuring = 1, kSaved = 2, kThrew = 4;
  for (const StoreFilesTestKind& kind : storeFilesTestKinds()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
      test::TempDir dir;
      const std::string path = dir.file(kind.fileName);
      ASSERT_TRUE(kind.open(path)->save(5, 0));
      const int status = test::inForkedChild([&] {
        std::vector<int> fillers;
        if (c.fault == Fault::descriptors) {
          auto taken = test::fillDescriptorTable();
          if (!taken) return 64;
          fillers = std::move(*taken);
          for (int i = 0; i < c.freeDescriptors; ++i) {
            ::close(fillers.back());
            fillers.pop_back();
          }
        } else {
          // Each such step fails while the store opens and loads, and none after.
          files::setOrderedFileSeamForTesting(
              [&c](files::OrderedFileSeam at) { return at == c.point ? c.error : 0; });
        }
        int result = 0;
        try {
          auto store = kind.open(path);
          (void)store->load();
          if (store->save(6, 0)) result |= kSavedDuring;
          for (int fd : fillers) ::close(fd);
          files::setOrderedFileSeamForTesting({});
          if (store->save(7, 0)) result |= kSaved;
        } catch (...) {
          result |= kThrew;
        }
        return result;
      });
      EXPECT_EQ(status, kind.takesIn ? kSaved : 0);
      EXPECT_EQ(storeFilesTestAside(dir.path()), std::vector<std::string>{});
      EXPECT_EQ(kind.open(path)->load(), kind.takesIn ? 7 : 5);
    }
  }
}

// A store opened on a first start, before its folder exists, takes its lock only when it
// first saves; another process may have opened the store, saved and gone meanwhile. The first
// store's save never replaces what that one saved unseen: it is refused and the file keeps it
// (a store that reads its file again before each change takes it in instead), until the store
// has loaded the file again.
TEST(StoreFilesTest, AStoreOpenedBeforeItsFolderExistedNeverSavesOverAnotherProcesssSave) {
  for (const StoreFilesTestKind& kind : storeFilesTestKinds()) {
    SCOPED_TRACE(kind.name);
    test::TempDir dir;
    const std::string path = dir.file(std::string("sub/") + kind.fileName);
    auto first = kind.open(path);
    EXPECT_EQ(first->load(), std::nullopt);
    ASSERT_FALSE(files::exists(dir.file("sub")));
    ASSERT_TRUE(files::makeDirectories(dir.file("sub"), 0700));
    EXPECT_EQ(test::inForkedChild([&] { return kind.open(path)->save(3, 0) ? 0 : 1; }), 0);
    EXPECT_EQ(first->save(1, 0), kind.takesIn);
    EXPECT_EQ(kind.open(path)->load(), kind.takesIn ? 1 : 3);
    if (kind.takesIn || !kind.loadsAgain) continue;
    EXPECT_EQ(first->load(), 3);
    EXPECT_TRUE(first->save(4, 0));
    EXPECT_EQ(kind.open(path)->load(), 4);
  }
}

// A store opened in a folder it cannot write to gets no lock: its saves fail and say so, and
// once the folder can be written again the next save takes the lock and succeeds. The writer
// is the user, for whom (unlike root) a read-only folder is one.
TEST(StoreFilesTest, AStoreInAReadOnlyFolderSavesOnceItCanBeWritten) {
  const auto them = test::otherUserIds();
  ASSERT_TRUE(them) << "run scripts/setup.sh --test first";
  for (const StoreFilesTestKind& kind : storeFilesTestKinds()) {
    SCOPED_TRACE(kind.name);
    test::TempDir dir;
    const std::string folder = storeFilesTestTheirFolder(dir, *them);
    ASSERT_FALSE(folder.empty());
    const std::string path = folder + "/" + kind.fileName;
    const int status = storeFilesTestAsThem(*them, [&] {
      if (!kind.open(path)->save(5, 0)) return 1;
      if (::chmod(folder.c_str(), 0500) != 0) return 2;
      auto store = kind.open(path);
      if (store->load() != 5) return 3;
      if (store->save(6, 0)) return 4;
      if (::chmod(folder.c_str(), 0700) != 0) return 5;
      if (!store->save(7, 0)) return 6;
      return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(storeFilesTestAsThem(*them, [&] { return int(kind.open(path)->load().value_or(0)); }),
              7);
  }
}

// A store file that belongs to another user is theirs to have put there: it is not read as
// the user's list, not replaced and not moved; once it is the user's again it reads whole.
TEST(StoreFilesTest, AStoreFileOfAnotherUserIsNeitherReadNorReplaced) {
  const auto them = test::otherUserIds();
  ASSERT_TRUE(them) << "run scripts/setup.sh --test first";
  for (const StoreFilesTestKind& kind : storeFilesTestKinds()) {
    SCOPED_TRACE(kind.name);
    test::TempDir dir;
    const std::string path = dir.file(kind.fileName);
    ASSERT_TRUE(kind.open(path)->save(5, 0));
    const auto before = files::readFile(path, 1 << 20);
    ASSERT_EQ(::chown(path.c_str(), them->uid, them->gid), 0);
    {
      auto store = kind.open(path);
      EXPECT_EQ(store->load(), std::nullopt);
      EXPECT_FALSE(store->save(6, 0));
    }
    EXPECT_EQ(files::readFile(path, 1 << 20), before);
    EXPECT_EQ(storeFilesTestAside(dir.path()), std::vector<std::string>{});
    ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
    EXPECT_EQ(kind.open(path)->load(), 5);
  }
}

// A link at a store's path is followed only where no other user could have made it or chosen
// where it leads: else the store reads nothing through it and no save writes through it. A
// folder of the user's that others can write to is narrowed first (the write of the user's own
// private group, root's for the tests' process, stays); one of another user's is refused
// outright.
TEST(StoreFilesTest, ALinkAnotherUserCouldHaveMadeIsNotFollowed) {
  const auto them = test::otherUserIds();
  ASSERT_TRUE(them) << "run scripts/setup.sh --test first";
  struct Case {
    const char* name;
    bool theirLink;
    mode_t folderMode;
    bool theirFolder;
    mode_t targetFolderMode;
    bool followed;
    mode_t folderModeAfter;
  } cases[] = {
      {"their link in our open folder", true, 0777, false, 0700, false, 0775},
      {"their link in our closed folder", true, 0700, false, 0700, false, 0700},
      {"our link in their open folder", false, 0777, true, 0700, false, 0777},
      {"our link to a file in an open folder", false, 0700, false, 0777, false, 0700},
      {"our link in our open folder", false, 0777, false, 0700, true, 0775},
      {"our link in our closed folder", false, 0700, false, 0700, true, 0700},
  };
  for (const StoreFilesTestKind& kind : storeFilesTestKinds()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
      test::TempDir dir;
      const std::string data = dir.file("data");
      const std::string mine = dir.file("mine");
      ASSERT_TRUE(files::makeDirectories(data) && files::makeDirectories(mine));
      const std::string target = mine + "/" + kind.fileName;
      const std::string link = data + "/" + kind.fileName;
      ASSERT_TRUE(kind.open(target)->save(7, 0));
      const auto before = files::readFile(target, 1 << 20);
      ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
      if (c.theirLink) {
        ASSERT_EQ(::lchown(link.c_str(), them->uid, them->gid), 0);
      }
      if (c.theirFolder) {
        ASSERT_EQ(::chown(data.c_str(), them->uid, them->gid), 0);
      }
      ASSERT_EQ(::chmod(data.c_str(), c.folderMode), 0);
      ASSERT_EQ(::chmod(mine.c_str(), c.targetFolderMode), 0);
      {
        auto store = kind.open(link);
        EXPECT_EQ(store->load(), c.followed ? std::optional<long>(7) : std::nullopt);
        EXPECT_EQ(store->save(8, 0), c.followed);
      }
      EXPECT_EQ(files::linkStat(link)->type, files::FileType::symlink);
      EXPECT_EQ(files::stat(data)->mode, c.folderModeAfter);
      ASSERT_EQ(::chmod(mine.c_str(), 0700), 0);
      if (c.followed) {
        EXPECT_EQ(kind.open(target)->load(), 8);
      } else {
        EXPECT_EQ(files::readFile(target, 1 << 20), before);
      }
    }
  }
}

}  // namespace
}  // namespace kelvo
