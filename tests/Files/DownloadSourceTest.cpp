/*
 * Checks how a download's address is reduced to a vendor, the label just before the domain suffix.
 * Tables cover full addresses and bare hosts. A further test runs a Python script over a list of
 * hosts, compares its answers with those of vendor, and sorts each difference into a kind that is
 * expected or reports it as a failure. That test needs python3 at the path given below.
 */
#include "Files/DownloadSource.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/BuildPaths.h"
#include "support/Subprocess.h"

namespace kelvo {
namespace {

using DownloadSource::vendor;

// Sizes are pinned, so a change to either table has to be repeated here.
TEST(DownloadSourceTest, TablesHaveTheirSizes) {
  EXPECT_EQ(DownloadSource::twoPartSuffixes().size(), 18u);
  EXPECT_EQ(DownloadSource::neutralHosts().size(), 23u);
  EXPECT_TRUE(DownloadSource::neutralHosts().contains("localhost"));
}

TEST(DownloadSourceTest, VendorOfAddresses) {
  struct Case {
    std::optional<std::string> origin;
    std::optional<std::string> data;
    std::optional<std::string> vendor;
  };
  const Case cases[] = {
      {"https://billing.example.com/invoices/1", std::nullopt, "example"},
      {std::nullopt, "https://billing.example.com/invoices/1", "example"},
      {"https://www.example.co.uk/x", std::nullopt, "example"},
      {"https://shop.example.com.au/", std::nullopt, "example"},
      {"https://co.uk/", std::nullopt, "co"},
      {"https://bucket.s3.amazonaws.com/f.pdf", "https://files.example.org/f.pdf", "example"},
      {"https://mail.google.com/mail/u/0", "https://files.example.org/f.pdf", "example"},
      {"https://192.168.1.20/", std::nullopt, std::nullopt},
      {"http://192.168.1.20:8080/bill.pdf", std::nullopt, std::nullopt},
      {"http://localhost:3000/x", std::nullopt, std::nullopt},
      {"http://printer/x", std::nullopt, std::nullopt},
      {"not a url", "https://Billing.EXAMPLE.com/x", "example"},
      {"", "https://acme.io", "acme"},
      {"file:///Users/u/x.pdf", std::nullopt, std::nullopt},
      {"mailto:bills@example.com", std::nullopt, std::nullopt},
      // IP literals: brackets removed before the numeric test; hexadecimal digits count.
      {"http://[::1]:8080/x", std::nullopt, std::nullopt},
      {"http://[2001:db8::1]/x", std::nullopt, std::nullopt},
      {"http://[64:ff9b::192.0.2.33]/x", std::nullopt, std::nullopt},
      {"https://my-shop.example.com/", std::nullopt, "example"},
      {"https://www.my-shop.com/", std::nullopt, "my-shop"},
      {"https://wwwshop.com/", std::nullopt, "wwwshop"},
      {"https://example.com./", std::nullopt, "example"},
      {"https://a..b/", std::nullopt, std::nullopt},
      {"https://ex%41mple.com/", "https://files.example.org/f.pdf", "example"},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vendor(c.origin, c.data), c.vendor)
        << c.origin.value_or("(none)") << " | " << c.data.value_or("(none)");
  }
}

// The same rule on bare hosts. A neutral host is matched at label borders, so "notamazonaws.com"
// keeps its vendor, and "slack.com" has one although "files.slack.com" has none. One final dot is
// accepted, two are not.
TEST(DownloadSourceTest, VendorOfHosts) {
  struct Case {
    const char* host;
    std::optional<std::string> vendor;
  };
  const Case cases[] = {
      {"example.com", "example"},
      {"www.www.example.com", "example"},
      {"www.com", std::nullopt},  // "www." is dropped, leaving one label
      {"www", std::nullopt},
      {"s3.amazonaws.com", std::nullopt},
      {"notamazonaws.com", "notamazonaws"},
      {"raw.githubusercontent.com", std::nullopt},
      {"files.slack.com", std::nullopt},
      {"slack.com", "slack"},
      {"10.0.0.1", std::nullopt},
      {"::1", std::nullopt},
      {"\u0661\u0662.\u0663", std::nullopt},  // digits of another script are digits
      {"[::1]", std::nullopt},
      {"[v1.abc.def]", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      // An empty label or an escape makes no valid host; a final dot is the root, no label.
      {"a..b", std::nullopt},
      {".example.com", std::nullopt},
      {"shop..example.com", std::nullopt},
      {"example.com..", std::nullopt},
      {"example.com.", "example"},
      {"ex%41mple.com", std::nullopt},
      {"billing.ex%2ample.com", std::nullopt},
      {"example.co.jp", "example"},
      {"co.jp", "co"},
  };
  // The string_view picks the overload that takes a bare host.
  for (const Case& c : cases) EXPECT_EQ(vendor(std::string_view(c.host)), c.vendor) << c.host;
}

// The rule against the public suffix list Debian ships, read by an independent script. The
// rule knows only 18 two-label suffixes, so it must agree wherever the list's suffix is one
// label or one of those; the other differences fall in the kinds named below, and any
// difference outside them fails.
TEST(DownloadSourceTest, AgreesWithThePublicSuffixListWhereItKnowsTheSuffix) {
  // Grouped by the difference expected from the list. Order matters, since the answers are matched
  // to the hosts by position.
  const std::vector<std::string> hosts = {
      "example.com", "billing.example.com", "www.example.com", "a.b.c.example.net", "example.org",
      "example.io", "app.example.dev", "example.de", "shop.example.fr", "example.nl", "example.ch",
      "example.at", "example.se", "example.it", "example.es", "example.co", "example.ai",
      "example.app", "example.xyz", "store.example.shop", "example.co.uk", "www.example.co.uk",
      "example.org.uk", "dept.example.ac.uk", "example.com.au", "shop.example.com.au",
      "example.net.au", "example.co.nz", "example.co.jp", "example.co.in", "example.com.br",
      "example.com.mx", "example.co.za", "example.com.sg", "example.com.hk", "example.co.kr",
      "example.com.tr", "example.com.ar", "example.co.il", "example.com.cn", "co.uk", "com.au",
      "co.jp",
      // Suffixes of two or more labels that the rule does not know.
      "example.gov.uk", "example.ltd.uk", "example.me.uk", "example.gv.at", "example.co.at",
      "example.or.at", "example.com.pl", "example.net.pl", "example.com.tw", "example.co.th",
      "example.ne.jp", "example.or.jp", "example.ac.jp", "example.com.my", "example.com.vn",
      "example.org.au", "example.edu.au", "example.gov.au", "example.com.ua", "example.co.id",
      "example.com.ph", "example.com.pk", "example.com.eg", "example.com.sa", "example.org.il",
      "example.ac.il", "example.net.nz", "example.org.nz", "example.gc.ca", "example.qc.ca",
      "example.k12.ca.us", "example.city.kawasaki.jp", "a.b.kawasaki.jp", "example.x.ck", "www.ck",
      // Private suffixes of hosting services in the list.
      "someone.github.io", "someone.gitlab.io", "blog.blogspot.com", "app.herokuapp.com",
      "project.appspot.com", "site.netlify.app", "site.vercel.app", "x.pages.dev",
      "bucket.s3.amazonaws.com", "d111.cloudfront.net", "x.azurewebsites.net", "x.firebaseapp.com",
      "x.web.app", "x.workers.dev", "x.fly.dev",
      // Neutral hosts (no vendor by design).
      "files.slack.com", "raw.githubusercontent.com", "dl.dropboxusercontent.com",
      "drive.google.com", "mail.google.com", "outlook.live.com", "storage.googleapis.com",
      "x.blob.core.windows.net",
      // Plain hosts with long names and hyphens.
      "my-shop.example.com", "mail.my-company.co.uk", "cdn.shop.example.org", "www.co.uk"};

  // The script reads the hosts from its standard input, one to a line.
  test::RunOptions options;
  for (const auto& host : hosts) options.input += host + "\n";
  const test::RunResult oracle = test::run(
      {"/usr/bin/python3", std::string(KELVO_SOURCE_DIR) + "/tests/Files/data/psl_oracle.py"},
      options);
  // Checked before the output is read, so that a script that failed shows its own error text and
  // not a missing answer.
  ASSERT_EQ(oracle.status, 0) << oracle.err;
  std::istringstream lines(oracle.out);

  // A map keeps the kinds in alphabetical order, so the summary is the same from run to run.
  std::map<std::string, std::vector<std::string>> differences;
  std::size_t agreed = 0;
  // Reads one answer per host in step with the list; a missing line ends the test, because later
  // answers could no longer be assigned.
  for (const auto& host : hosts) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line)) << host;
    // An answer is a label, a tab and the suffix: "example", tab, "co.uk" splits into "example"
    // and "co.uk". The label "none" stands for no vendor.
    const std::size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const std::string label = line.substr(0, tab);
    const std::string suffix = line.substr(tab + 1);
    const std::optional<std::string> expected =
        label == "none" ? std::nullopt : std::optional<std::string>(label);
    const std::optional<std::string> ours = vendor(std::string_view(host));
    if (ours == expected) {
      ++agreed;
      continue;
    }
    // One more than the number of dots: "co.uk" has one dot and two labels.
    const std::size_t suffixLabels = 1 + std::count(suffix.begin(), suffix.end(), '.');
    std::string kind;
    bool neutral = false;
    // The added dot keeps the match to whole labels, so a host that merely ends in the same
    // letters is not taken for a subdomain.
    for (std::string_view n : DownloadSource::neutralHosts()) {
      if (host == n || host.ends_with("." + std::string(n))) neutral = true;
    }
    // The first branch that fits names the difference, so a neutral host with an unknown suffix is
    // filed as neutral. It must also have given no vendor; a neutral host that gave one has to fit
    // another branch or fail.
    if (neutral && !ours) {
      kind = "neutral host";
    } else if (!expected && ours) {
      // The list finds no label before the suffix, while the rule still gives one, as "co" for
      // "co.uk".
      kind = "host is itself a public suffix";
    } else if (host.starts_with("www.") && expected == "www") {
      kind = "www label dropped";
    } else if (suffixLabels >= 2 && !DownloadSource::twoPartSuffixes().contains(suffix)) {
      // For "example.gov.uk" the rule takes "uk" alone as the suffix and so gives "gov". A suffix
      // in the table does not excuse a difference.
      kind = "suffix the rule does not know";
    } else {
      // Records the failure without ending the test, so the remaining hosts are still compared.
      ADD_FAILURE() << host << ": ours " << ours.value_or("(none)") << ", list "
                    << expected.value_or("(none)") << " (suffix " << suffix << ")";
      continue;
    }
    differences[kind].push_back(host + " (ours " + ours.value_or("none") + ", list " +
                                expected.value_or("none") + ")");
  }
  std::ostringstream summary;
  summary << agreed << " of " << hosts.size() << " agree\n";
  for (const auto& [kind, list] : differences) {
    summary << kind << " (" << list.size() << "):";
    for (const auto& entry : list) summary << " " << entry << ";";
    summary << "\n";
  }
  // Printed on success too, so that a difference that moves from one kind to another can be seen.
  std::printf("%s", summary.str().c_str());
  // Differences of an expected kind do not fail the test, so these floors do: one keeps the list
  // from shrinking, the other keeps agreement from giving way to expected differences.
  EXPECT_GE(hosts.size(), 100u);
  EXPECT_GE(agreed, 40u);
}

}  // namespace
}  // namespace kelvo
