/*
 * Checks how the JSON of a GitHub release becomes a GitHubRelease and how the archive to install
 * is picked from it. decode needs a text tag_name and fails on some wrongly typed fields, yet it
 * blanks a bad link or date and drops a bad asset without failing. appArchive then chooses one
 * asset by name and accepts it by address, while archiveRefusal puts the reason into words when
 * there is none. decodeReleaseList applies the same reading to each element of an array, so that
 * one bad release does not spoil the rest.
 */
#include "Ship/GitHubRelease.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/Subprocess.h"

namespace kelvo {
namespace {

using Asset = GitHubRelease::Asset;

// Drops the error text that GitHubRelease::decode returns beside the release; the table that
// checks the error calls decode directly.
std::optional<GitHubRelease> decode(const std::string& json) {
  return GitHubRelease::decode(json).release;
}

TEST(GitHubRelease, ReadsKeysLeniently) {
  auto bare = decode(R"({"tag_name": "v1.2.0"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(
      *bare,
      (GitHubRelease{
          "v1.2.0", std::nullopt, std::nullopt, std::nullopt, false, false, std::nullopt, {}}));
  EXPECT_EQ(bare->version(), (SemanticVersion{1, 2, 0}));

  // Keys the type has no field for, such as id, author and an asset's state, are passed over. The
  // date 2025-03-01T10:00:00Z becomes 1740823200 seconds since 1970.
  auto full = decode(R"({"tag_name": "v2.0.0-rc.1", "name": "Two", "body": "Notes",
      "html_url": "https://h.example/r/2", "draft": true, "prerelease": false,
      "published_at": "2025-03-01T10:00:00Z", "id": 17, "author": {"login": "x"},
      "assets": [{"name": "Kelvo.zip", "browser_download_url": "https://h.example/k.zip",
                  "size": 1234, "content_type": "application/zip", "state": "uploaded"}]})");
  ASSERT_TRUE(full);
  EXPECT_EQ(*full,
            (GitHubRelease{"v2.0.0-rc.1",
                           "Two",
                           "Notes",
                           "https://h.example/r/2",
                           true,
                           false,
                           1740823200.0,
                           {{"Kelvo.zip", "https://h.example/k.zip", 1234, "application/zip"}}}));

