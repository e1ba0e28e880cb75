/*
 * Checks how update information is read from three sources: Electron's YAML files, the App Store
 * lookup service and Homebrew's JSON listing. For Electron, the scalars of the config lead to a
 * feed address, and the feed in turn yields a version. For the App Store, the request is built
 * from bundle ids and a country, then a canned reply is parsed. The parsers are fed broken input
 * too and answer with an empty result. No network is used; the one outside process is python3,
 * which takes the request URLs apart independently.
 */
#include "Health/UpdateSources.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "Endpoints.h"
#include "support/Subprocess.h"

namespace kelvo {
namespace {

using Opt = std::optional<std::string>;

TEST(ElectronUpdateConfig, ReadsTopLevelScalars) {
  // Indented lines, comments and lines without a colon are passed over. The split is at the first
  // colon, so the colons inside the URL survive, and spaces and tabs around a value are trimmed.
  // Quotes come off only as a matching pair: 'x and 'a" keep theirs. A repeated key takes its last
  // value, so owner ends as later, not acme.
  const auto f = ElectronUpdateConfig::fields(
      "provider: github\n"
      "  owner: nested\n"
      "# repo: comment\n"
      "\n"
      "owner:\tacme \n"
      "one: 'x\n"
      "empty: ''\n"
      "mixed: 'a\"\n"
      "url: \"https://h.example/a:b\"\n"
      "no colon here\n"
      "owner: later\n");
  EXPECT_EQ(f, (std::map<std::string, std::string>{{"provider", "github"},
                                                   {"owner", "later"},
                                                   {"one", "'x"},
                                                   {"empty", ""},
                                                   {"mixed", "'a\""},
                                                   {"url", "https://h.example/a:b"}}));
}

TEST(ElectronUpdateConfig, FindsTheFeedFile) {
  const std::string github = std::string(Endpoints::gitHubWeb);
  struct Case {
    const char* yaml;
    Opt expected;
  };
  // An address is produced only when the feed can be fetched without credentials: private: true, a
  // token or requestHeaders give nothing, while private: false is harmless. Only the latest
  // channel is accepted. A generic URL must start with lowercase https and hold no space, and a
  // trailing slash is not doubled when the file name is joined on. An indented or commented
  // provider line doesn't count, so the config has no provider at all.
  const Case cases[] = {
      {"provider: github\nowner: acme\nrepo: app\n",
       github + "/acme/app/releases/latest/download/latest-mac.yml"},
      {"provider: github\nowner: my-org_2\nrepo: app.js\n",
       github + "/my-org_2/app.js/releases/latest/download/latest-mac.yml"},
      {"provider: github\nowner: acme\nrepo: app/x\n", std::nullopt},
      {"provider: github\nowner: acme\nrepo: app\nprivate: true\n", std::nullopt},
      {"provider: github\nowner: acme\nrepo: app\nprivate: false\n",
       github + "/acme/app/releases/latest/download/latest-mac.yml"},
      {"provider: github\nowner: acme\nrepo: app\ntoken: abc\n", std::nullopt},
      {"provider: github\nowner: acme\nrepo: app\nrequestHeaders: x\n", std::nullopt},
      {"provider: github\nowner: acme\nrepo: app\nchannel: latest\n",
       github + "/acme/app/releases/latest/download/latest-mac.yml"},
      {"provider: github\nowner: acme\nrepo: app\nchannel: beta\n", std::nullopt},
      {"provider: github\nowner: acme\n", std::nullopt},
      {"provider: github\nowner: \nrepo: app\n", std::nullopt},
      // Names that would bend the address.
      {"provider: github\nowner: acme\nrepo: app?x=1\n", std::nullopt},
      {"provider: github\nowner: acme\nrepo: app#frag\n", std::nullopt},
      {"provider: github\nowner: acme\nrepo: app%2F..\n", std::nullopt},
      {"provider: github\nowner: ..\nrepo: app\n", std::nullopt},
      {"provider: github\nowner: acme\nrepo: .\n", std::nullopt},
      {"provider: github\nowner: acme\nrepo: ap p\n", std::nullopt},
      {"provider: generic\nurl: https://h.example/app\n", "https://h.example/app/latest-mac.yml"},
      {"provider: generic\nurl: 'https://h.example/app/'\n",
       "https://h.example/app/latest-mac.yml"},
      {"provider: generic\nurl: \"https://h.example/app\"\n",
       "https://h.example/app/latest-mac.yml"},
      {"provider: generic\nurl: http://h.example/app\n", std::nullopt},
      {"provider: generic\nurl: HTTPS://h.example/app\n", std::nullopt},
      {"provider: generic\nurl: https://h.example/a b\n", std::nullopt},
      {"provider: generic\n", std::nullopt},
      {" provider: generic\nurl: https://h.example/app\n", std::nullopt},
      {"#provider: generic\nurl: https://h.example/app\n", std::nullopt},
      {"provider: s3\nbucket: b\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ElectronUpdateConfig::feedURL(c.yaml), c.expected) << c.yaml;
  }
}

TEST(ElectronUpdateConfig, ReadsTheFeedVersion) {
  EXPECT_EQ(ElectronUpdateConfig::latestVersion("version: 1.4.2\nfiles:\n  - url: a.zip\n"),
            "1.4.2");
  // The key is there but empty. fields keeps an empty value as "", whereas here it must not pass
  // for a version.
  EXPECT_EQ(ElectronUpdateConfig::latestVersion("version:\n"), std::nullopt);
  EXPECT_EQ(ElectronUpdateConfig::latestVersion("path: a.zip\n"), std::nullopt);
}

// The query as Python's own parser reads it: one run of python3 for the whole table.
TEST(AppStoreLookup, BuildsTheRequest) {
  // The second row has characters that would split the query if left unescaped (& and =), a
  // non-ASCII id and a mixed-case country. The third has no ids at all.
  const std::vector<std::pair<std::vector<std::string>, std::string>> requests = {
      {{"com.a", "com.b"}, "US"},
      {{"com.x&y=z", "é.app"}, "De"},
      {{}, "gb"},
  };
  std::vector<std::string> urls;
  for (const auto& [ids, country] : requests) {
    auto link = AppStoreLookup::url(ids, country);
    ASSERT_TRUE(link);
    urls.push_back(*link);
  }
  // The commas between ids stay literal and the country is lowercased.
  EXPECT_EQ(urls[0], std::string(Endpoints::appStoreLookup) +
                         "/lookup?bundleId=com.a,com.b&entity=macSoftware&country=us");
  std::string input;
  // One URL per line, in table order, so that output line n belongs to request n.
  for (const auto& u : urls) input += u + "\n";
  test::RunOptions options;
  options.input = input;
  // keep_blank_values matters for the row without ids: parse_qs would otherwise drop the empty
  // bundleId and the comparison below would miss a key.
  const auto result =
      test::run({"python3", "-c",
                 "import sys, json, urllib.parse as p\n"
                 "for line in sys.stdin.read().splitlines():\n"
                 "  u = p.urlsplit(line)\n"
                 "  print(json.dumps([u.scheme + '://' + u.netloc, u.path, p.parse_qs(u.query, "
                 "keep_blank_values=True)]))\n"},
                options);
  ASSERT_EQ(result.status, 0) << result.err;
  std::istringstream lines(result.out);
  for (const auto& [ids, country] : requests) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    const auto parsed = nlohmann::json::parse(line);
    EXPECT_EQ(parsed[0], std::string(Endpoints::appStoreLookup));
    EXPECT_EQ(parsed[1], "/lookup");
    std::string joined;
    // Rebuilds the expected value before escaping. For the second row that is com.x&y=z,é.app,
    // which Python must get back as one value.
    for (std::size_t i = 0; i < ids.size(); ++i) joined += (i ? "," : "") + ids[i];
    std::string lower;
    // tolower is undefined for negative arguments, hence the step through unsigned char.
    for (char c : country) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // parse_qs returns a list for each key, so the expected values are one-element lists. A second
    // element would mean that a key was repeated.
    EXPECT_EQ(
        parsed[2],
        (nlohmann::json{{"bundleId", {joined}}, {"entity", {"macSoftware"}}, {"country", {lower}}}))
        << line;
  }
}

TEST(AppStoreLookup, ReadsTheReply) {
  // com.a appears twice and the later entry replaces the earlier one whole: its minimumOsVersion
  // is a number, so the field ends up empty instead of keeping 12.0. The iOS entry goes by its
  // kind and com.c by its numeric version. The fifth entry is read although resultCount says 4.
  const char* reply = R"({"resultCount": 4, "results": [
    {"kind": "mac-software", "bundleId": "com.a", "version": "1.0", "minimumOsVersion": "12.0"},
    {"kind": "software", "bundleId": "com.ios", "version": "9.0"},
    {"kind": "mac-software", "bundleId": "com.b", "version": "2.0"},
    {"kind": "mac-software", "bundleId": "com.c", "version": 3},
    {"kind": "mac-software", "bundleId": "com.a", "version": "1.1", "minimumOsVersion": 13}
  ]})";
  EXPECT_EQ(AppStoreLookup::parse(reply),
            (std::map<std::string, AppStoreLookup::Entry>{{"com.a", {"1.1", std::nullopt}},
                                                          {"com.b", {"2.0", std::nullopt}}}));
  for (const char* bad : {"", "[]", "{\"results\": {}}", "{\"results\": [1]}",
                          "{\"results\": [{\"kind\": \"mac-software\"}, 2]}", "{\"x\": 1}"}) {
    EXPECT_TRUE(AppStoreLookup::parse(bad).empty()) << bad;
  }
}

