/*
 * Checks the removal of tracking parameters from links at three levels: the shape of the parameter
 * tables, the decision for one name on one host, and the rewriting of a whole text. The last test
 * walks the same tables and asks a JavaScript package whether it would remove each entry too,
 * against a fixed set of accepted differences. Adding or dropping a table entry can therefore fail
 * both the pinned sizes and that set. The package test starts node as a child process and needs
 * the package under the source tree, while the others call URLCleaner directly.
 */
#include "Tools/URLCleaner.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/Subprocess.h"

namespace kelvo {
namespace {

// Pins sizes, so a global name added or dropped by accident shows up even where no example uses
// it. For the sites only the hosts are counted, not their parameter names.
TEST(URLCleanerTest, TablesHaveTheirSizes) {
  EXPECT_EQ(URLCleaner::globalParams().names.size(), 39u);
  // Compared as a vector, so the order of the prefixes counts as well as their spelling.
  EXPECT_EQ(URLCleaner::globalParams().prefixes,
            (std::vector<std::string_view>{"utm_", "pk_", "mtm_", "hmb_"}));
  const auto& sites = URLCleaner::siteParams();
  // Must stop the test on a mismatch: the loop below uses positions in sites to index hostCounts,
  // and a ninth site would read past its eight entries.
  ASSERT_EQ(sites.size(), 8u);
  // The counts follow the order of the site table, so moving a site can fail here too. They add up
  // to 17 hosts, and the last test queries each of them.
  const std::vector<std::size_t> hostCounts = {2, 1, 2, 1, 1, 8, 1, 1};
  for (std::size_t i = 0; i < sites.size(); ++i) EXPECT_EQ(sites[i].hosts.size(), hostCounts[i]);
}

TEST(URLCleanerTest, CleanExamples) {
  struct Case {
    std::string text;
    // Empty when there is nothing to offer: the text is not a lone http or https link with a host,
    // or no parameter in it would go. An unchanged link is therefore reported as empty, not as a
    // copy of itself.
    std::optional<std::string> cleaned;
  };
  // In the first case utm_source goes by its prefix, id stays, and the fragment is carried over.
  // When the last parameter goes, the question mark goes with it, but a bare "?" with nothing to
  // remove gives no result. Whatever is kept is kept as written: letter case in scheme and host,
  // user and port, and white space around the link. White space inside the text or words before
  // the link rule it out, and a question mark after "#" belongs to the fragment.
  const std::vector<Case> cases = {
      {"https://example.com/p?utm_source=x&id=5#top", "https://example.com/p?id=5#top"},
      {"https://example.com/p?utm_source=x&utm_medium=y", "https://example.com/p"},
      {"https://example.com/p?utm_source=x&utm_medium=y#f", "https://example.com/p#f"},
      {"http://example.com/?UTM_Source=a&FBCLID=b&keep=1", "http://example.com/?keep=1"},
      {"HTTPS://Example.COM/?gclid=1", "HTTPS://Example.COM/"},
      {"https://example.com/p", std::nullopt},
      {"https://example.com/p?id=5&x=1", std::nullopt},
      {"ftp://example.com/p?utm_source=x", std::nullopt},
      {"example.com/p?utm_source=x", std::nullopt},
      {"https://example.com/p?utm_source=x y", std::nullopt},
      {"see https://example.com/p?utm_source=x", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"https://example.com/p?", std::nullopt},
      {"https:///p?utm_source=x", std::nullopt},
      // Each item on its own: a repeated name goes every time; empty items stay.
      {"https://e.com/?utm_a=1&a=2&utm_a=3&&b", "https://e.com/?a=2&&b"},
      // An encoded underscore is compared as written, and stays.
      {"https://e.com/?utm%5Fsource=1&fbclid=2", "https://e.com/?utm%5Fsource=1"},
      {"  \nhttps://e.com/?fbclid=2\t\n", "  \nhttps://e.com/\t\n"},
      {"https://user:pw@e.com:8080/a/b?x=1&mc_eid=2#frag?utm_source=z",
       "https://user:pw@e.com:8080/a/b?x=1#frag?utm_source=z"},
      // Site parameters go on their sites and subdomains only.
      {"https://www.youtube.com/watch?v=abc&si=xyz&feature=share",
       "https://www.youtube.com/watch?v=abc"},
      {"https://youtu.be/abc?si=xyz", "https://youtu.be/abc"},
      {"https://open.spotify.com/track/1?si=abc", "https://open.spotify.com/track/1"},
      {"https://example.com/?si=abc", std::nullopt},
      {"https://notyoutube.com/?si=abc", std::nullopt},
      {"https://x.com/a/status/1?s=20&t=abc", "https://x.com/a/status/1"},
      {"https://mobile.twitter.com/a?ref_src=twsrc", "https://mobile.twitter.com/a"},
      {"https://example.com/a?s=20&t=abc", std::nullopt},
      {"https://www.amazon.de/dp/B0?ref=sr_1&pd_rd_w=1&pf_rd_p=2&th=1",
       "https://www.amazon.de/dp/B0?th=1"},
      {"https://www.amazon.co.jp/dp/B0?qid=1", "https://www.amazon.co.jp/dp/B0"},
      {"https://example.com/?ref=abc", std::nullopt},
      {"https://www.linkedin.com/in/x?trk=public&lipi=1", "https://www.linkedin.com/in/x"},
      {"https://www.tiktok.com/@u/video/1?is_from_webapp=1&_r=1",
       "https://www.tiktok.com/@u/video/1"},
      {"https://www.reddit.com/r/x?share_id=1&rdt=2", "https://www.reddit.com/r/x"},
      {"https://www.instagram.com/p/1?img_index=1", "https://www.instagram.com/p/1"},
  };
  for (const Case& c : cases) EXPECT_EQ(URLCleaner::clean(c.text), c.cleaned) << c.text;
}

// Asks about one name and one host without any link around them. The Kelvin sign literal below is
// split in two because a hex escape takes in every hex digit that follows, so the "e" of "eywords"
// would otherwise become part of it.
TEST(URLCleanerTest, IsTracking) {
  EXPECT_TRUE(URLCleaner::isTracking("UTM_SOURCE", "example.com"));
  EXPECT_TRUE(URLCleaner::isTracking("pk_campaign", "example.com"));
  // Host and name are both matched without regard to case, and "m." counts as a subdomain of the
  // listed domain.
  EXPECT_TRUE(URLCleaner::isTracking("si", "M.YouTube.com"));
  EXPECT_FALSE(URLCleaner::isTracking("si", "example.com"));
  EXPECT_TRUE(URLCleaner::isTracking("pd_rd_x", "amazon.com"));
  // The listed domain has to end the host: here "amazon.com" stands at the front, and the host
  // really belongs to another domain.
  EXPECT_FALSE(URLCleaner::isTracking("pd_rd_x", "amazon.com.evil.net"));
  EXPECT_FALSE(URLCleaner::isTracking("utm%5Fsource", "example.com"));
  EXPECT_FALSE(URLCleaner::isTracking("id", "example.com"));
  // Lower-cased in full: a Kelvin sign reads as "k".
  EXPECT_TRUE(
      URLCleaner::isTracking("\xE2\x84\xAA"
                             "eywords",
                             "amazon.com"));
}

// The host a copied link of each listed domain usually has.
std::string sampleHost(std::string_view listed) {
  if (listed == "youtu.be" || listed == "x.com" || listed == "twitter.com")
    return std::string(listed);
  if (listed == "spotify.com") return "open.spotify.com";
  return "www." + std::string(listed);
}

// Every parameter removed on a host is one the tidy-url package (pinned in the test tools'
// lockfile) removes there too, except those listed: one run of node for the whole table.
TEST(URLCleanerTest, RemovedParametersAreInTidyUrlLists) {
  // The order of this list matters: the script prints one answer per entry, and the answers are
  // matched back by position alone.
  std::vector<std::pair<std::string, std::string>> queries;  // host, name or "prefix*"
  // Turns one parameter set into queries for one host. A prefix gets a trailing "*", so "utm_" is
  // sent as "utm_*" and counts as found when at least one name the package removes there starts
  // with "utm_".
  auto addFor = [&](const std::string& host, const std::vector<std::string_view>& names,
                    const std::vector<std::string_view>& prefixes) {
    for (auto n : names) queries.emplace_back(host, std::string(n));
    for (auto p : prefixes) queries.emplace_back(host, std::string(p) + "*");
  };
  const auto& global = URLCleaner::globalParams();
  // The global set is asked for on a neutral host, so only package rules whose pattern also
  // matches example.com can confirm it.
  addFor("example.com", global.names, global.prefixes);
  for (const auto& site : URLCleaner::siteParams())
    for (auto host : site.hosts) addFor(sampleHost(host), site.names, site.prefixes);
  std::string input;
  for (const auto& [host, name] : queries) input += host + "\t" + name + "\n";
  // For each line the script gathers the names from the rules that match the host, trimmed and
  // lower-cased, then prints 1 or 0. Rules marked match_href are tried on a full address instead
  // of the bare host. Resetting lastIndex is needed because a global or sticky JavaScript pattern
  // resumes where its last match ended, which would make an answer depend on the lines before it.
  const std::string script = R"(
const {TidyURL} = require('tidy-url');
const lines = require('fs').readFileSync(0, 'utf8').split('\n').filter(l => l.length);
for (const l of lines) {
  const [host, name] = l.split('\t');
  const names = new Set();
  for (const rule of TidyURL.expandedRules) {
    rule.match.lastIndex = 0;
    const subject = rule.match_href === true ? 'https://' + host + '/' : host;
    if (rule.match.exec(subject) !== null) for (const n of rule.rules || []) names.add(n.trim().toLowerCase());
  }
  const found = name.endsWith('*') ? [...names].some(n => n.startsWith(name.slice(0, -1))) : names.has(name);
  console.log(found ? 1 : 0);
}
)";
  test::RunOptions options;
  options.input = input;
  // Code given to node with -e has no file of its own to resolve packages from, so NODE_PATH
  // points require at the installed modules.
  options.environment["NODE_PATH"] =
      std::string(KELVO_SOURCE_DIR) + "/tests/mcp-client/node_modules";
  const test::RunResult result = test::run({"node", "-e", script}, options);
  ASSERT_EQ(result.status, 0) << result.err;
  std::istringstream out(result.out);
  // A set sorts the differences and merges repeats, so the comparison at the end does not depend
  // on the order of the tables.
  std::set<std::string> missing;
  for (const auto& [host, name] : queries) {
    int found = -1;
    // Fails if the script printed fewer answers than there were queries, rather than pairing
    // entries with stale values.
    ASSERT_TRUE(out >> found);
    if (found == 0) missing.insert(host + " " + name);
  }
  std::string listed;
  for (const auto& m : missing) listed += m + "\n";
  // The differences, for the record: click identifiers of other ad networks, mail and CRM
  // tokens the package does not list, and share parameters of the short-link and new domains.
  const std::set<std::string> known = {"example.com _gl",
                                       "example.com dclid",
                                       "example.com ef_id",
                                       "example.com epik",
                                       "example.com gbraid",
                                       "example.com hmb_*",
                                       "example.com igsh",
                                       "example.com igshid",
                                       "example.com li_fat_id",
                                       "example.com msclkid",
                                       "example.com rb_clickid",
                                       "example.com s_cid",
                                       "example.com srsltid",
                                       "example.com ss_campaign_id",
                                       "example.com ss_source",
                                       "example.com trk_contact",
                                       "example.com trk_module",
                                       "example.com trk_msg",
                                       "example.com trk_sid",
                                       "example.com ttclid",
                                       "example.com twclid",
                                       "example.com wbraid",
                                       "example.com wickedid",
                                       "example.com yclid",
                                       "twitter.com t",
                                       "www.amazon.ca dib",
                                       "www.amazon.ca dib_tag",
                                       "www.amazon.co.jp dib",
                                       "www.amazon.co.jp dib_tag",
                                       "www.amazon.co.uk dib",
                                       "www.amazon.co.uk dib_tag",
                                       "www.amazon.com dib",
                                       "www.amazon.com dib_tag",
                                       "www.amazon.de dib",
                                       "www.amazon.de dib_tag",
                                       "www.amazon.es dib",
                                       "www.amazon.es dib_tag",
                                       "www.amazon.fr dib",
                                       "www.amazon.fr dib_tag",
                                       "www.amazon.it dib",
                                       "www.amazon.it dib_tag",
                                       "www.instagram.com img_index",
                                       "www.linkedin.com refid",
                                       "www.tiktok.com _t",
                                       "www.youtube.com pp",
                                       "www.youtube.com si",
                                       "x.com ref_src",
                                       "x.com ref_url",
                                       "x.com s",
                                       "x.com t",
                                       "youtu.be feature",
                                       "youtu.be pp",
                                       "youtu.be si"};
  EXPECT_EQ(missing, known) << listed;
}

}  // namespace
}  // namespace kelvo
