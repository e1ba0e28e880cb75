/*
 * Tests how a template such as "~/Archive/{year}/{client}" becomes a destination folder, and which
 * destinations filing may use. Values for client and vendor are first cleaned into folder names,
 * while year and month come from the date as seen in a given time zone. Resolving leaves "." and
 * ".." in the path; the separate check on destinations resolves them before it decides. The dates
 * are compared with python3 as an independent reference.
 */
#include "Files/DestinationTemplate.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/Subprocess.h"

namespace kelvo {
namespace {

using std::nullopt;

// The id must be one the time zone database knows, since the result is dereferenced directly.
calendar::TimeZone zone(const char* id) {
  return *calendar::TimeZone::named(id);
}

// 2024-03-05 12:00:00 UTC.
constexpr Date march5 = 1709640000;

TEST(DestinationTemplate, FolderNames) {
  struct Case {
    std::string name;
    std::string expected;
  };
  // Spaces are trimmed before leading dots are removed, which is why ". .x" keeps its inner space.
  // The limit is 80 characters as a reader sees them: after 79 x, the e with its combining accent
  // is the 80th and stays whole, and the z is cut.
  const Case cases[] = {
      {"a/b:c", "a-b-c"},
      {".hidden", "hidden"},
      {"...", ""},
      {"  ", ""},
      {"Acme\tLtd", "AcmeLtd"},  // a tab is a control character, wherever it is
      {"Ac\u200Bme", "Acme"},    // so is a format character
      {" \n Acme \n", "Acme"},
      {". .x", " .x"},  // only the leading dots go, then nothing is trimmed
      {"Acme: Europe/West", "Acme- Europe-West"},
      {std::string(100, 'x'), std::string(80, 'x')},
      {std::string(79, 'x') + "e\u0301z", std::string(79, 'x') + "e\u0301"},  // whole characters
      {"bad\xff", "bad\uFFFD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DestinationTemplate::folderName(c.name), c.expected) << c.name;
  }
}

TEST(DestinationTemplate, Resolves) {
  struct Case {
    std::string templateText;
    std::optional<std::string> client;
    std::optional<std::string> vendor;
    std::optional<std::string> expected;
  };
  // A piece with a known token that has no value is dropped whole, fixed text included, so "Client
  // {client}" vanishes and x follows Clients directly. An unknown token such as {other} stays as
  // written. Empty pieces go and spaces around a piece are trimmed, but dots are kept. Text that
  // does not start at "/" or "~" gives nothing.
  const Case cases[] = {
      {"~/Documents/Invoices/{client}", "Acme: Europe/West", nullopt,
       "/Users/me/Documents/Invoices/Acme- Europe-West"},
      {"~/Documents/Invoices/{client}", nullopt, nullopt, "/Users/me/Documents/Invoices"},
      {"~/Documents/Receipts/{year}", nullopt, nullopt, "/Users/me/Documents/Receipts/2024"},
      {"~/Archive/{year}-{month}/{vendor}", nullopt, ".hidden co",
       "/Users/me/Archive/2024-03/hidden co"},
      {"  ~/Pictures/Downloads/ ", nullopt, nullopt, "/Users/me/Pictures/Downloads"},
      {"", nullopt, nullopt, nullopt},
      {"   \n", nullopt, nullopt, nullopt},
      {"Documents/Invoices", nullopt, nullopt, nullopt},
      {"~other/Documents", nullopt, nullopt, nullopt},
      {"~", nullopt, nullopt, "/Users/me"},
      {"/Volumes/Backup/{year}", nullopt, nullopt, "/Volumes/Backup/2024"},
      {"~/Documents/ Invoices /{year}", nullopt, nullopt, "/Users/me/Documents/Invoices/2024"},
      {"~/Clients/Client {client}/x", nullopt, nullopt, "/Users/me/Clients/x"},
      {"~/Clients/{client}", "...", nullopt, "/Users/me/Clients"},  // sanitised to nothing
      {"~/{client}/{client}-{vendor}", "A", "B", "/Users/me/A/A-B"},
      // A value is never read for tokens itself.
      {"~/{client}/{month}", "{year}", nullopt, "/Users/me/{year}/03"},
      {"~/a//./../{other}", nullopt, nullopt, "/Users/me/a/./../{other}"},
      {"/{client}", nullopt, nullopt, "/"},
  };
  for (const Case& c : cases) {
    const FilingTokens tokens(c.client, c.vendor, march5);
    // The zone is fixed to UTC, where march5 is noon, so {year} and {month} give 2024 and 03 on
    // any machine.
    EXPECT_EQ(DestinationTemplate::resolve(c.templateText, tokens, "/Users/me", zone("UTC")),
              c.expected)
        << c.templateText;
  }
}

TEST(DestinationTemplate, YearAndMonthFollowTheZone) {
  // 2024-12-31 23:30 UTC is already 2025 in Berlin, still 2024 in New York.
  const FilingTokens tokens(nullopt, nullopt, 1735687800);
  // Berlin is an hour ahead in winter, so 23:30 becomes 00:30 on 1 January. New York is five hours
  // behind, at 18:30 on 31 December.
  EXPECT_EQ(DestinationTemplate::resolve("~/R/{year}-{month}", tokens, "/h", zone("Europe/Berlin")),
            "/h/R/2025-01");
  EXPECT_EQ(
      DestinationTemplate::resolve("~/R/{year}-{month}", tokens, "/h", zone("America/New_York")),
      "/h/R/2024-12");
  // A date the calendar cannot place fills neither.
  const FilingTokens nowhere(nullopt, nullopt, std::numeric_limits<double>::quiet_NaN());
  // With no year to fill in, the {year} piece is dropped as for a missing client, and x moves up.
  EXPECT_EQ(DestinationTemplate::resolve("~/R/{year}/x", nowhere, "/h", zone("UTC")), "/h/R/x");
}

// Year and month across the turn of a year, for zones on both sides of UTC, as python3's
// zoneinfo has them (run once for the table).
TEST(DestinationTemplate, YearAndMonthMatchZoneinfo) {
  struct Case {
    Date date;
    const char* zone;
  };
  const std::vector<Case> cases = {
      {1735687800, "Asia/Tokyo"},        // 2024-12-31 23:30 UTC
      {1735687800, "America/New_York"},  //
      {1735687800, "UTC"},
      {1735698600, "America/New_York"},     // 2025-01-01 02:30 UTC
      {1704065400, "Asia/Tokyo"},           // 2023-12-31 23:30 UTC
      {1709163000, "Pacific/Kiritimati"},   // 2024-02-28 23:30 UTC, already 29 February there
      {1711929599, "America/Los_Angeles"},  // 2024-03-31 23:59:59 UTC
  };
  // Prints the path in the form that resolve() gives for "~/R/{year}/{month}" with home /h,
  // zero-padded, so the two outputs can be compared as plain text.
  std::string script =
      "import sys, datetime, zoneinfo\n"
      "for a in sys.argv[1:]:\n"
      "  t, z = a.split(' ')\n"
      "  d = datetime.datetime.fromtimestamp(int(t), zoneinfo.ZoneInfo(z))\n"
      "  print('/h/R/%04d/%02d' % (d.year, d.month))\n";
  // With -c, Python puts "-c" in sys.argv[0], so the cases added below start at index 1, where the
  // script begins reading.
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
  for (const Case& c : cases) {
    // Cast to an integer first: to_string of a floating-point date would give "1735687800.000000",
    // which Python's int() rejects.
    argv.push_back(std::to_string(static_cast<long long>(c.date)) + " " + c.zone);
  }
  const test::RunResult run = test::run(argv);
  ASSERT_EQ(run.status, 0) << run.err;
  std::string ours;
  for (const Case& c : cases) {
    const FilingTokens tokens(nullopt, nullopt, c.date);
    // A template that gives nothing adds a "none" line, so it shows up as a mismatch and the later
    // lines stay aligned.
    ours += DestinationTemplate::resolve("~/R/{year}/{month}", tokens, "/h", zone(c.zone))
                .value_or("none") +
            "\n";
  }
  EXPECT_EQ(ours, run.out);
}

TEST(FilingSafety, Allows) {
  struct Case {
    std::string destination;
    bool allowed;
  };
  // The destination is resolved by text and then tested piece by piece below the home folder.
  // /Users/me/Documents/../Library/Invoices becomes /Users/me/Library/Invoices and is refused for
  // its first piece. Bundle extensions are matched without regard to case, as Tool.APP shows.
  // /Users/meg shares the text of the home folder but not its component, and a path outside the
  // home folder is refused even if it is absolute.
  const Case cases[] = {
      {"/Users/me", true},
      {"/Users/me/", true},
      {"~", true},
      {"~/Documents/Invoices", true},
      {"/Users/me/Documents/Invoices", true},
      {"/Users/me/Documents/library", true},       // the top-folder test is case-sensitive
      {"/Users/me/Documents/Applications", true},  // only the first piece is tested
      {"/Users/me/Documents/a.b", true},
      {"/Users/me/Library/Invoices", false},
      {"/Users/me/Library", false},
      {"/Users/me/Applications/x", false},
      {"/Users/me/Documents/.private", false},
      {"/Users/me/.config", false},
      {"/Users/me/Documents/Tool.app/Contents", false},
      {"/Users/me/Documents/Tool.APP", false},
      {"/Users/me/Music/Music Library.musiclibrary", false},
      {"/Users/me/x.framework", false},
      {"/Users/me/Pictures/P.photoslibrary/y", false},
      {"/Users/me/x.bundle", false},
      {"/Users/me/Documents/../Library/Invoices", false},
      {"/Users/me/Documents/../../other", false},
      {"/Users/me/./Documents//x/", true},
      {"/Users/meg/x", false},
      {"/Users", false},
      {"/Volumes/Backup/2024", false},
      {"/tmp", false},
      {"Documents", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FilingSafety::allows(c.destination, "/Users/me"), c.allowed) << c.destination;
  }
  // The home folder is normalised as well, so a trailing slash or a "." in it makes no difference.
  EXPECT_TRUE(FilingSafety::allows("/Users/me/Documents", "/Users/me/"));
  EXPECT_TRUE(FilingSafety::allows("/Users/me/Documents", "/Users/./me"));
  // A home that is not absolute admits nothing: "" would otherwise admit every absolute path.
  EXPECT_FALSE(FilingSafety::allows("/Users/me/Documents", ""));
  // The destination lies under this home by text, yet it is refused because neither path is
  // absolute.
  EXPECT_FALSE(FilingSafety::allows("Users/me/Documents", "Users/me"));
}

}  // namespace
}  // namespace kelvo