TEST(BrewInstalled, ReadsInstalledPackages) {
  // The warning line before the JSON has to be skipped. beta is installed twice and the last entry
  // decides: version 1.0, and not a dependency because it was also installed on request. Alpha
  // lacks that flag and counts as one. eps has a string where a boolean belongs, which reads as
  // false. A missing version becomes "?", and for a cask installed wins over version, so Zed is
  // 1.5. Entries without a name or token are dropped.
  const std::string text = std::string("Warning: Homebrew is outdated.\n") + R"({
    "formulae": [
      {"name": "beta", "installed": [
        {"version": "0.9", "installed_as_dependency": false},
        {"version": "1.0", "installed_as_dependency": true, "installed_on_request": true}]},
      {"name": "Alpha", "installed": [{"version": "2.0", "installed_as_dependency": true}]},
      {"name": "gamma", "installed": [{"installed_as_dependency": true, "installed_on_request": false}]},
      {"name": "delta", "installed": []},
      {"name": "eps", "installed": [{"installed_as_dependency": "yes"}]},
      {"full_name": "nameless"}
    ],
    "casks": [
      {"token": "aardvark", "version": "2.0"},
      {"token": "Zed", "installed": "1.5", "version": "1.6"},
      {"name": ["no token"]}
    ]
  })";
  // Formulae come before casks, each group sorted by byte value, which puts Zed ahead of aardvark.
  EXPECT_EQ(BrewInstalled::parse(text),
            (std::vector<BrewPackage>{{"Alpha", "2.0", false, true},
                                      {"beta", "1.0", false, false},
                                      {"delta", "?", false, false},
                                      {"eps", "?", false, false},
                                      {"gamma", "?", false, true},
                                      {"Zed", "1.5", true, false},
                                      {"aardvark", "2.0", true, false}}));
  // The prefix keeps a formula and a cask of the same name apart.
  EXPECT_EQ((BrewPackage{"wget", "1", false, false}).id(), "formula:wget");
  EXPECT_EQ((BrewPackage{"zed", "1", true, false}).id(), "cask:zed");
  for (const char* bad : {"", "no json", "[{}]", "{\"formulae\": [1]}", "{broken"}) {
    EXPECT_TRUE(BrewInstalled::parse(bad).empty()) << bad;
  }
}

}  // namespace
}  // namespace kelvo
