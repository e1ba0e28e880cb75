// The stores whose changes are saved as they are made tell their caller when a change did not
// reach the disk: in a folder the user cannot write, on a file of another user's, and in a
// process that had no descriptor left when the store opened. The change stays in memory and
// the file keeps what it held. One table of stores meets one table of causes.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Launcher/Frecency.h"
#include "Launcher/LauncherHotkeys.h"
#include "Launcher/QuickLinks.h"
#include "Platform/Files.h"
#include "Platform/Uuid.h"
#include "Polish/PolishLearning.h"
#include "Polish/PolishLedger.h"
#include "Sharing/CustomActionStore.h"
#include "Workspaces/WorkspaceStore.h"
#include "support/FakeDesktop.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

constexpr double kStoreSavesNow = 1.8e9;

// One store opened on a file: `change` makes the change numbered `n`, an entry of its own,
// and says whether the store reported it saved; `numbers` gives the numbers of the entries
// the store holds in memory, and `load` the newest of them.
class StoreSavesStore {
 public:
  virtual ~StoreSavesStore() = default;
  virtual std::set<long> numbers() = 0;
  virtual bool change(long n) = 0;
  std::optional<long> load() {
    std::set<long> all = numbers();
    if (all.empty()) return std::nullopt;
    return *all.rbegin();
  }
};

class QuickLinksUnderSave final : public StoreSavesStore {
 public:
  explicit QuickLinksUnderSave(const std::string& path)
      : store_(path, [] { return kStoreSavesNow; }) {}
  std::set<long> numbers() override {
    std::set<long> all;
    for (const QuickLink& link : store_.links()) {
      if (link.id.starts_with("number-")) all.insert(std::stol(link.name));
    }
    return all;
  }
  bool change(long n) override {
    const std::string id = "number-" + std::to_string(n);
    return store_.upsert(
        QuickLink{id, std::to_string(n), id, "https://example.com/", "", std::nullopt, false});
  }

 private:
  QuickLinkStore store_;
};

class FrecencyUnderSave final : public StoreSavesStore {
 public:
  explicit FrecencyUnderSave(const std::string& path)
      : store_(path, [] { return kStoreSavesNow; }) {}
  std::set<long> numbers() override {
    std::set<long> all;
    for (const auto& [id, entry] : store_.snapshot().entries) all.insert(std::stol(id));
    return all;
  }
  bool change(long n) override { return store_.record(std::to_string(n), ""); }

 private:
  FrecencyStore store_;
};

class HotkeysUnderSave final : public StoreSavesStore {
 public:
  explicit HotkeysUnderSave(const std::string& path)
      : store_(path, [] { return kStoreSavesNow; }) {}
  std::set<long> numbers() override {
    std::set<long> all;
    for (const LauncherHotkey& hotkey : store_.hotkeys()) all.insert(hotkey.keyCode);
    return all;
  }
  // The desktop program saves the whole list with one binding added.
  bool change(long n) override {
    LauncherHotkey hotkey;
    hotkey.id = "n" + std::to_string(n);
    hotkey.keyCode = static_cast<std::uint32_t>(n);
    hotkey.target = {LauncherHotkey::Target::Kind::app, "com.example.mail"};
    std::vector<LauncherHotkey> list = store_.hotkeys();
    list.push_back(hotkey);
    return store_.save(list);
  }

 private:
  LauncherHotkeyStore store_;
};

class LedgerUnderSave final : public StoreSavesStore {
 public:
  explicit LedgerUnderSave(const std::string& path) : store_(path, [] { return kStoreSavesNow; }) {}
  std::set<long> numbers() override {
    std::set<long> all;
    for (const PolishRecord& record : store_.records()) all.insert(record.inputTokens);
    return all;
  }
  bool change(long n) override {
    return store_.add(PolishRecord::make(kStoreSavesNow, "mail", "on-device", n, 0, 0, 0, 0,
                                         PolishRecord::Outcome::accepted, 0, 0));
  }

 private:
  PolishLedger store_;
};

class ActionsUnderSave final : public StoreSavesStore {
 public:
  explicit ActionsUnderSave(const std::string& path) : store_(path) {}
  std::set<long> numbers() override {
    std::set<long> all;
    for (const auto& action : store_.actions()) all.insert(std::stol(action.title));
    return all;
  }
  bool change(long n) override {
    SharedAction action;
    action.title = std::to_string(n);
    store_.add(action, std::nullopt, kStoreSavesNow);
    return store_.lastSave() == true;
  }

 private:
  CustomActionStore store_;
};

class LearningUnderSave final : public StoreSavesStore {
 public:
  explicit LearningUnderSave(const std::string& path)
      : store_(path, [] { return kStoreSavesNow; }) {}
  std::set<long> numbers() override {
    std::set<long> all;
    for (const PolishExample& example : store_.all()) all.insert(std::stol(example.before));
    return all;
  }
  bool change(long n) override {
    PolishExample example{uuid::Uuid::random(), "mail",  std::to_string(n),
                          "polished",           "after", kStoreSavesNow + static_cast<double>(n)};
    return store_.add(example, false) == PolishLearningStore::Added::saved;
  }

