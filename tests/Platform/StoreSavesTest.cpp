// The stores whose changes are saved as they are made tell their caller when a change did not
// reach the disk: in a folder the user cannot write, on a file of another user's, and in a
// process that had no descriptor left when the store opened. The change stays in memory and
// the file keeps what it held. One table of stores meets one table of causes.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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
  // For a store whose entries have keys ("x", "y", "z" here): the entry `key` given the value
  // `n` (added when it is not there; only a store whose entries can be edited edits one), or
  // taken out, and whether the store said it saved; what the store holds of the entry (nothing
  // when it is not there).
  virtual bool put(const std::string& key, long n) = 0;
  virtual bool drop(const std::string& key) = 0;
  virtual std::optional<std::string> entry(const std::string& key) = 0;
  std::optional<long> load() {
    std::set<long> all = numbers();
    if (all.empty()) return std::nullopt;
    return *all.rbegin();
  }
};

// The fixed id of the entry `key` (one letter), for stores whose entries have ids.
uuid::Uuid storeSavesId(const std::string& key) {
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(key.at(0)));
  return *uuid::Uuid::parse(std::string("00000000-0000-4000-8000-0000000000") + hex);
}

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

  bool put(const std::string& key, long n) override {
    return store_.upsert(
        QuickLink{key, std::to_string(n), key, "https://example.com/", "", std::nullopt, false});
  }
  bool drop(const std::string& key) override { return store_.remove(key); }
  std::optional<std::string> entry(const std::string& key) override {
    for (const QuickLink& link : store_.links()) {
      if (link.id == key) return link.name;
    }
    return std::nullopt;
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

  // A pick with its own query: the entry counts it and keeps the query.
  bool put(const std::string& key, long n) override {
    return store_.record(key, "q" + std::to_string(n));
  }
  bool drop(const std::string& key) override { return store_.forget(key); }
  std::optional<std::string> entry(const std::string& key) override {
    const FrecencyModel model = store_.snapshot();
    auto found = model.entries.find(key);
    if (found == model.entries.end()) return std::nullopt;
    std::string text = std::to_string(found->second.count);
    for (const auto& [query, picks] : found->second.queries) {
      text += " " + query + ":" + std::to_string(picks);
    }
    return text;
  }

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

  bool put(const std::string& key, long n) override {
    std::vector<LauncherHotkey> list = store_.hotkeys();
    LauncherHotkey hotkey;
    hotkey.id = key;
    hotkey.keyCode = static_cast<std::uint32_t>(n);
    hotkey.target = {LauncherHotkey::Target::Kind::app, "com.example.mail"};
    auto same = std::find_if(list.begin(), list.end(),
                             [&](const LauncherHotkey& have) { return have.id == key; });
    if (same != list.end()) {
      *same = hotkey;
    } else {
      list.push_back(hotkey);
    }
    return store_.save(list);
  }
  bool drop(const std::string& key) override {
    std::vector<LauncherHotkey> list = store_.hotkeys();
    std::erase_if(list, [&](const LauncherHotkey& hotkey) { return hotkey.id == key; });
    return store_.save(list);
  }
  std::optional<std::string> entry(const std::string& key) override {
    for (const LauncherHotkey& hotkey : store_.hotkeys()) {
      if (hotkey.id == key) return std::to_string(hotkey.keyCode);
    }
    return std::nullopt;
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

  // Its records have no keys: nothing of another process's is ever edited.
  bool put(const std::string&, long) override { return false; }
  bool drop(const std::string&) override { return false; }
  std::optional<std::string> entry(const std::string&) override { return std::nullopt; }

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

  // Actions are added and removed, never edited: an add under a taken id takes the next one.
  bool put(const std::string& key, long n) override {
    SharedAction action;
    action.title = key;
    action.instruction = std::to_string(n);
    store_.add(action, std::nullopt, kStoreSavesNow);
    return store_.lastSave() == true;
  }
  bool drop(const std::string& key) override {
    return store_.remove("custom-" + key, kStoreSavesNow);
  }
  std::optional<std::string> entry(const std::string& key) override {
    for (const auto& action : store_.actions()) {
      if (action.id == "custom-" + key) return action.prompt;
    }
    return std::nullopt;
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

  // Examples are added and removed, never edited.
  bool put(const std::string& key, long n) override {
    PolishExample example{storeSavesId(key), "mail",  std::to_string(n),
                          "polished",        "after", kStoreSavesNow};
    return store_.add(example, false) == PolishLearningStore::Added::saved;
  }
  bool drop(const std::string& key) override { return store_.remove(storeSavesId(key)); }
  std::optional<std::string> entry(const std::string& key) override {
    for (const PolishExample& example : store_.all()) {
      if (example.id == storeSavesId(key)) return example.before;
    }
    return std::nullopt;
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

  bool put(const std::string& key, long n) override {
    const uuid::Uuid id = storeSavesId(key);
    if (store_.workspace(id)) {
      store_.modify(id, [n](Workspace& workspace) { workspace.name = std::to_string(n); });
    } else {
      store_.add(Workspace(id, std::to_string(n), kStoreSavesNow));
    }
    return store_.lastSave() == true;
  }
  bool drop(const std::string& key) override {
    store_.remove(storeSavesId(key));
    return store_.lastSave() == true;
  }
  std::optional<std::string> entry(const std::string& key) override {
    if (auto workspace = store_.workspace(storeSavesId(key))) return workspace->name;
    return std::nullopt;
  }

 private:
  WorkspaceStore store_;
};

struct StoreSavesKind {
  const char* name;
  const char* fileName;
  std::function<std::unique_ptr<StoreSavesStore>(const std::string&)> open;
  // Its entries have keys, and can be edited in place.
  bool keyed = true;
  bool edits = true;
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
      {"polish ledger", "polish-ledger.json", storeSavesOpen<LedgerUnderSave>, false, false},
      {"custom actions", "actions.json", storeSavesOpen<ActionsUnderSave>, true, false},
      {"polish learning", "examples.json", storeSavesOpen<LearningUnderSave>, true, false},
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

// A change refused because another process saved meanwhile (this store's lock file was taken
// away, and the other process opened the store, changed it and closed it) is made again at the
// next change on what that process saved, entry by entry: the other process's edit, delete
// and add of the entry this store changed are kept, and this store's change of an entry the
// other left alone is made.
TEST(StoreSavesTest, ChangesMadeAgainKeepAnotherProcesssLaterChangesOfTheSameEntries) {
  using Op = std::function<bool(StoreSavesStore&)>;
  auto put = [](const char* key, long n) -> Op {
    return [key, n](StoreSavesStore& store) { return store.put(key, n); };
  };
  auto drop = [](const char* key) -> Op {
    return [key](StoreSavesStore& store) { return store.drop(key); };
  };
  const struct {
    const char* name;
    bool edits;  // the row edits an entry in place
    Op mine;
    Op theirs;
    const char* key;  // the entry both changed
  } rows[] = {
      {"their edit of an entry this one edited", true, put("x", 2), put("x", 3), "x"},
      {"their delete of an entry this one edited", true, put("x", 2), drop("x"), "x"},
      {"their edit of an entry this one deleted", true, drop("x"), put("x", 3), "x"},
      {"their add under the key of this one's add", false, put("z", 2), put("z", 3), "z"},
  };
  for (const StoreSavesKind& kind : storeSavesKinds()) {
    if (!kind.keyed) continue;
    for (const auto& row : rows) {
      if (row.edits && !kind.edits) continue;
      SCOPED_TRACE(std::string(kind.name) + ", " + row.name);
      // Entries "x" and "y" in the file; this process's change of "y" beside the row's.
      auto start = [&](const std::string& path) {
        return test::inForkedChild([&] {
                 auto store = kind.open(path);
                 return store->put("x", 1) && store->put("y", 1) ? 0 : 1;
               }) == 0;
      };
      const Op beside = kind.edits ? put("y", 2) : drop("y");
      // What each change alone leaves, for what the merged file must hold.
      auto alone = [&](const Op& op, const char* key) -> std::optional<std::string> {
        test::TempDir apart;
        const std::string path = apart.file(kind.fileName);
        if (!start(path)) return "(not started)";
        if (test::inForkedChild([&] { return op(*kind.open(path)) ? 0 : 1; }) != 0) {
          return "(not saved)";
        }
        return kind.open(path)->entry(key);
      };
      const std::optional<std::string> theirsAlone = alone(row.theirs, row.key);
      const std::optional<std::string> besideAlone = alone(beside, "y");
      test::TempDir dir;
      const std::string path = dir.file(kind.fileName);
      ASSERT_TRUE(start(path));
      // Bits of the child's answer; 0 is right.
      constexpr int kTheirsNotSaved = 1, kToldSaved = 2, kNextNotSaved = 4, kSetUpFailed = 64;
      const int status = test::inForkedChild([&] {
        try {
          auto store = kind.open(path);
          if (::unlink((path + ".lock").c_str()) != 0) return kSetUpFailed;
          int result = 0;
          if (test::inForkedChild([&] { return row.theirs(*kind.open(path)) ? 0 : 1; }) != 0) {
            result |= kTheirsNotSaved;
          }
          if (row.mine(*store)) result |= kToldSaved;
          if (!beside(*store)) result |= kNextNotSaved;
          return result;
        } catch (...) {
          return 91;
        }
      });
      EXPECT_EQ(status, 0);
      auto merged = kind.open(path);
      EXPECT_EQ(merged->entry(row.key), theirsAlone);
      EXPECT_EQ(merged->entry("y"), besideAlone);
    }
  }
}

}  // namespace
}  // namespace kelvo
