// The SQLite stores the desktop program writes, side by side: what the shared connection
// wrapper promises every one of them.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ClipStore.h"
#include "Context/ContextLog.h"
#include "Memory/MemoryStore.h"
#include "Platform/Files.h"
#include "Platform/Sqlite.h"
#include "ScreenshotStore.h"
#include "support/TempDir.h"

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
};

template <class T, class Write, class Count>
class StoreOf : public Store {
 public:
  StoreOf(std::unique_ptr<T> store, Write write, Count count)
      : store_(std::move(store)), write_(write), count_(count) {}
  void write(int n) override { write_(*store_, n); }
  std::int64_t count() override { return count_(*store_); }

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

// Another connection holds the write lock while the store writes: the store's write waits for
// it within the busy time-out instead of failing at once with "database is locked" (which a
// write that read first, inside a deferred transaction, did).
TEST(SqliteStoresTest, AWriteWaitsForAnotherWriter) {
  for (const auto& kind : storeKinds()) {
    SCOPED_TRACE(kind.file);
    TempDir dir;
    const std::string path = dir.file(kind.file);
    auto store = kind.open(path);
    store->write(1);

    auto other = sqlite::Connection::openStore(path);
    other->exec("BEGIN IMMEDIATE");
    // Well inside the 2 s busy time-out, long enough that the write starts while it is held.
    auto release = std::async(std::launch::async, [&] {
      std::this_thread::sleep_for(300ms);
      other->exec("COMMIT");
    });
    EXPECT_NO_THROW(store->write(2));
    release.get();
    EXPECT_EQ(store->count(), 2);
  }
}

// Two stores on one file, as two desktop processes would have: every write of both lands.
TEST(SqliteStoresTest, TwoWritersOfOneFileBothSucceed) {
  for (const auto& kind : storeKinds()) {
    SCOPED_TRACE(kind.file);
    TempDir dir;
    const std::string path = dir.file(kind.file);
    auto first = kind.open(path);
    auto second = kind.open(path);
    constexpr int kWrites = 40;  // enough that the two overlap many times
    auto writeAll = [](Store& store, int from) {
      int failed = 0;
      for (int n = from; n < from + kWrites; ++n) {
        try {
          store.write(n);
        } catch (const StoreError& e) {
          ADD_FAILURE() << "write " << n << ": " << e.what();
          ++failed;
        }
      }
      return failed;
    };
    auto a = std::async(std::launch::async, writeAll, std::ref(*first), 0);
    auto b = std::async(std::launch::async, writeAll, std::ref(*second), kWrites);
    EXPECT_EQ(a.get(), 0);
    EXPECT_EQ(b.get(), 0);
    EXPECT_EQ(first->count(), 2 * kWrites);
  }
}

}  // namespace
}  // namespace kelvo