  struct Case {
    const char* json;
    bool reads;
  };
  // Null counts as absent except for tag_name, which is required. A wrong type fails the whole
  // release for tag_name, name, body, draft, prerelease and assets, but not for html_url and
  // published_at, which just stay empty. The last row is cut off before its closing brace.
  const Case cases[] = {
      {R"({"tag_name": "v1", "draft": null})", true},
      {R"({"tag_name": "v1", "draft": "yes"})", false},
      {R"({"tag_name": "v1", "prerelease": 1})", false},
      {R"({"tag_name": "v1", "name": null, "body": null})", true},
      {R"({"tag_name": "v1", "name": 5})", false},
      {R"({"tag_name": "v1", "body": []})", false},
      {R"({"tag_name": null})", false},
      {R"({"tag_name": 1})", false},
      {R"({})", false},
      {R"({"tag_name": "v1", "assets": {}})", false},
      {R"({"tag_name": "v1", "assets": null})", true},
      {R"({"tag_name": "v1", "html_url": 42})", true},
      {R"({"tag_name": "v1", "published_at": 1740823200})", true},
      {R"([{"tag_name": "v1"}])", false},
      {"", false},
      {"{\"tag_name\": \"v1\"", false},
  };
  for (const auto& c : cases) {
    const auto decoded = GitHubRelease::decode(c.json);
    EXPECT_EQ(decoded.release.has_value(), c.reads) << c.json;
    // Exactly one of the two is filled: an error text is present if and only if the release did
    // not read.
    EXPECT_EQ(decoded.error.empty(), c.reads) << c.json;
  }
  for (const char* link :
       {R"("html_url": 42)", R"("html_url": "")", R"("html_url": "a b")", R"("html_url": null)"}) {
    auto r = decode(std::string(R"({"tag_name": "v1", )") + link + "}");
    ASSERT_TRUE(r) << link;
    EXPECT_EQ(r->htmlURL, std::nullopt) << link;
  }
  // A tag that is no version still gives a usable release; only version() comes back empty.
  EXPECT_EQ(decode(R"({"tag_name": "release-7"})")->version(), std::nullopt);
}

// Both internet date forms read, to the instant Python's own ISO reader gives: one run of
// python3 for the table.
TEST(GitHubRelease, ReadsPublicationDates) {
  // The offsets move the instant: 09:15 at +02:00 is 07:15 UTC, and 23:59:59.5 on 29 February at
  // -05:30 is 05:29:59.5 UTC on 1 March.
  const std::vector<std::string> dates = {"2025-03-01T10:00:00Z", "2025-03-01T10:00:00.250Z",
                                          "2025-01-31T09:15:00+02:00",
                                          "2024-02-29T23:59:59.5-05:30"};
  std::string input;
  std::vector<double> read;
  for (const auto& d : dates) {
    auto r = decode(R"({"tag_name": "v1", "published_at": ")" + d + "\"}");
    ASSERT_TRUE(r && r->publishedAt) << d;
    read.push_back(*r->publishedAt);
    input += d + "\n";
  }
  test::RunOptions options;
  options.input = input;
  // The script splits its input on whitespace, which none of the dates contain, and prints one
  // number per date in the same order. repr writes enough digits for a float to read back as the
  // same double, so printing costs no precision.
  const auto result = test::run(
      {"python3", "-c",
       "import sys, datetime\n"
       "for l in sys.stdin.read().split():\n"
       "  print(repr(datetime.datetime.fromisoformat(l.replace('Z', '+00:00')).timestamp()))\n"},
      options);
  ASSERT_EQ(result.status, 0) << result.err;
  std::istringstream out(result.out);
  for (std::size_t i = 0; i < dates.size(); ++i) {
    double expected = 0;
    ASSERT_TRUE(out >> expected);
    EXPECT_DOUBLE_EQ(read[i], expected) << dates[i];
  }
  // A date without a time, or a time without a zone, names no definite instant, so publishedAt
  // stays empty while the release itself still reads.
  for (const char* bad : {"2025-03-01", "yesterday", "2025-03-01T10:00:00", ""}) {
    auto r = decode(std::string(R"({"tag_name": "v1", "published_at": ")") + bad + "\"}");
    ASSERT_TRUE(r) << bad;
    EXPECT_EQ(r->publishedAt, std::nullopt) << bad;
  }
}

TEST(GitHubRelease, DropsAssetsThatDoNotRead) {
  // What drops an asset here: a missing size (b), a fractional size (d), an empty address (e), a
  // content_type that is not text (f), or an element that is no object. A size of 3.0 is whole and
  // reads as 3. The ftp address and the size of -1 pass, since the scheme is judged only later,
  // when the archive is chosen.
  auto r = decode(R"({"tag_name": "v1", "assets": [
      {"name": "a.zip", "browser_download_url": "https://h.example/a", "size": 1},
      {"name": "b.zip", "browser_download_url": "https://h.example/b"},
      {"name": "c.zip", "browser_download_url": "https://h.example/c", "size": 3.0,
       "content_type": null},
      7, "text", null, [],
      {"name": "d", "browser_download_url": "https://h.example/d", "size": 1.5},
      {"name": "e", "browser_download_url": "", "size": 1},
      {"name": "f", "browser_download_url": "https://h.example/f", "size": 1, "content_type": 2},
      {"name": "g", "browser_download_url": "ftp://h.example/g", "size": -1}
  ]})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->assets, (std::vector<Asset>{{"a.zip", "https://h.example/a", 1, std::nullopt},
                                           {"c.zip", "https://h.example/c", 3, std::nullopt},
                                           {"g", "ftp://h.example/g", -1, std::nullopt}}));
}

