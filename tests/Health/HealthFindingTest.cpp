/*
 * Checks the texts, JSON forms and titles that stand for health alerts and their suggested fixes.
 * Kinds and fixes are turned into text, read back and compared with the start value, so the writer
 * and the reader are held to one format. The written fixes also go through python3 in one run, as
 * a judge that shares no code with the C++ side. A table of hand-written inputs then shows what
 * the reader accepts and how it reports a refusal.
 */
#include "Health/HealthFinding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Subprocess.h"

namespace kelvo {
namespace {

TEST(HealthAlertKindTest, TextsInOrder) {
  // The names are gathered in the order of allHealthAlertKinds, so the comparison after the loop
  // fails on a renamed, added, missing or moved kind.
  std::vector<std::string> texts;
  for (HealthAlertKind kind : allHealthAlertKinds) {
    texts.emplace_back(toString(kind));
    EXPECT_EQ(healthAlertKindFromString(toString(kind)), kind);
    auto back = healthAlertKindFromJSON(toJSON(kind));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back.value, kind);
  }
  EXPECT_EQ(texts,
            (std::vector<std::string>{"cpu", "memory", "disk", "battery", "drain", "temperature"}));
  EXPECT_EQ(toJSON(HealthAlertKind::drain), R"("drain")");
  // Reading matches the whole text exactly: another letter case, a trailing space or a JSON number
  // is refused, not mapped to the nearest kind.
  EXPECT_EQ(healthAlertKindFromString("Drain"), std::nullopt);
  EXPECT_EQ(healthAlertKindFromString(""), std::nullopt);
  EXPECT_FALSE(healthAlertKindFromJSON(R"("cpu ")"));
  EXPECT_FALSE(healthAlertKindFromJSON("1"));
}

// Our own text must be the compact form byte for byte, and python3 must read it as the form
// written out by hand.
TEST(HealthFixJsonTest, WrittenFormsMatchWhatPythonReads) {
  // An absent optional is left out of the text and not written as null. Accented letters stay as
  // they are while quotes are escaped, and the largest 64-bit byte count keeps all its digits.
  const std::vector<std::pair<HealthFix, std::string>> cases = {
      {HealthFix{HealthFix::Quit{"Xcode", 812, std::nullopt}},
       R"({"quit":{"name":"Xcode","pid":812}})"},
      {HealthFix{HealthFix::Quit{"Caf\u00e9 \"Bar\"", -5, "/Applications/Caf\u00e9.app"}},
       R"({"quit":{"name":"Café \"Bar\"","pid":-5,"bundlePath":"/Applications/Café.app"}})"},
      {HealthFix{HealthFix::FreeSpace{std::nullopt, 0}}, R"({"freeSpace":{"bytes":0}})"},
      {HealthFix{HealthFix::FreeSpace{"Developer caches", 9'223'372'036'854'775'807}},
       R"({"freeSpace":{"category":"Developer caches","bytes":9223372036854775807}})"},
      {HealthFix::openProcesses(), R"({"openProcesses":{}})"},
      {HealthFix::openBatterySettings(), R"({"openBatterySettings":{}})"},
      {HealthFix::none(), R"({"none":{}})"},
  };
  std::string input;
  for (const auto& [fix, text] : cases) {
    EXPECT_EQ(toJSON(fix), text);
    auto back = healthFixFromJSON(toJSON(fix));
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back.value, fix) << text;
    // Each case becomes one input line, our text and the expected text with a tab between. The
    // script splits at that tab, so neither text may hold a raw tab or line feed.
    input += toJSON(fix) + "\t" + text + "\n";
  }
  // Python prints only the cases that differ, so no output means agreement. Its dictionaries
  // compare equal in any key order, hence the second comparison of the outer keys as lists.
  const std::string script = R"PY(
import json, sys
for n, line in enumerate(sys.stdin):
    ours, theirs = line.rstrip("\n").split("\t")
    if json.loads(ours) != json.loads(theirs) or list(json.loads(ours)) != list(json.loads(theirs)):
        print("differs", n, ours)
)PY";
  test::RunOptions options;
  options.input = input;
  auto result = test::run({"/usr/bin/python3", "-c", script}, options);
  // The exit status comes first because a script that failed to run would also leave the output
  // empty.
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
}

