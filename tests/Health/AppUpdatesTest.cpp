/*
 * Checks the way from version texts and update listings to the updates shown for an app.
 * VersionCompare orders version texts and VersionSanity settles which of an app's two versions to
 * go by. AppcastParser reads a Sparkle feed and picks its newest admitted item, which
 * UpdateCheck::update then holds against the installed app. UpdateCheck also reads the listings of
 * Homebrew and of an App Store tool into the same AppUpdate values. Feeds and listings are texts
 * in the code, so no test needs the network.
 */
#include "Health/AppUpdates.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace kelvo {
namespace {

using Opt = std::optional<std::string>;

TEST(VersionCompare, OrdersVersionTexts) {
  struct Case {
    const char* a;
    const char* b;
    bool aNewer;
    bool bNewer;
  };
  const std::string twentyNines(20, '9');
  // Twenty digits do not fit into 64 bits, and the case below shows that such a component ranks
  // under 1 instead of as a huge number. The string must outlive the table, which keeps just a
  // pointer to its text.
  const std::string longComponent = "1." + twentyNines;
  // Missing components count as 0, so 1.2 equals 1.2.0. With equal numbers a release beats its
  // pre-releases, and two pre-releases compare by the digits of their tails: rc1 gives 1 and loses
  // to the 2 of beta2.
  const Case cases[] = {
      {"1.10", "1.9", true, false},
      {"1.2", "1.2.0", false, false},
      {"1.0.0.1", "1.0", true, false},
      {"v2.0", "1.9", true, false},
      {"2.0 (45)", "2.0", false, false},
      {"1.2", "1.2b1", true, false},
      {"1.2b2", "1.2b1", true, false},
      {"1.0-rc1", "1.0-beta2", false, true},  // the letters of the tail play no part
      {"1.2-1", "1.2", false, false},         // a tail without letters is no pre-release
      {longComponent.c_str(), "1.1", false, true},
      {"2.0rc1b3", "2.0rc12", true, false},  // number 13 against 12
      {" \t3.1\t", "3.0", true, false},
      {"V1.0", "v1.0", false, false},
  };
  // Each pair is compared both ways, so equal versions have to give false twice.
  for (const auto& c : cases) {
    EXPECT_EQ(VersionCompare::isNewer(c.a, c.b), c.aNewer) << c.a << " vs " << c.b;
    EXPECT_EQ(VersionCompare::isNewer(c.b, c.a), c.bNewer) << c.b << " vs " << c.a;
  }
}

TEST(VersionCompare, ReadsComponentsAndTails) {
  struct Case {
    const char* text;
    std::vector<std::int64_t> numbers;
    bool prerelease;
    std::int64_t number;
  };
  // Empty components are skipped, and what follows a space is ignored, so "v3.4 beta" is no
  // pre-release. One leading v is dropped; in "vv1" the second starts a tail with the number 1.
  // The digits of a tail are joined across letters, so rc1b3 gives 13, and a number too large for
  // 64 bits gives 0.
  const Case cases[] = {
      {"", {}, false, 0},
      {"1..2.", {1, 2}, false, 0},
      {"v3.4 beta", {3, 4}, false, 0},
      {"vv1", {}, true, 1},
      {"1.0-beta.12", {1, 0}, true, 12},
      {"2.0rc1b3", {2, 0}, true, 13},
      {"2.1 (1043)", {2, 1}, false, 0},
      {"1.\xd9\xa3", {1, 0}, false, 0},  // an Arabic-Indic three: a number, not a decimal one
      {"1.0\xce\xb2", {1, 0}, true, 0},  // a Greek beta is a letter
      {"1.0-b99999999999999999999", {1, 0}, true, 0},
  };
  for (const auto& c : cases) {
    const auto parsed = VersionCompare::parse(c.text);
    EXPECT_EQ(parsed.numbers, c.numbers) << c.text;
    EXPECT_EQ(parsed.isPrerelease, c.prerelease) << c.text;
    EXPECT_EQ(parsed.prereleaseNumber, c.number) << c.text;
  }
  EXPECT_EQ(VersionCompare::parts("1..2."), (std::vector<std::int64_t>{1, 2}));
}

TEST(VersionSanity, PicksTheInstalledVersion) {
  struct Case {
    Opt shortVersion;
    Opt build;
    Opt installed;
  };
  // A short version of 1.0 or 1.1 gives way to a build that has dots and is newer, such as 5.2.1.
  // A build of 1043 has no dots and 0.9.9 is older, so 1.0 stays; 1.5, 2.0 and 1.0.0 stay even
  // against 5.2.1. The build also steps in when the short version is absent or, like beta, holds
  // no number.
  const Case cases[] = {
      {"1.0", "5.2.1", "5.2.1"},
      {"1.1", "1.1.5", "1.1.5"},
      {"1.5", "5.2.1", "1.5"},
      {"2.0", "5.2.1", "2.0"},
      {"1.0.0", "5.2.1", "1.0.0"},
      {"1.0", "0.9.9", "1.0"},
      {"1.0", "2.3.4", "2.3.4"},
      {"1.0", "1043", "1.0"},
      {std::nullopt, "77", "77"},
      {"3", std::nullopt, "3"},
      {std::nullopt, std::nullopt, std::nullopt},
      {"beta", "1.2.3", "1.2.3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VersionSanity::installedVersion(c.shortVersion, c.build), c.installed)
        << c.shortVersion.value_or("-") << " / " << c.build.value_or("-");
  }
  // With no installed version known there is nothing to compare, so no update is claimed.
  EXPECT_FALSE(VersionSanity::isUpdate("9.0", std::nullopt, std::nullopt));
  EXPECT_TRUE(VersionSanity::isUpdate("5.3", "1.0", "5.2.1"));
  // Against the short version 1.0 this would look like an update; the comparison uses the build
  // 5.2.1 and finds them equal.
  EXPECT_FALSE(VersionSanity::isUpdate("5.2.1", "1.0", "5.2.1"));
}

// Modelled on the public sample feeds of the Sparkle project: the version as an element and as
// an enclosure attribute, release notes in CDATA, signatures, channels.
const char* kFeed = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"
     xmlns:dc="http://purl.org/dc/elements/1.1/">
  <channel>
    <title>Sample App Changelog</title>
    <link>https://example.com/appcast.xml</link>
    <item>
      <title>Version 2.0 (2 bugs fixed; 3 new features)</title>
      <sparkle:releaseNotesLink>https://example.com/notes/2.0.html</sparkle:releaseNotesLink>
      <description><![CDATA[<h2>New</h2><ul><li>Everything</li></ul>]]></description>
      <pubDate>Wed, 09 Jan 2006 19:20:11 +0000</pubDate>
      <sparkle:minimumSystemVersion>10.13</sparkle:minimumSystemVersion>
      <enclosure url="https://example.com/app_2.0.zip" sparkle:version="200"
                 sparkle:shortVersionString="2.0" length="1623481" type="application/octet-stream"
                 sparkle:edSignature="WVyVJpOx+a5+vNWJVY79TRjFKveNk+VhGJf2iurGd5s8E6SPYzmYAaxb/KQYwBdRRTAQ5Cm9uSKCBmFNuJfwAQ==" />
    </item>
    <item>
      <title>Version 2.1 beta</title>
      <sparkle:channel>Beta</sparkle:channel>
      <sparkle:version>
        210
      </sparkle:version>
      <sparkle:shortVersionString>2.1b1</sparkle:shortVersionString>
      <enclosure url="https://example.com/app_2.1b1.zip" sparkle:version="209" />
    </item>
    <item>
      <title></title>
      <sparkle:version></sparkle:version>
      <sparkle:channel></sparkle:channel>
      <enclosure url="http://example.com/a.zip" sparkle:version="100" />
      <enclosure url="http://example.com/b.zip" sparkle:shortVersionString="1.0" />
    </item>
  </channel>
</rss>)";

TEST(AppcastParser, ReadsItemsOfASampleFeed) {
  const auto items = AppcastParser::parse(kFeed);
  ASSERT_EQ(items.size(), 3u);
  // The fields are title, version, short version, minimum system, download address and channel.
  // The title is the item's own, not that of the channel around it.
  EXPECT_EQ(items[0], (AppcastItem{"Version 2.0 (2 bugs fixed; 3 new features)", "200", "2.0",
                                   "10.13", "https://example.com/app_2.0.zip", std::nullopt}));
  // The element wins over the enclosure's attribute, and the channel is lower-cased.
  EXPECT_EQ(items[1], (AppcastItem{"Version 2.1 beta", "210", "2.1b1", std::nullopt,
                                   "https://example.com/app_2.1b1.zip", "beta"}));
  // Empty elements: the title stays empty, the version keeps the attribute, the channel goes;
  // the last enclosure's address wins.
  EXPECT_EQ(items[2], (AppcastItem{"", "100", "1.0", std::nullopt, "http://example.com/b.zip",
                                   std::nullopt}));
  // The short version is shown in preference to the version, here 1.0 and not 100; with neither, a
  // question mark stands in.
  EXPECT_EQ(items[2].display(), "1.0");
  // An item without a channel is a stable one.
  EXPECT_TRUE(items[0].isStable());
  EXPECT_FALSE(items[1].isStable());
  EXPECT_EQ(AppcastItem{}.display(), "?");
}

TEST(AppcastParser, KeepsFinishedItemsOfBrokenFeeds) {
  const std::string item = "<item><sparkle:version>1</sparkle:version></item>";
  // Cut short inside the second item: the first stays, the open one is dropped.
  EXPECT_EQ(AppcastParser::parse("<rss><channel>" + item + "<item><sparkle:version>2").size(), 1u);
  // An item left open by a new one is dropped too.
  auto open =
      AppcastParser::parse("<rss><item><title>a</title><item><title>b</title></item></item></rss>");
  // The second start tag discards a, the first end tag finishes b, and the end tag left over adds
  // nothing.
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].title, "b");
  // Not XML at all.
  EXPECT_TRUE(AppcastParser::parse("{\"json\": true}").empty());

  // 600 nested elements after a finished item: the reading stops at the cap, the item stays.
  std::string deep = "<rss>" + item;
  // None of these elements is closed, so the text would be incomplete even without the cap on
  // depth.
  for (int i = 0; i < 600; ++i) deep += "<x>";
  EXPECT_EQ(AppcastParser::parse(deep).size(), 1u);

  // Entity expansion beyond expat's amplification bound is refused before the item ends.
  std::string laughs = "<!DOCTYPE rss [<!ENTITY l0 \"lol\">";
  // Each level repeats the one before ten times, so l9 would expand to 10^9 copies of lol, about 3
  // GB from a few hundred bytes.
  for (int i = 1; i <= 9; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  laughs += "]><rss>" + item + "<item><title>&l9;</title></item></rss>";
  auto refused = AppcastParser::parse(laughs);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].version, "1");
}

