#include "Launcher/QuickLinks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/Files.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

constexpr double kNow = 1'800'000'000;  // 2027-01-15T08:00:00Z

TEST(QuickLinkTest, MatchesTheFirstWordAsKeyword) {
  struct Case {
    const char* text;
    const char* id;  // nullptr: no match
    const char* query;
  };
  const Case cases[] = {
      {"g cats", "google", "cats"},
      {"G cats", "google", "cats"},
      {"g", "google", ""},
      {"g  cats", "google", " cats"},
      {"\t g cats dogs \t", "google", "cats dogs"},
      {"wiki Ada Lovelace", "wikipedia", "Ada Lovelace"},
      {"zz cats", nullptr, ""},
      {"", nullptr, ""},
      {" \t ", nullptr, ""},
      {"gcats", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto found = QuickLink::match(c.text, QuickLink::defaults());
    ASSERT_EQ(found.has_value(), c.id != nullptr);
    if (found) {
      EXPECT_EQ(found->link.id, c.id);
      EXPECT_EQ(found->query, c.query);
    }
  }
  // The first of two links with one keyword wins, whatever the case of either.
  std::vector<QuickLink> twice = {
      {"a", "A", "Ka", "https://a.example/{query}", "i", std::nullopt, false},
      {"b", "B", "kA", "https://b.example/{query}", "i", std::nullopt, false}};
  EXPECT_EQ(QuickLink::match("KA x", twice)->link.id, "a");
}

TEST(QuickLinkTest, FillsTemplatesIntoCheckedAddresses) {
  auto with = [](const char* templateText) {
    return QuickLink{"t", "T", "t", templateText, "i", std::nullopt, false};
  };
  const QuickLink& google = QuickLink::defaults().front();
  EXPECT_EQ(google.url("a&b c", std::nullopt), "https://www.google.com/search?q=a%26b%20c");
  // The raw query is put in as typed: a space makes the text no address at all.
  EXPECT_EQ(with("https://x.example/?q={raw}").url("a&b", std::nullopt),
            "https://x.example/?q=a&b");
  EXPECT_EQ(with("https://x.example/?q={raw}").url("a b", std::nullopt), std::nullopt);
  EXPECT_EQ(with("https://x.example/{Query}/{query}").url("a/b", std::nullopt),
            "https://x.example/a%2Fb/a%2Fb");
  // The text itself comes back, never a re-serialised form.
  EXPECT_EQ(with("maps://?q={query}").url("x", std::nullopt), "maps://?q=x");
  EXPECT_EQ(with("https://x.example/?c={clipboard}").url("", std::nullopt),
            "https://x.example/?c=");
  EXPECT_EQ(with("https://x.example/?c={clipboard}").url("", std::string("1 2")),
            "https://x.example/?c=1%202");
  for (const char* refused :
       {"javascript:alert({query})", "JavaScript:alert({query})", "file:///etc/{query}",
        "data:text/html,{query}", "{query}", "//x.example/{query}"}) {
    EXPECT_EQ(with(refused).url("1", std::nullopt), std::nullopt) << refused;
  }
  EXPECT_TRUE(with("https://x.example/?q={query}").takesQuery());
  EXPECT_TRUE(with("https://x.example/?q={Query}").takesQuery());
  EXPECT_FALSE(with("https://x.example/?q={raw}&c={clipboard}").takesQuery());
}

// The encoding leaves exactly what python3's quote leaves with the same safe set.
TEST(QuickLinkTest, EncodingAgreesWithPython) {
  const std::vector<std::string> queries = {
      "a&b c", "x+y=z?#/", "é€ 日本", "100% ~ok!$'()*,;:@", "tab\tnew\nline", "\"<>[]{}|\\^`"};
  std::string script =
      "import sys\nfrom urllib.parse import quote\n"
      "for q in sys.argv[1:]: print(quote(q, safe=\"-._~!$'()*,;:@\"))";
  std::vector<std::string> argv = {"python3", "-c", script};
  argv.insert(argv.end(), queries.begin(), queries.end());
  test::RunResult result = test::run(argv);
  ASSERT_EQ(result.status, 0) << result.err;
  QuickLink link{"t", "T", "t", "https://x.example/?q={query}", "i", std::nullopt, false};
  std::string expected;
  for (const std::string& query : queries) {
    auto filled = link.url(query, std::nullopt);
    ASSERT_TRUE(filled) << query;
    expected += filled->substr(std::string("https://x.example/?q=").size()) + "\n";
  }
  EXPECT_EQ(result.out, expected);
}

TEST(QuickLinkTest, BuiltInList) {
  const auto& links = QuickLink::defaults();
  ASSERT_EQ(links.size(), 17u);
  std::vector<std::string> ids;
  for (const QuickLink& link : links) {
    ids.push_back(link.id);
    EXPECT_EQ(link.isFallback, link.id == "google") << link.id;
    EXPECT_FALSE(link.openWith);
    EXPECT_TRUE(link.takesQuery()) << link.id;
    EXPECT_TRUE(link.url("x y", std::nullopt)) << link.id;
    if (link.id != "maps") {
      EXPECT_TRUE(link.templateText.starts_with("https://")) << link.id;
    }
  }
  EXPECT_EQ(ids,
            (std::vector<std::string>{"google", "duckduckgo", "github", "linear", "youtube", "maps",
                                      "gmaps", "wikipedia", "translate", "amazon", "stackoverflow",
                                      "npm", "claude", "chatgpt", "perplexity", "gmail", "drive"}));
}

std::string readAllQuickLinks(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(QuickLinkStoreTest, KeepsTheUsersListInOrder) {
  test::TempDir dir;
  const std::string path = dir.file("Kelvo/quicklinks.json");
  QuickLink mine{"mine", "Mine", "m", "https://m.example/?q={query}", "star", "Browser", false};
  {
    QuickLinkStore store(path, [] { return kNow; });
    EXPECT_EQ(store.links(), QuickLink::defaults());  // no file yet: nothing written either
    EXPECT_FALSE(files::exists(path));
    store.upsert(mine);
    QuickLink changed = QuickLink::defaults()[2];
    changed.name = "Code search";
    store.upsert(changed);
    store.remove("npm");
    store.remove("not-there");
  }
  QuickLinkStore reread(path, [] { return kNow; });
  std::vector<QuickLink> links = reread.links();
  ASSERT_EQ(links.size(), 17u);
  EXPECT_EQ(links[2].name, "Code search");  // kept its place
  EXPECT_EQ(links.back(), mine);            // appended
  EXPECT_TRUE(std::none_of(links.begin(), links.end(),
                           [](const QuickLink& link) { return link.id == "npm"; }));

  test::RunResult result = test::run({"python3", "-c",
                                      "import json,sys\nd=json.load(open(sys.argv[1]))\n"
                                      "print(sorted(d[0]), d[-1]['openWith'], 'openWith' in d[0])",
                                      path});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "['icon', 'id', 'isFallback', 'keyword', 'name', 'template'] Browser False\n");

  reread.save({});
  EXPECT_TRUE(QuickLinkStore(path).links().empty());
  reread.resetToDefaults();
  EXPECT_EQ(QuickLinkStore(path).links(), QuickLink::defaults());
}

// Another process's save found once this store's lock was lost (its lock file taken away,
// the file written) is read at the next change, which puts this run's added and changed links
// and removals on top of it. A whole list saved or reset is never put on top of another's:
// from then on every save fails and the file keeps the other process's links.
TEST(QuickLinkStoreTest, ChangesRefusedAfterAnotherProcesssSaveAreMadeOnItUnlessTheyReplacedAll) {
  const QuickLink mine{"mine", "Mine",       "m",  "https://m.example/?q={query}",
                       "",     std::nullopt, false};
  const QuickLink theirs{"theirs", "Theirs", "t", "https://t.example/", "", std::nullopt, false};
  const QuickLink later{"later", "Later", "l", "https://l.example/", "", std::nullopt, false};
  struct Case {
    const char* name;
    bool replaceAll;
  } cases[] = {{"a link added and one removed", false}, {"the list reset", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir.file("quicklinks.json");
    QuickLinkStore store(path, [] { return kNow; });
    ASSERT_TRUE(store.upsert(mine));
    ASSERT_TRUE(files::removeFile(path + ".lock"));
    std::vector<QuickLink> theirList = store.links();
    theirList.push_back(theirs);
    const std::string saved = encodeQuickLinks(theirList).value_or("");
    ASSERT_TRUE(files::writeFileAtomically(path, saved));
    EXPECT_FALSE(c.replaceAll ? store.resetToDefaults() : store.remove("npm"));
    if (c.replaceAll) {
      EXPECT_FALSE(store.upsert(later));
      EXPECT_EQ(readAllQuickLinks(path), saved);
      continue;
    }
    EXPECT_TRUE(store.upsert(later));
    std::vector<QuickLink> expected = theirList;
    std::erase_if(expected, [](const QuickLink& link) { return link.id == "npm"; });
    expected.push_back(later);
    EXPECT_EQ(store.links(), expected);
    EXPECT_EQ(QuickLinkStore(path).links(), expected);
  }
}

TEST(QuickLinkStoreTest, ADamagedFileSurvivesTheNextSave) {
  for (const std::string& damaged :
       {std::string("[{\"id\": \"x\"}]"), std::string("not json"), std::string("{}")}) {
    SCOPED_TRACE(damaged);
    test::TempDir dir;
    const std::string path = dir.file("quicklinks.json");
    files::writeFileAtomically(path, damaged);
    QuickLinkStore store(path, [] { return kNow; });
    EXPECT_EQ(store.links(), QuickLink::defaults());
    EXPECT_EQ(readAllQuickLinks(path), damaged);
    store.remove("npm");
    EXPECT_EQ(readAllQuickLinks(path + ".corrupt-20270115T080000"), damaged);
    EXPECT_EQ(QuickLinkStore(path).links().size(), 16u);
  }
}

}  // namespace
}  // namespace kelvo