TEST(HealthFixJsonTest, ReadingFollowsTheOneKeyRules) {
  using Kind = HealthJsonError::Kind;
  // A case without a fix must be refused. The kind and message are compared only where they are
  // set, so the other refusals may be reported in any way.
  struct Case {
    const char* json;
    std::optional<HealthFix> fix;
    std::optional<Kind> kind = std::nullopt;  // when it matters
    const char* message = nullptr;
  };
  const char* oneKey = "Invalid number of keys found, expected one.";
  // Only known keys count towards the one that is expected: "openProcesses" beside "extra" counts
  // one and reads, "extra" alone counts none, and two known keys fail with the same message. The
  // number 12.0 reads as 12, but 1.5 is no pid. The pid 2147483648 is one above the 32-bit
  // maximum, and 9223372036854775808 is one above the 64-bit maximum.
  const std::vector<Case> cases = {
      {R"({"openProcesses": {}, "extra": 1})", HealthFix::openProcesses()},
      {R"({"none": {"anything": true}})", HealthFix::none()},
      {R"({"quit": {"name": "Mail", "pid": 7, "bundlePath": null}})",
       HealthFix{HealthFix::Quit{"Mail", 7, std::nullopt}}},
      {R"({"freeSpace": {"bytes": 12.0}})", HealthFix{HealthFix::FreeSpace{std::nullopt, 12}}},
      {R"({"openProcesses": {}, "none": {}})", std::nullopt, Kind::typeMismatch, oneKey},
      {R"({})", std::nullopt, Kind::typeMismatch, oneKey},
      {R"({"extra": {}})", std::nullopt, Kind::typeMismatch, oneKey},
      {R"({"none": 1})", std::nullopt, Kind::typeMismatch},
      {R"({"quit": {"name": "Mail"}})", std::nullopt, Kind::keyNotFound},
      {R"({"quit": {"name": "Mail", "pid": 2147483648}})", std::nullopt},
      {R"({"quit": {"name": "Mail", "pid": 1.5}})", std::nullopt},
      {R"({"quit": {"name": 3, "pid": 1}})", std::nullopt, Kind::typeMismatch},
      {R"({"freeSpace": {"category": "x"}})", std::nullopt, Kind::keyNotFound},
      {R"({"freeSpace": {"bytes": 9223372036854775808}})", std::nullopt},
      {R"([{"none": {}}])", std::nullopt, Kind::typeMismatch},
      {R"({"none": {})", std::nullopt},
  };
  for (const Case& c : cases) {
    auto read = healthFixFromJSON(c.json);
    if (c.fix) {
      ASSERT_TRUE(read) << c.json << ": " << read.error->message;
      EXPECT_EQ(*read.value, *c.fix) << c.json;
      // A successful read ends here, since the checks below look into the error.
      continue;
    }
    ASSERT_FALSE(read) << c.json;
    if (c.kind) {
      EXPECT_EQ(read.error->kind, *c.kind) << c.json << ": " << read.error->message;
    }
    if (c.message) {
      EXPECT_EQ(read.error->message, c.message) << c.json;
    }
  }
}

TEST(HealthFixTest, ButtonTitles) {
  EXPECT_EQ(HealthFix::quit(Culprit{"Xcode", 812, std::nullopt, 93, true}).buttonTitle(),
            "Quit Xcode");
  // An empty name is not replaced by other wording, so the title keeps its trailing space.
  EXPECT_EQ((HealthFix{HealthFix::Quit{"", 1, std::nullopt}}.buttonTitle()), "Quit ");
  EXPECT_EQ((HealthFix{HealthFix::FreeSpace{"x", 1}}.buttonTitle()), "Free up space");
  EXPECT_EQ(HealthFix::openProcesses().buttonTitle(), "See what's busy");
  EXPECT_EQ(HealthFix::openBatterySettings().buttonTitle(), "Battery settings");
  EXPECT_EQ(HealthFix::none().buttonTitle(), std::nullopt);
}

TEST(HealthFindingTest, IdentifiedByKind) {
  const HealthFinding a{HealthAlertKind::disk, "Only 1 GB of disk space left", "x", std::nullopt,
                        HealthFix::none()};
  // Only the title differs. The id stays the same, so a finding can be followed while its text
  // changes, whereas equality still notices the new text.
  HealthFinding b = a;
  b.title = "Only 2 GB of disk space left";
  EXPECT_EQ(a.id(), b.id());
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace kelvo