TEST(AppcastParser, NeverReadsAnExternalEntity) {
  test::TempDir dir;
  const std::string secret = dir.file("secret.txt");
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // feed is parsed.
  std::ofstream(secret) << "TOP-SECRET";
  const std::string feed = "<!DOCTYPE rss [<!ENTITY x SYSTEM \"file://" + secret +
                           "\">]><rss><item><title>a&x;b</title><sparkle:version>&x;9"
                           "</sparkle:version></item></rss>";
  const auto items = AppcastParser::parse(feed);
  // The check is about the file's text alone: whether the parser drops the item or keeps it with
  // the entity left out, the text must not turn up in a title or version.
  for (const auto& i : items) {
    EXPECT_EQ(i.title.value_or("").find("TOP-SECRET"), std::string::npos);
    EXPECT_EQ(i.version.value_or("").find("TOP-SECRET"), std::string::npos);
  }
}

TEST(AppcastParser, PicksTheNewestAdmittedItem) {
  auto feed = [](const std::vector<std::string>& items) {
    std::string doc = "<rss><channel>";
    for (const auto& i : items) doc += "<item>" + i + "</item>";
    return doc + "</channel></rss>";
  };
  // A null argument leaves its element out, which differs from an empty element.
  auto item = [](const char* title, const char* shortVersion, const char* version,
                 const char* channel = nullptr) {
    std::string s = std::string("<title>") + title + "</title>";
    if (shortVersion)
      s += std::string("<sparkle:shortVersionString>") + shortVersion +
           "</sparkle:shortVersionString>";
    if (version) s += std::string("<sparkle:version>") + version + "</sparkle:version>";
    if (channel) s += std::string("<sparkle:channel>") + channel + "</sparkle:channel>";
    return s;
  };
  // The feed writes Beta and the caller asks for beta; they meet because the parser lower-cases
  // the channel. Items without a channel are admitted as well, so with no channels asked for the
  // stable one is left.
  const auto beta = feed({item("stable", "1.0", "100"), item("beta", "2.0", "200", "Beta")});
  EXPECT_EQ(AppcastParser::latest(beta, {"beta"})->title, "beta");
  EXPECT_EQ(AppcastParser::latest(beta, {})->title, "stable");
  // When no item is admitted the result is empty, not the nearest beta.
  EXPECT_FALSE(AppcastParser::latest(feed({item("b", "2.0", "2", "beta")}), {}));
  EXPECT_FALSE(AppcastParser::latest(feed({}), {"beta"}));

  // Equal short versions are decided by the version, 201 over 200.
  EXPECT_EQ(
      AppcastParser::latest(feed({item("a", "2.0", "200"), item("b", "2.0", "201")}), {})->title,
      "b");
  // On a full tie the item that comes first in the feed stays.
  EXPECT_EQ(
      AppcastParser::latest(feed({item("a", "2.0", "200"), item("b", "2.0", "200")}), {})->title,
      "a");
  // The short version outranks the version: 2.1 wins although its version is 1 against 999.
  EXPECT_EQ(
      AppcastParser::latest(feed({item("a", "2.1", "1"), item("b", "2.0", "999")}), {})->title,
      "a");
  // Without short versions the versions alone decide.
  EXPECT_EQ(
      AppcastParser::latest(feed({item("a", nullptr, "5"), item("b", nullptr, "7")}), {})->title,
      "b");
}

