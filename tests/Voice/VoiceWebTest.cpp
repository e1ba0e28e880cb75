#include "Voice/VoiceWeb.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/Subprocess.h"

namespace kelvo {
namespace {

using Address = std::optional<std::string>;

TEST(VoiceWeb, SpokenSitesBecomeAddresses) {
  const Address github = "https://" + VoiceWeb::knownSites().at("github");
  struct Row {
    const char* spoken;
    Address address;
  };
  const Row rows[] = {
      {"GitHub", github},
      {"the github", github},
      {"github", github},
      {"booking dot com", "https://" + VoiceWeb::knownSites().at("booking com")},
      {"Booking.com", "https://" + VoiceWeb::knownSites().at("booking com")},
      {"example dot org", "https://example.org"},
      {"example.org", "https://example.org"},
      {"my site dot com", "https://mysite.com"},
      {"the verge dot com", "https://theverge.com"},
      {"example dot co dot uk", "https://exampleco.uk"},
      {"HTTPS://Example.COM/Some/Path", "https://example.com/some/path"},
      {"  http://Example.com  ", "http://example.com"},
      {"example", std::nullopt},
      {"com", std::nullopt},
      {"example.xyz", "https://example.xyz"},
      {"example xyz", std::nullopt},
      {"caf\u00E9 dot com", "https://cafe.com"},
      {"e\u0903 dot com", std::nullopt},  // a mark is no letter of a host
      // Whatever stands before an "@" would pass for the site while the host after it opens.
      {"bank.example@evil.example", std::nullopt},
      {"https://bank.example@evil.example", std::nullopt},
      {"http://user:pass@evil.example/login", std::nullopt},
      {"@evil.example", std::nullopt},
      {"https://", std::nullopt},
      {"a.b c", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(VoiceWeb::siteURL(row.spoken), row.address) << row.spoken;
  EXPECT_EQ(VoiceWeb::knownSites().size(), 30u);
  EXPECT_EQ(VoiceWeb::tlds().size(), 17u);
}

TEST(VoiceWeb, SearchPagesDirectionsAndDrafts) {
  EXPECT_EQ(VoiceWeb::siteSearchURL(VoiceSite::youtube, "  lo-fi beats "),
            "https://www.youtube.com/results?search_query=lo-fi%20beats");
  EXPECT_EQ(VoiceWeb::siteSearchURL(VoiceSite::youtube, " \t\n "), std::nullopt);
  EXPECT_EQ(VoiceWeb::googleURL("c++ tutorial"),
            "https://www.google.com/search?q=c%2B%2B%20tutorial");
  EXPECT_EQ(VoiceWeb::directionsURL("  "), std::nullopt);
  EXPECT_EQ(VoiceWeb::directionsURL("the airport"), "https://maps.apple.com/?daddr=the%20airport");
  EXPECT_EQ(VoiceWeb::mailtoURL("Sam", std::nullopt, "Running late"),
            "mailto:?body=Running%20late");
  EXPECT_EQ(VoiceWeb::mailtoURL("sam@example.com", "", ""), "mailto:sam@example.com");
  EXPECT_EQ(VoiceWeb::mailtoURL("sam @example.com", "Hi", ""), "mailto:?subject=Hi");
  EXPECT_EQ(VoiceWeb::mailtoURL(std::nullopt, std::nullopt, ""), "mailto:");
}

// Every address goes through the standard library's parser of another language, which must
// split it and give back exactly the values put in.
TEST(VoiceWeb, AddressesSplitBackIntoWhatWasSaid) {
  const std::vector<std::string> values = {
      "c++ tutorial",
      "a&b=c",
      "1+1=2",
      "#hashtag",
      "100% sure",
      "caf\u00E9",
      "\U0001F600 party",
      "a?b/c:d@e",
      "x%41y",
      "'quoted' (and) *starred*, ok;",
  };
  struct Case {
    Address address;
    std::string key;    // the query name that holds the value
    std::string value;  // what it must decode to
  };
  std::vector<Case> cases;
  for (const std::string& v : values) {
    const std::string spoken = "  " + v + "\n";
    for (VoiceSite site : VoiceSiteInfo::allCases()) {
      const char* key = site == VoiceSite::youtube     ? "search_query"
                        : site == VoiceSite::amazon    ? "k"
                        : site == VoiceSite::wikipedia ? "search"
                                                       : "q";
      cases.push_back({VoiceWeb::siteSearchURL(site, spoken), key, v});
    }
    cases.push_back({VoiceWeb::directionsURL(spoken), "daddr", v});
    cases.push_back({VoiceWeb::googleURL(spoken), "q", v});
  }
  struct Draft {
    std::optional<std::string> to;
    std::optional<std::string> subject;
    std::string body;
  };
  std::vector<Draft> drafts = {{"a@b.com?bcc=x@y.com", "Hi & bye", "1+1=2 #x"},
                               {"sam@example.com", std::nullopt, "caf\u00E9 \U0001F600 100%"},
                               {"a#b@c.com", "=", "+"}};
  std::vector<Address> mails;
  for (const Draft& d : drafts) mails.push_back(VoiceWeb::mailtoURL(d.to, d.subject, d.body));

  std::string input;
  for (const Case& c : cases) {
    ASSERT_TRUE(c.address) << c.value;
    input += nlohmann::json({{"url", *c.address}}).dump() + "\n";
  }
  for (const Address& m : mails) {
    ASSERT_TRUE(m);
    input += nlohmann::json({{"url", *m}}).dump() + "\n";
  }
  test::RunOptions options;
  options.input = input;
  const test::RunResult result = test::run(
      {"python3", std::string(KELVO_SOURCE_DIR) + "/tests/Voice/oracles/addresses.py"}, options);
  ASSERT_EQ(result.status, 0) << result.err;
  std::vector<nlohmann::json> split;
  std::size_t start = 0;
  for (std::size_t end; (end = result.out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    split.push_back(nlohmann::json::parse(result.out.substr(start, end - start)));
  }
  ASSERT_EQ(split.size(), cases.size() + mails.size());

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const nlohmann::json& parts = split[i];
    EXPECT_EQ(parts["scheme"], "https") << *cases[i].address;
    EXPECT_EQ(parts["fragment"], "") << *cases[i].address;
    EXPECT_EQ(parts["query"], nlohmann::json({{cases[i].key, {cases[i].value}}}))
        << *cases[i].address;
  }
  for (std::size_t i = 0; i < mails.size(); ++i) {
    const nlohmann::json& parts = split[cases.size() + i];
    const Draft& d = drafts[i];
    EXPECT_EQ(parts["scheme"], "mailto") << *mails[i];
    EXPECT_EQ(parts["fragment"], "") << *mails[i];
    EXPECT_EQ(parts["decodedPath"], *d.to) << *mails[i];  // the recipient whole
    nlohmann::json query = nlohmann::json::object();
    if (d.subject) query["subject"] = {*d.subject};
    query["body"] = {d.body};
    EXPECT_EQ(parts["query"], query) << *mails[i];
  }
}

}  // namespace
}  // namespace kelvo