 private:
  PolishLearningStore store_;
};

class WorkspacesUnderSave final : public StoreSavesStore {
 public:
  explicit WorkspacesUnderSave(const std::string& path)
      : store_(path, [] { return kStoreSavesNow; }) {}
  std::set<long> numbers() override {
    std::set<long> all;
    for (const Workspace& workspace : store_.workspaces()) all.insert(std::stol(workspace.name));
    return all;
  }
  bool change(long n) override {
    store_.add(Workspace(uuid::Uuid::random(), std::to_string(n), kStoreSavesNow));
    return store_.lastSave() == true;
  }

 private:
  WorkspaceStore store_;
};

struct StoreSavesKind {
  const char* name;
  const char* fileName;
  std::function<std::unique_ptr<StoreSavesStore>(const std::string&)> open;
};

template <class Store>
std::unique_ptr<StoreSavesStore> storeSavesOpen(const std::string& path) {
  return std::make_unique<Store>(path);
}

const std::vector<StoreSavesKind>& storeSavesKinds() {
  static const std::vector<StoreSavesKind> kinds = {
      {"quick links", "quicklinks.json", storeSavesOpen<QuickLinksUnderSave>},
      {"frecency", "frecency.json", storeSavesOpen<FrecencyUnderSave>},
      {"launcher hotkeys", "hotkeys.json", storeSavesOpen<HotkeysUnderSave>},
      {"polish ledger", "polish-ledger.json", storeSavesOpen<LedgerUnderSave>},
      {"custom actions", "actions.json", storeSavesOpen<ActionsUnderSave>},
      {"polish learning", "examples.json", storeSavesOpen<LearningUnderSave>},
      {"workspaces", "workspaces.json", storeSavesOpen<WorkspacesUnderSave>},
  };
  return kinds;
}

// What keeps a store from saving, put in place after a first save and taken away before the
// file is read again. Runs in a forked child, as the other user when `asThem`.
struct StoreSavesCause {
  const char* name;
  bool asThem;
  // Whether the store that failed saves again by itself once the cause is gone. A store whose
  // read failed never read its file whole, so it must load again before it may write (its
  // next change does: see the test after this one).
  bool savesLaterInPlace;
  std::function<bool(const std::string& folder, const std::string& path, std::vector<int>& fds)>
      impose;
  std::function<bool(const std::string& folder, const std::string& path, std::vector<int>& fds)>
      lift;
};

bool storeSavesBecome(const test::UserIds& them) {
  return ::setgroups(0, nullptr) == 0 && ::setresgid(them.gid, them.gid, them.gid) == 0 &&
         ::setresuid(them.uid, them.uid, them.uid) == 0;
}

TEST(StoreSavesTest, AChangeThatDidNotReachTheDiskIsReportedTheFileKeptAndALaterSaveLands) {
  const auto them = test::otherUserIds();
  ASSERT_TRUE(them) << "run scripts/setup.sh --test first";
  const std::vector<StoreSavesCause> causes = {
      {"a folder the user cannot write", true, true,
       [](const std::string& folder, const std::string&, std::vector<int>&) {
         return ::chmod(folder.c_str(), 0500) == 0;
       },
       [](const std::string& folder, const std::string&, std::vector<int>&) {
         return ::chmod(folder.c_str(), 0700) == 0;
       }},
      {"a file of another user's", false, false,
       [&](const std::string&, const std::string& path, std::vector<int>&) {
         return ::chown(path.c_str(), them->uid, them->gid) == 0;
       },
       [](const std::string&, const std::string& path, std::vector<int>&) {
         return ::chown(path.c_str(), 0, 0) == 0;
       }},
      {"no descriptor left at open", false, false,
       [](const std::string&, const std::string&, std::vector<int>& fds) {
         auto taken = test::fillDescriptorTable();
         if (taken) fds = std::move(*taken);
         return taken.has_value();
       },
       [](const std::string&, const std::string&, std::vector<int>& fds) {
         for (int fd : fds) ::close(fd);
         fds.clear();
         return true;
       }},
  };
  // Bits of the child's answer; 0 is right.
  constexpr int kToldSaved = 1, kChangeLostInMemory = 2, kFileChanged = 4, kLaterSaveFailed = 8,
                kLaterSaveLost = 16, kSetUpFailed = 64;
  for (const StoreSavesCause& cause : causes) {
    for (const StoreSavesKind& kind : storeSavesKinds()) {
      SCOPED_TRACE(std::string(cause.name) + ", " + kind.name);
      test::TempDir dir;
      std::string folder = dir.path();
      if (cause.asThem) {
        // A folder of theirs (0700) in a test folder they can reach.
        folder = dir.file("theirs");
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        ASSERT_TRUE(files::makeDirectories(folder, 0700));
        ASSERT_EQ(::chown(folder.c_str(), them->uid, them->gid), 0);
      }
      const std::string path = folder + "/" + kind.fileName;
      const int status = test::inForkedChild([&] {
        if (cause.asThem && !storeSavesBecome(*them)) return 90;
        try {
          if (!kind.open(path)->change(5)) return kSetUpFailed;
          const std::optional<std::string> saved = files::readFile(path, 1 << 20);
          if (!saved) return kSetUpFailed;
          std::vector<int> fds;
          if (!cause.impose(folder, path, fds)) return kSetUpFailed;
          int result = 0;
          {
            auto store = kind.open(path);
            if (store->change(6)) result |= kToldSaved;
            if (store->load() != 6) result |= kChangeLostInMemory;
            if (!cause.lift(folder, path, fds)) return kSetUpFailed;
            if (files::readFile(path, 1 << 20) != saved) result |= kFileChanged;
            if (cause.savesLaterInPlace && !store->change(7)) result |= kLaterSaveFailed;
          }
          if (!cause.savesLaterInPlace && !kind.open(path)->change(7)) result |= kLaterSaveFailed;
          if (kind.open(path)->load() != 7) result |= kLaterSaveLost;
          return result;
        } catch (...) {
          return 91;
        }
      });
      EXPECT_EQ(status, 0);
    }
  }
}