TEST(UpdateCheck, DecidesOnTheNewestItem) {
  struct Case {
    Opt shortVersion;
    Opt build;
    AppcastItem latest;
    std::optional<AppUpdate> expected;
  };
  auto item = [](Opt shortVersion, Opt version) {
    AppcastItem i;
    i.shortVersion = std::move(shortVersion);
    i.version = std::move(version);
    return i;
  };
  // A lower short version is no update, even with a higher build: 3.0 with 999 does not replace
  // 3.1 with 900. When the short versions are equal the build decides, so 105 over 100 is an
  // update that reads 2.1 on both sides. When the feed gives no short version, its version is
  // compared with the build, 512 against 500, and is also the text shown.
  const Case cases[] = {
      {"3.1", "900", item("3.0", "999"), std::nullopt},
      {"3.1", "1", item("3.0", "999"), std::nullopt},
      {"1.0", "500", item(std::nullopt, "512"), AppUpdate{"App", "1.0", "512", "Sparkle"}},
      {"2.1", "100", item("2.1", "105"), AppUpdate{"App", "2.1", "2.1", "Sparkle"}},
      {"2.1", "100", item("2.2", "101"), AppUpdate{"App", "2.1", "2.2", "Sparkle"}},
      {"2.1", "100", item("2.1", "100"), std::nullopt},
      {std::nullopt, std::nullopt, item("2.1", "100"), std::nullopt},
      {std::nullopt, "5", item(std::nullopt, "6"), AppUpdate{"App", "5", "6", "Sparkle"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UpdateCheck::update("App", c.shortVersion, c.build, c.latest), c.expected)
        << c.shortVersion.value_or("-") << " / " << c.build.value_or("-");
  }
}

TEST(UpdateCheck, ReadsHomebrewsOutdatedListing) {
  const char* listing = R"({
    "formulae": [
      {"name": "wget", "installed_versions": ["1.21.3", "1.21.4"], "current_version": "1.24.5"},
      {"name": "jq", "installed_versions": [], "current_version": "1.7"},
      {"name": "odd", "installed_versions": ["1", 2]},
      {"installed_versions": ["1"], "current_version": "2"}
    ],
    "casks": [{"name": "firefox", "installed_versions": ["120.0"], "current_version": "121.0"}]
  })";
  // The last of several installed versions is taken. An empty list, or one with something other
  // than text in it, gives a question mark, as does a missing current version, but an entry
  // without a name is dropped.
  EXPECT_EQ(UpdateCheck::parseBrew(listing),
            (std::vector<AppUpdate>{{"wget", "1.21.4", "1.24.5", "Homebrew"},
                                    {"jq", "?", "1.7", "Homebrew"},
                                    {"odd", "?", "?", "Homebrew"},
                                    {"firefox", "120.0", "121.0", "Homebrew cask"}}));
  // Here formulae holds a number and casks is no list; not even the entry named x comes out.
  EXPECT_EQ(UpdateCheck::parseBrew(R"({"formulae": [1, {"name": "x"}], "casks": {}})"),
            std::vector<AppUpdate>{});
  // Output of the wrong shape, or that is not JSON, gives an empty list and no exception, so an
  // error message from the tool reads as no updates.
  EXPECT_TRUE(UpdateCheck::parseBrew("[]").empty());
  EXPECT_TRUE(UpdateCheck::parseBrew("{}").empty());
  EXPECT_TRUE(UpdateCheck::parseBrew("Error: no JSON").empty());
}

