/*
 * Fixes the exact bytes that four launcher stores write and checks that a second process cannot
 * change a store that is already open. The first test gives each store a fixed clock or time and
 * compares its file with literal text. The second holds a store open in this process, forks a
 * child that tries to open the same path, and reads the outcome from the child's exit code and
 * from the unchanged file.
 */
#include "Launcher/LauncherFiles.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "AppGrid/AppGridBook.h"
#include "Launcher/Frecency.h"
#include "Launcher/QuickLinks.h"
#include "Platform/Files.h"
#include "Platform/OrderedFile.h"
#include "Sharing/CustomActionStore.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

// A file that cannot be read yields "(none)", so it shows up as a failed comparison and not as a
// read of an empty optional.
std::string readAllLauncherFiles(const std::string& path) {
  return files::readFile(path, 1 << 20).value_or("(none)");
}

// The bytes each JSON store leaves on disk, taken from the stores as they wrote before they
// shared one writer: users' files must read back and diff exactly as they did.
TEST(LauncherFiles, EachStoreWritesTheSameBytesAsBefore) {
  test::TempDir dir;
  // The quarter second tells the stores apart: frecency.json drops it from its visits, while
  // actions.json keeps it.
  constexpr double kNow = 1'800'000'000.25;  // 2027-01-15T08:00:00Z
  {
    // Each store lives in its own block, so its file is read after the store has been destroyed.
    FrecencyStore store(dir.file("frecency.json"), [] { return kNow; });
    // The query is stored in lower case, "Ma" as "ma". The empty query below counts as a visit but
    // leaves "queries" empty.
    store.record("com.example.Mail", "Ma");
    store.record("quote \"é\"", "");
  }
  EXPECT_EQ(readAllLauncherFiles(dir.file("frecency.json")), R"json({
  "entries" : {
    "com.example.Mail" : {
      "count" : 1,
      "queries" : {
        "ma" : 1
      },
      "visits" : [
        "2027-01-15T08:00:00Z"
      ]
    },
    "quote \"é\"" : {
      "count" : 1,
      "queries" : {},
      "visits" : [
        "2027-01-15T08:00:00Z"
      ]
    }
  }
})json");
  {
    // The links keep the order they were saved in, while the keys within each are sorted. An
    // absent openWith is left out altogether, and slashes and the capital in {Query} are written
    // as they are.
    QuickLinkStore store(dir.file("quicklinks.json"), [] { return kNow; });
    store.save({QuickLink{"a", "Search", "s", "https://example.com/?q={query}", "magnifier",
                          std::nullopt, true},
                QuickLink{"b", "Maps/é", "m", "https://example.com/m/{Query}", "map",
                          std::string("com.example.Browser"), false}});
  }
  EXPECT_EQ(readAllLauncherFiles(dir.file("quicklinks.json")), R"json([
  {
    "icon" : "magnifier",
    "id" : "a",
    "isFallback" : true,
    "keyword" : "s",
    "name" : "Search",
    "template" : "https://example.com/?q={query}"
  },
  {
    "icon" : "map",
    "id" : "b",
    "isFallback" : false,
    "keyword" : "m",
    "name" : "Maps/é",
    "openWith" : "com.example.Browser",
    "template" : "https://example.com/m/{Query}"
  }
])json");
  {
    // Unlike the other three files this one is a single compact line with unsorted keys. The id is
    // made from the title, "Tidy é" giving custom-tidy-e.
    CustomActionStore store(dir.file("actions.json"));
    store.add(SharedAction{"Tidy é",
                           "Tidy it",
                           ActionOutputFormat::list,
                           {AIInputKind::text},
                           "sparkles",
                           std::string("cmd+t"),
                           {"tidy", "clean"}},
              std::string("https://example.com/a"), kNow);
  }
  // addedAt counts seconds from the start of 2001 in UTC, not from 1970: 1800000000.25 - 978307200
  // is 821692800.25.
  EXPECT_EQ(
      readAllLauncherFiles(dir.file("actions.json")),
      R"json([{"id":"custom-tidy-e","title":"Tidy é","prompt":"Tidy it","outputFormat":"list","inputs":["text"],)json"
      R"json("icon":"sparkles","hotkeySuggestion":"cmd+t","keywords":["tidy","clean"],)json"
      R"json("addedAt":821692800.25,"origin":"https://example.com/a"}])json");
  {
    AppGridBook book;
    book.groups = {AppGroup{"0A1B2C3D-0000-4000-8000-000000000001", "Work", {"x.app", "y.app"}}};
    book.hidden = {"z.app"};
    // The store is a temporary that is gone at the end of this statement. suggestionDismissed is
    // not set above, yet it is written out as false.
    AppGridBookStore(dir.file("app-grid.json"), [] { return kNow; }).save(book);
  }
  EXPECT_EQ(readAllLauncherFiles(dir.file("app-grid.json")), R"json({
  "groups" : [
    {
      "appIDs" : [
        "x.app",
        "y.app"
      ],
      "id" : "0A1B2C3D-0000-4000-8000-000000000001",
      "name" : "Work"
    }
  ],
  "hidden" : [
    "z.app"
  ],
  "suggestionDismissed" : false
})json");
}

// The issue this guards: two processes on one store each saved their own list over the
// other's. The second process now cannot open the store, and the first keeps its changes.
TEST(LauncherFiles, ASecondProcessOnAStoreGetsAnErrorAndWritesNothing) {
  struct Case {
    const char* name;
    // Opens the store and makes 300 changes, each saved.
    std::function<void(const std::string&)> openAndChange;
  };
  const std::vector<Case> cases = {
      {"frecency.json",
       [](const std::string& path) {
         FrecencyStore store(path);
         for (int i = 0; i < 300; ++i) store.record("item" + std::to_string(i), "");
       }},
      {"quicklinks.json",
       [](const std::string& path) {
         QuickLinkStore store(path);
         for (int i = 0; i < 300; ++i) {
           std::string id = "link" + std::to_string(i);
           store.upsert(QuickLink{id, id, id, "https://example.com/{query}", "", {}, false});
         }
       }},
  };
  // Neither code is 0 or 1, so a child that ends in some ordinary way is not mistaken for either
  // outcome.
  constexpr int kRefused = 10, kWrote = 11;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the stores, so it is destroyed after them and their directory object
    // outlives them.
    test::TempDir dir;
    const std::string path = dir.file(c.name);
    // The first process: this one, holding the store open.
    std::optional<FrecencyStore> frecency;
    // Only one of the two is filled in each round, and it stays open until the round ends, so the
    // store is held for as long as the child runs.
    std::optional<QuickLinkStore> links;
    // The name is a char pointer, so one side is made a string to compare the text and not the
    // addresses.
    if (c.name == std::string("frecency.json")) {
      frecency.emplace(path);
      frecency->record("mine", "");
    } else {
      links.emplace(path);
      links->save({QuickLink{"mine", "Mine", "m", "https://example.com/", "", {}, false}});
    }
    const std::string before = readAllLauncherFiles(path);
    // The child gets a copy of the open store and of the temporary directory. It leaves through
    // _exit so that their destructors, and the rest of the test run, do not happen twice.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        c.openAndChange(path);
      } catch (const files::FileInUseError&) {
        ::_exit(kRefused);
      }
      ::_exit(kWrote);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code has a meaning only if the child exited by itself and was not ended by a
    // signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kRefused);
    EXPECT_EQ(readAllLauncherFiles(path), before);
  }
}

}  // namespace
}  // namespace kelvo