// A store whose first read failed (one descriptor left as it opened, which its lock took; a
// file of another user's, given back since), or whose lock, taken late, found another
// process's save, refuses its change while that lasts. Once the cause is gone, its next
// change reads the file and makes this run's changes on top: every change of both processes
// is there at the next start.
TEST(StoreSavesTest, ChangesRefusedWhileTheFileCouldNotBeReadAreMadeOnItOnceItCan) {
  const auto them = test::otherUserIds();
  ASSERT_TRUE(them) << "run scripts/setup.sh --test first";
  enum class Cause { oneDescriptorAtOpen, fileOfAnotherUser, lateLock };
  const struct {
    const char* name;
    Cause cause;
  } causes[] = {
      {"one descriptor left at open", Cause::oneDescriptorAtOpen},
      {"a file of another user's, given back", Cause::fileOfAnotherUser},
      {"a late lock that finds another process's save", Cause::lateLock},
  };
  // Bits of the child's answer; 0 is right.
  constexpr int kToldSaved = 1, kLaterSaveFailed = 2, kNotAllInMemory = 4, kSetUpFailed = 64;
  const std::set<long> all = {5, 6, 7};
  for (const auto& c : causes) {
    for (const StoreSavesKind& kind : storeSavesKinds()) {
      SCOPED_TRACE(std::string(c.name) + ", " + kind.name);
      test::TempDir dir;
      // Before its folder exists, a store takes its lock only when it first saves.
      const std::string path = c.cause == Cause::lateLock
                                   ? dir.file(std::string("sub/") + kind.fileName)
                                   : dir.file(kind.fileName);
      // The other process's save, and what this one reads at its start.
      auto otherSaves = [&] {
        return test::inForkedChild([&] { return kind.open(path)->change(5) ? 0 : 1; }) == 0;
      };
      if (c.cause != Cause::lateLock) {
        ASSERT_TRUE(otherSaves());
      }
      const int status = test::inForkedChild([&] {
        try {
          std::vector<int> fillers;
          if (c.cause == Cause::oneDescriptorAtOpen) {
            // The sanitizer checks each new type of object it meets through a pipe of its
            // own: it meets this store's beside it first, while descriptors are free.
            if (!kind.open(path + ".beside")->change(1)) return kSetUpFailed;
            auto taken = test::fillDescriptorTable();
            if (!taken) return kSetUpFailed;
            fillers = std::move(*taken);
            ::close(fillers.back());
            fillers.pop_back();
          }
          if (c.cause == Cause::fileOfAnotherUser &&
              ::chown(path.c_str(), them->uid, them->gid) != 0) {
            return kSetUpFailed;
          }
          auto store = kind.open(path);
          if (c.cause == Cause::lateLock &&
              (!files::makeDirectories(files::parentPath(path), 0700) || !otherSaves())) {
            return kSetUpFailed;
          }
          int result = 0;
          if (store->change(6)) result |= kToldSaved;
          for (int fd : fillers) ::close(fd);
          if (c.cause == Cause::fileOfAnotherUser && ::chown(path.c_str(), 0, 0) != 0) {
            return kSetUpFailed;
          }
          if (!store->change(7)) result |= kLaterSaveFailed;
          if (store->numbers() != std::set<long>{5, 6, 7}) result |= kNotAllInMemory;
          return result;
        } catch (...) {
          return 91;
        }
      });
      EXPECT_EQ(status, 0);
      EXPECT_EQ(kind.open(path)->numbers(), all);
    }
  }
}

}  // namespace
}  // namespace kelvo