TEST(GitHubRelease, ChoosesTheInstallableArchive) {
  // Gives each asset an https address, so that the name alone decides the outcome.
  auto releaseWith = [](const std::vector<std::string>& names) {
    GitHubRelease r;
    r.tagName = "v1";
    for (const auto& n : names) r.assets.push_back(Asset{n, "https://h.example/" + n, 1, {}});
    return r;
  };
  struct Case {
    std::vector<std::string> names;
    std::optional<std::string> archive;
  };
  // An asset called kelvo.zip in any letter case wins wherever it stands in the list. Without one,
  // a single .zip is taken, but two are ambiguous and give nothing: a.zip with b.zip yields no
  // archive, while app.zip between a .txt and a .dmg is chosen.
  const Case cases[] = {
      {{"kelvo.ZIP", "Other.zip"}, "kelvo.ZIP"},
      {{"Other.zip", "KELVO.zip"}, "KELVO.zip"},
      {{"a.zip", "b.zip"}, std::nullopt},
      {{"Build.Zip"}, "Build.Zip"},
      {{"notes.txt", "app.dmg"}, std::nullopt},
      {{"notes.txt", "app.zip", "app.dmg"}, "app.zip"},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto archive = releaseWith(c.names).appArchive();
    EXPECT_EQ(archive ? std::optional(archive->name) : std::nullopt, c.archive);
  }
}

// The archive is code the assistant downloads and runs: only an https address will do, and the
// release says why it offers none.
TEST(GitHubRelease, TakesAnArchiveOnlyOverHttps) {
  const std::string noArchive = "The release has no installable archive.";
  const std::string notHttps = "The release's archive is not offered over https.";
  struct Case {
    std::vector<Asset> assets;
    std::optional<std::string> archive;  // its address
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {{{"Kelvo.zip", "https://h.example/Kelvo.zip", 1, {}}}, "https://h.example/Kelvo.zip", {}},
      {{{"Kelvo.zip", "HTTPS://h.example/Kelvo.zip", 1, {}}}, "HTTPS://h.example/Kelvo.zip", {}},
      {{{"Kelvo.zip", "http://198.51.100.7/Kelvo.zip", 1, {}}}, {}, notHttps},
      {{{"Kelvo.zip", "file:///tmp/Kelvo.zip", 1, {}}}, {}, notHttps},
      {{{"Kelvo.zip", "https:///tmp/Kelvo.zip", 1, {}}}, {}, notHttps},
      {{{"Kelvo.zip", "//h.example/Kelvo.zip", 1, {}}}, {}, notHttps},
      {{{"Kelvo.zip", "", 1, {}}}, {}, notHttps},
      {{{"Build.zip", "ftp://h.example/Build.zip", 1, {}}}, {}, notHttps},
      // The named archive decides; another .zip served over https does not stand in for it.
      {{{"Kelvo.zip", "http://h.example/Kelvo.zip", 1, {}},
        {"Other.zip", "https://h.example/Other.zip", 1, {}}},
       {},
       notHttps},
      {{{"Kelvo.dmg", "https://h.example/Kelvo.dmg", 1, {}}}, {}, noArchive},
      {{}, {}, noArchive},
  };
  for (const auto& c : cases) {
    GitHubRelease r;
    r.tagName = "v1";
    r.assets = c.assets;
    auto archive = r.appArchive();
    const std::string shown = c.assets.empty() ? "(none)" : c.assets[0].browserDownloadURL;
    EXPECT_EQ(archive ? std::optional(archive->browserDownloadURL) : std::nullopt, c.archive)
        << shown;
    EXPECT_EQ(r.archiveRefusal(), c.refusal) << shown;
  }
}

TEST(GitHubRelease, ReadsListsElementByElement) {
  // Failed elements keep their place with an empty release, so the indexes match the input: v2 is
  // still at 3.
  auto list = decodeReleaseList(R"([{"tag_name": "v1"}, {"draft": true}, 3, {"tag_name": "v2"}])");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 4u);
  EXPECT_EQ((*list)[0].release->tagName, "v1");
  EXPECT_FALSE((*list)[1].release);
  EXPECT_FALSE((*list)[2].release);
  EXPECT_EQ((*list)[3].release->tagName, "v2");
  // An empty array is a successful read of no releases, unlike the texts below, which are no
  // complete array and give nothing at all.
  EXPECT_EQ(decodeReleaseList("[]"), std::vector<FailableRelease>{});
  for (const char* bad : {"{}", "", "[", "null", "\"x\""}) {
    EXPECT_FALSE(decodeReleaseList(bad)) << bad;
  }
}

}  // namespace
}  // namespace kelvo
