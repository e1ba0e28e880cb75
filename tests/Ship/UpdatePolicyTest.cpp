/*
 * Checks how an update server's answer turns into a decision about updating. Release documents are
 * written as JSON text and read back through the decoder, so the structs compared here are ones
 * the parser yields. The tests settle when a check is due, what a status and body mean, how one
 * release compares with the running version, and which release is taken from a list. Time, status
 * and body are passed in as plain values, so no test needs a network or a clock.
 */
#include "Ship/UpdatePolicy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Endpoints.h"

namespace kelvo {
namespace {

namespace R = UpdateCheckResult;

// A release document: the tag, then the asset names; "prerelease" and "draft" as flags.
std::string releaseJSON(const std::string& tag, const std::vector<std::string>& assets = {},
                        bool prerelease = false, bool draft = false) {
  // The text is joined without escaping, so a tag or asset name must not hold a quote or a
  // backslash.
  std::string json = R"({"tag_name": ")" + tag + R"(", "prerelease": )" +
                     (prerelease ? "true" : "false") + R"(, "draft": )" +
                     (draft ? "true" : "false") + R"(, "assets": [)";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    // The std::string in the middle makes the first + a string operation; two bare literals would
    // be pointers, which cannot be added.
    json += (i ? ", " : "") + std::string(R"({"name": ")") + assets[i] +
            R"(", "browser_download_url": "https://h.example/)" + assets[i] + R"(", "size": 10})";
  }
  return json + "]}";
}

GitHubRelease release(const std::string& tag, const std::vector<std::string>& assets = {},
                      bool prerelease = false, bool draft = false) {
  // Goes through the real decoder, so a document that the helper writes badly shows up here, with
  // its tag.
  auto r = GitHubRelease::decode(releaseJSON(tag, assets, prerelease, draft)).release;
  EXPECT_TRUE(r) << tag;
  // The expectation above does not stop the test, so an empty release stands in for a failed
  // decode and the optional is not read while empty.
  return r.value_or(GitHubRelease{});
}

SemanticVersion version(const char* text) {
  // value() throws on text that does not parse, so a mistyped version fails its test instead of
  // being compared as some default.
  return SemanticVersion::parse(text).value();
}

