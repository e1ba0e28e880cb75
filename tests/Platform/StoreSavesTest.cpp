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
#include "support/FakeDesktop.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

constexpr double kStoreSavesNow = 1.8e9;

// One store opened on a file: `change` makes the change numbered `n` and says whether the
// store reported it saved; `load` gives the newest number the store holds in memory.
class StoreSavesStore {
 public:
  virtual ~StoreSavesStore() = default;
  virtual std::optional<long> load() = 0;
  virtual bool change(long n) = 0;
};

class QuickLinksUnderSave final : public StoreSavesStore {
 public:
  explicit QuickLinksUnderSave(const std::string& path)
      : store_(path, [] { return kStoreSavesNow; }) {}
  std::optional<long> load() override {
    for (const QuickLink& link : store_.links()) {
      if (link.id == "n") return std::stol(link.name);
    }
    return std::nullopt;
  }
  bool change(long n) override {
    return store_.upsert(
        QuickLink{"n", std::to_string(n), "n", "https://example.com/", "", std::nullopt, false});
  }

 private:
  QuickLinkStore store_;
};

class FrecencyUnderSave final : public StoreSavesStore {
 public:
  explicit FrecencyUnderSave(const std::string& path)
      : store_(path, [] { return kStoreSavesNow; }) {}
  std::optional<long> load() override {
    std::optional<long> newest;
    for (const auto& [id, entry] : store_.snapshot().entries) {
      newest = std::max(newest.value_or(0), std::stol(id));
    }
    return newest;
  }
  bool change(long n) override { return store_.record(std::to_string(n), ""); }

 private:
  FrecencyStore store_;
};

class HotkeysUnderSave final : public StoreSavesStore {
 public:
  explicit HotkeysUnderSave(const std::string& path)
      : store_(path, [] { return kStoreSavesNow; }) {}
  std::optional<long> load() override {
    auto list = store_.hotkeys();
    if (list.empty()) return std::nullopt;
    return static_cast<long>(list[0].keyCode);
  }
  bool change(long n) override {
    LauncherHotkey hotkey;
    hotkey.id = "n";
    hotkey.keyCode = static_cast<std::uint32_t>(n);
    hotkey.target = {LauncherHotkey::Target::Kind::app, "com.example.mail"};
    return store_.save({hotkey});
  }

 private:
  LauncherHotkeyStore store_;
};

class LedgerUnderSave final : public StoreSavesStore {
 public:
  explicit LedgerUnderSave(const std::string& path) : store_(path, [] { return kStoreSavesNow; }) {}
  std::optional<long> load() override {
    auto records = store_.records();
    if (records.empty()) return std::nullopt;
    return static_cast<long>(records.back().inputTokens);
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
  std::optional<long> load() override {
    if (store_.actions().empty()) return std::nullopt;
    return std::stol(store_.actions().back().title);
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
  std::optional<long> load() override {
    auto all = store_.all();
    if (all.empty()) return std::nullopt;
    return std::stol(all.back().before);
  }
  bool change(long n) override {
    PolishExample example{uuid::Uuid::random(), "mail",  std::to_string(n),
                          "polished",           "after", kStoreSavesNow + static_cast<double>(n)};
    return store_.add(example, false) == PolishLearningStore::Added::saved;
  }

 private:
  PolishLearningStore store_;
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
  };
  return kinds;
}

// What keeps a store from saving, put in place after a first save and taken away before the
// file is read again. Runs in a forked child, as the other user when `asThem`.
struct StoreSavesCause {
  const char* name;
  bool asThem;
  // Whether the store that failed saves again by itself once the cause is gone. A store whose
  // read failed never read its file whole, so it must load again before it may write.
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

}  // namespace
}  // namespace kelvo