TEST(UpdateCheck, ReadsTheAppStoreToolsListing) {
  const char* listing =
      "497 Xcode (15.0 -> 15.1)\n"
      "123 Final Cut Pro (10.6 -> 10.7)\n"
      "\n"
      "409183694  Keynote   (13.1 -> 14.0)\n"  // the tool pads its columns
      "Lonely (1 -> 2)\n"
      "12 No arrow (1.0)\n"
      "12 Backwards ) -> (\n"
      "12 Nested (a) (1 -> 2)\n";
  // A leading number is dropped, and a line without one keeps its whole name. The versions are
  // taken from the last pair of brackets, so Nested (a) keeps its own. Blank lines, lines without
  // an arrow and lines whose brackets are the wrong way round are skipped.
  EXPECT_EQ(UpdateCheck::parseMas(listing),
            (std::vector<AppUpdate>{{"Xcode", "15.0", "15.1", "App Store"},
                                    {"Final Cut Pro", "10.6", "10.7", "App Store"},
                                    {"Keynote", "13.1", "14.0", "App Store"},
                                    {"Lonely", "1", "2", "App Store"},
                                    {"Nested (a)", "1", "2", "App Store"}}));
  // The source is part of the id, so apps of the same name from two sources stay apart.
  EXPECT_EQ((AppUpdate{"wget", "1", "2", "Homebrew"}).id(), "Homebrew:wget");
}

}  // namespace
}  // namespace kelvo