TEST(UpdatePolicy, NamesTheReleaseServicesAddresses) {
  // The expected addresses are built from the configured base, so the host may change while https
  // and the three paths stay fixed.
  const std::string base(Endpoints::kelvoReleases);
  EXPECT_TRUE(base.starts_with("https://"));
  EXPECT_EQ(UpdatePolicy::latestReleaseURL, base + "/api/apps/kelvo/releases/latest");
  EXPECT_EQ(UpdatePolicy::releasesURL, base + "/api/apps/kelvo/releases");
  EXPECT_EQ(UpdatePolicy::releasesPage, base + "/projects/kelvo");
  EXPECT_EQ(UpdatePolicy::checkInterval, 86'400.0);
}

TEST(UpdatePolicy, IsDueOncePerInterval) {
  const double now = 1'750'000'000;
  const double day = UpdatePolicy::checkInterval;
  // With no earlier check on record, one is due at once.
  EXPECT_TRUE(UpdatePolicy::isDue(std::nullopt, now, day));
  // The boundary is inclusive: after 86,399 s it is too early, after exactly 86,400 s a check is
  // due. A last check in the future is due too, or a clock once set far ahead would hold off
  // checks until that time came round.
  EXPECT_FALSE(UpdatePolicy::isDue(now - 86'399, now, day));
  EXPECT_TRUE(UpdatePolicy::isDue(now - 86'400, now, day));
  EXPECT_TRUE(UpdatePolicy::isDue(now + 1, now, day));  // the clock went backwards
  EXPECT_FALSE(UpdatePolicy::isDue(now, now, day));
}

TEST(UpdatePolicy, ReadsEveryStatusOnBothEndpoints) {
  // The body is a good, newer release, so the rows below prove that an error status wins over
  // whatever body comes with it.
  const std::string body = releaseJSON("v9.0.0", {"Kelvo.zip"});
  struct Case {
    std::int64_t status;
    R::Value expected;
  };
  // 403 and 429 both count as rate limiting, and 404 means that nothing is published. The other
  // rows quote their number, even 204, a success code in HTTP, and 0 and -1, which are no HTTP
  // statuses at all.
  const Case cases[] = {
      {403, R::RateLimited{}},
      {429, R::RateLimited{}},
      {404, R::Unpublished{}},
      {500, R::Failed{"The update server answered 500."}},
      {301, R::Failed{"The update server answered 301."}},
      {204, R::Failed{"The update server answered 204."}},
      {0, R::Failed{"The update server answered 0."}},
      {-1, R::Failed{"The update server answered -1."}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UpdatePolicy::interpret(c.status, body, "1.0.0", false), c.expected) << c.status;
    EXPECT_EQ(UpdatePolicy::interpretList(c.status, "[" + body + "]", "1.0.0", false), c.expected)
        << c.status;
  }
  // The single-release endpoint wants one object with a tag. An array is refused even when it
  // holds a readable release.
  EXPECT_EQ(UpdatePolicy::interpret(200, "{}", "1.0.0", false),
            R::Value(R::Failed{"The update server sent a release Kelvo couldn't read."}));
  EXPECT_EQ(UpdatePolicy::interpret(200, "[" + body + "]", "1.0.0", false),
            R::Value(R::Failed{"The update server sent a release Kelvo couldn't read."}));
  // For the list, a body that is no JSON array is a failure, whereas an empty array is a valid
  // answer meaning that nothing is published.
  for (const char* bad : {"{}", "", "nope", "null"}) {
    EXPECT_EQ(UpdatePolicy::interpretList(200, bad, "1.0.0", false),
              R::Value(R::Failed{"The update server sent a release list Kelvo couldn't read."}))
        << bad;
  }
  EXPECT_EQ(UpdatePolicy::interpretList(200, "[]", "1.0.0", false), R::Value(R::Unpublished{}));
  // Unreadable entries do not fail the list; with none left over, the result is the same as for an
  // empty one.
  EXPECT_EQ(UpdatePolicy::interpretList(200, R"([{"name": "x"}, 5])", "1.0.0", false),
            R::Value(R::Unpublished{}));
  // A draft does decode, so the list is not unpublished, but there is no version to report and the
  // result carries none.
  EXPECT_EQ(UpdatePolicy::interpretList(200, "[" + releaseJSON("v2.0.0", {}, false, true) + "]",
                                        "1.0.0", false),
            R::Value(R::UpToDate{std::nullopt}));
  EXPECT_EQ(UpdatePolicy::interpret(200, body, "1.0.0", false),
            R::Value(R::Available{release("v9.0.0", {"Kelvo.zip"}), version("9.0.0")}));
}

TEST(UpdatePolicy, EvaluatesOneRelease) {
  struct Case {
    // A version that does not parse, such as "unknown", cannot be compared, so no update is
    // offered to it.
    const char* current;
    GitHubRelease release;
    // False still lets a pre-release through when the running version is one itself: 1.5.0-beta.1
    // is offered 1.5.0-beta.2, but 1.4.0 is not offered 1.5.0-beta.1.
    bool allowPrerelease;
    R::Value expected;
  };
  const auto zip = release("v1.5.0", {"Kelvo.zip"});
  const auto dmg = release("v1.5.0", {"Kelvo.dmg"});
  const auto beta = release("v1.5.0-beta.1", {"Kelvo.zip"});
  const auto beta2 = release("v1.5.0-beta.2", {"Kelvo.zip"});
  // The version has no suffix here, so only the flag can mark this release as a pre-release.
  const auto flagged = release("v1.5.0", {"Kelvo.zip"}, true);
  const auto draft = release("v1.5.0", {"Kelvo.zip"}, false, true);
  // Works on a copy of zip and changes only the address. The asset keeps its installable name, so
  // the scheme alone decides the outcome.
  auto servedFrom = [&](const char* address) {
    auto r = zip;
    r.assets[0].browserDownloadURL = address;
    return r;
  };
  const auto plain = servedFrom("http://198.51.100.7/Kelvo.zip");
  const auto local = servedFrom("file:///tmp/Kelvo.zip");
  // An equal or older release gives UpToDate with that release's version; a draft gives it without
  // one, even with pre-releases allowed. A newer release that cannot be installed is still
  // reported, with the reason.
  const Case cases[] = {
      {"1.4.0", zip, false, R::Available{zip, version("1.5.0")}},
      {"1.4.0", dmg, false,
       R::NoInstallableAsset{dmg, version("1.5.0"), "The release has no installable archive."}},
      {"1.4.0", plain, false,
       R::NoInstallableAsset{plain, version("1.5.0"),
                             "The release's archive is not offered over https."}},
      {"1.4.0", local, false,
       R::NoInstallableAsset{local, version("1.5.0"),
                             "The release's archive is not offered over https."}},
      {"1.4.0", release("v1.4.0", {"Kelvo.zip"}), false, R::UpToDate{version("1.4.0")}},
      {"1.4.0", release("v1.3.9", {"Kelvo.zip"}), false, R::UpToDate{version("1.3.9")}},
      {"1.4.0", beta, false, R::UpToDate{version("1.5.0-beta.1")}},
      {"1.4.0", beta, true, R::Available{beta, version("1.5.0-beta.1")}},
      {"1.5.0-beta.1", beta2, false, R::Available{beta2, version("1.5.0-beta.2")}},
      {"1.4.0", flagged, false, R::UpToDate{version("1.5.0")}},
      {"1.4.0", flagged, true, R::Available{flagged, version("1.5.0")}},
      {"1.4.0", draft, true, R::UpToDate{std::nullopt}},
      {"unknown", zip, false, R::UpToDate{version("1.5.0")}},
      {"unknown", beta, false, R::UpToDate{version("1.5.0-beta.1")}},
      {"1.4.0", release("nightly"), true,
       R::Failed{"The latest release has an unreadable version (nightly)."}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UpdatePolicy::evaluate(c.current, c.release, c.allowPrerelease), c.expected)
        << c.current << " / " << c.release.tagName << " / " << c.allowPrerelease;
  }
}

TEST(UpdatePolicy, ChoosesFromAList) {
  const auto newest = release("v2.0.0", {"Kelvo.dmg"});
  const auto installable = release("v1.9.0", {"Kelvo.zip"});
  const std::vector<GitHubRelease> list = {newest, installable};
  // From 1.8.0 both releases are newer, and 1.9.0 wins because it has an archive to install. From
  // 1.9.0 only 2.0.0 is newer, so it is returned without one and the user can still be told of it.
  EXPECT_EQ(UpdatePolicy::choose(list, "1.8.0", false), installable);
  EXPECT_EQ(UpdatePolicy::choose(list, "1.9.0", false), newest);
  EXPECT_EQ(UpdatePolicy::choose(list, "unknown", false), installable);
  const std::string body = "[" + releaseJSON("v2.0.0", {"Kelvo.dmg"}) + ", " +
                           releaseJSON("v1.9.0", {"Kelvo.zip"}) + "]";
  // The same list, now as JSON, must lead to the same choice, which is then evaluated into a
  // result.
  EXPECT_EQ(UpdatePolicy::interpretList(200, body, "1.8.0", false),
            R::Value(R::Available{installable, version("1.9.0")}));
  EXPECT_EQ(UpdatePolicy::interpretList(200, body, "1.9.0", false),
            R::Value(R::NoInstallableAsset{newest, version("2.0.0"),
                                           "The release has no installable archive."}));
  EXPECT_EQ(UpdatePolicy::interpretList(200, body, "2.0.0", false),
            R::Value(R::UpToDate{version("2.0.0")}));

  // A newer archive over plain http is passed over for an older one over https.
  auto overHttp = release("v2.0.0", {"Kelvo.zip"});
  overHttp.assets[0].browserDownloadURL = "http://198.51.100.7/Kelvo.zip";
  EXPECT_EQ(UpdatePolicy::choose({overHttp, installable}, "1.8.0", false), installable);
  EXPECT_EQ(UpdatePolicy::choose({overHttp, installable}, "1.9.0", false), overHttp);

  // Equal versions: the first in the list.
  const auto first = release("v1.2.0", {"Kelvo.zip"});
  // Both tags parse to version 1.2.0, so the "v" reveals which of the two equal releases came
  // back.
  const auto second = release("1.2.0", {"Kelvo.zip"});
  EXPECT_EQ(UpdatePolicy::pick({first, second}, "1.0.0", false)->tagName, "v1.2.0");
  EXPECT_EQ(UpdatePolicy::choose({first, second}, "1.0.0", false)->tagName, "v1.2.0");
  EXPECT_EQ(UpdatePolicy::choose({second, first}, "1.0.0", false)->tagName, "1.2.0");

  // Incomparable versions keep the first as well, whatever the order of the rest.
  const auto one = release("v1.0.0-1", {"Kelvo.zip"});
  const auto zeroOne = release("v1.0.0-01", {"Kelvo.zip"});
  // Pre-releases are allowed here because both tags carry a suffix and 0.9.0 does not.
  EXPECT_EQ(UpdatePolicy::pick({one, zeroOne}, "0.9.0", true)->tagName, "v1.0.0-1");
  EXPECT_EQ(UpdatePolicy::pick({zeroOne, one}, "0.9.0", true)->tagName, "v1.0.0-01");

  // Drafts, unreadable tags and unwanted pre-releases are never eligible.
  const std::vector<GitHubRelease> mixed = {release("v3.0.0", {}, false, true), release("next"),
                                            release("v2.1.0-rc.1"), release("v2.0.0", {}, true),
                                            release("v1.0.0")};
  auto tags = [](const std::vector<GitHubRelease>& rs) {
    std::vector<std::string> out;
    for (const auto& r : rs) out.push_back(r.tagName);
    return out;
  };
  // v1.0.0 is kept although it equals the running version: eligible does not ask whether a release
  // is newer. The list's order is preserved.
  EXPECT_EQ(tags(UpdatePolicy::eligible(mixed, "1.0.0", false)),
            std::vector<std::string>{"v1.0.0"});
  EXPECT_EQ(tags(UpdatePolicy::eligible(mixed, "1.0.0", true)),
            (std::vector<std::string>{"v2.1.0-rc.1", "v2.0.0", "v1.0.0"}));
  EXPECT_EQ(tags(UpdatePolicy::eligible(mixed, "1.0.0-beta", false)),
            (std::vector<std::string>{"v2.1.0-rc.1", "v2.0.0", "v1.0.0"}));
  // Eligible releases exist, but none has an asset, so pick finds nothing to install.
  EXPECT_FALSE(UpdatePolicy::pick(mixed, "1.0.0", true));
  EXPECT_FALSE(UpdatePolicy::choose({}, "1.0.0", true));
}

}  // namespace
}  // namespace kelvo
