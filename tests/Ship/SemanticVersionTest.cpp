/*
 * Checks how version texts are read, ordered, compared for equality and hashed. parse is lenient
 * about a leading v, missing parts and leading zeros, but strict about the characters in a
 * prerelease. The ordering follows SemVer precedence and can tie for versions that are not equal,
 * while hashing has to agree with equality. Besides fixed tables, a seeded generator makes random
 * versions and compares the ordering with the npm semver package, run through node.
 */
#include "Ship/SemanticVersion.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/Subprocess.h"

namespace kelvo {
namespace {

using V = SemanticVersion;

// Reports an unreadable text as a failure but goes on with a default version, so a caller never
// dereferences an empty optional.
V read(const char* text) {
  auto v = V::parse(text);
  EXPECT_TRUE(v) << text;
  return v.value_or(V{});
}

TEST(SemanticVersion, ReadsVersionTexts) {
  // Twenty nines is above 9223372036854775807, the largest signed 64-bit value, so it cannot be a
  // version part.
  const std::string nines(20, '9');
  struct Case {
    std::string text;
    std::optional<V> expected;
  };
  // Outer whitespace and one v or V are removed, and missing parts count as zero, so V2 is 2.0.0.
  // The build text after + is dropped, and a hyphen inside it starts no prerelease: 1.2.3+build-7
  // is plain 1.2.3. Only the first hyphen separates, so 1.0.0--1 has the identifier "-1". Empty
  // identifiers, as in rc..1, are refused.
  const Case cases[] = {
      {"", std::nullopt},
      {" \t\n", std::nullopt},
      {"v", std::nullopt},
      {" v1.2.3\n", V{1, 2, 3}},
      {"V2", V{2, 0, 0}},
      {"1.2", V{1, 2, 0}},
      {"01.002.0003", V{1, 2, 3}},
      {"1.2.3.4", std::nullopt},
      {"1..2", std::nullopt},
      {"1.2.", std::nullopt},
      {".1", std::nullopt},
      {"1.2.x", std::nullopt},
      {"1. 2", std::nullopt},
      {"1.2.3 beta", std::nullopt},
      {"vv1.0", std::nullopt},
      {nines + ".0.0", std::nullopt},
      {"9223372036854775807.0.0", V{9223372036854775807LL, 0, 0}},
      {"1.+2.3", std::nullopt},
      {"1.2.3+build.5", V{1, 2, 3}},
      {"1.2.3+build-7", V{1, 2, 3}},
      {"1.2.3-rc.1+exp.sha", V{1, 2, 3, {"rc", "1"}}},
      {"1.2.3-", std::nullopt},
      {"1.2.3-rc..1", std::nullopt},
      {"1.2.3-rc_1", std::nullopt},
      {"1.0.0-Beta.2", V{1, 0, 0, {"beta", "2"}}},
      {"1.0.0-rc-1", V{1, 0, 0, {"rc-1"}}},
      {"1.0.0--1", V{1, 0, 0, {"-1"}}},
      {"-1.2.3", std::nullopt},
      {"+1.2.3", std::nullopt},
      {"1.0.0-\xc3\x89t\xc3\xa9", V{1, 0, 0, {"\xc3\xa9t\xc3\xa9"}}},  // "Été" lower-cased
      {"1.0.0-\xd9\xa3", V{1, 0, 0, {"\xd9\xa3"}}},  // a number that is no ASCII digit
      {"1.0.0-a\xe2\x80\x8b", std::nullopt},         // a zero-width space
  };
  for (const auto& c : cases) {
    EXPECT_EQ(V::parse(c.text), c.expected) << c.text;
  }
  // description writes the version as it was understood, not as typed: three parts, no v,
  // lower-case identifiers.
  EXPECT_EQ(read("V1.2-RC.1").description(), "1.2.0-rc.1");
  EXPECT_EQ(read("3").description(), "3.0.0");
  EXPECT_TRUE(read("1.0.0-0").isPrerelease());
  EXPECT_FALSE(read("1.0.0+0").isPrerelease());
  // The plain constructor takes the fields as they are.
  EXPECT_EQ((V{1, 0, 0, {"RC"}}).prerelease, std::vector<std::string>{"RC"});
}

TEST(SemanticVersion, OrdersByPrecedence) {
  // Each entry ranks below the next. Numbers rank below text (alpha.1 before alpha.beta) and
  // compare by value (beta.2 before beta.11), a shorter list ranks below a longer one it begins,
  // and a prerelease ranks below its release.
  const char* chain[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                         "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                         "1.0.0-rc.1",  "1.0.0",         "1.0.1",
                         "1.1.0",       "2.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
    const V a = read(chain[i]), b = read(chain[i + 1]);
    EXPECT_TRUE(a < b) << chain[i] << " < " << chain[i + 1];
    EXPECT_FALSE(b < a) << chain[i + 1] << " < " << chain[i];
    EXPECT_TRUE(a <= b && b > a && b >= a && !(a > b) && !(a >= b) && !(b <= a));
  }
  const std::string nines(20, '9');
  // When both flags are false the two versions tie in the ordering, which does not have to mean
  // that they are equal.
  struct Pair {
    std::string a;
    std::string b;
    bool aBelow;
    bool bBelow;
  };
  // In 1.b against 01.a the walk ends at the first identifiers, equal in value but different in
  // text, so b and a are never compared; otherwise the second would rank lower. The identifier
  // "-1" counts as a number and so ranks below 0.
  const Pair pairs[] = {
      {"1.0.0-1", "1.0.0-x", true, false},
      {"1.0.0-1", "1.0.0-01", false, false},  // equal values, different texts
      {"1.0.0-1.b", "1.0.0-01.a", false, false},
      {"1.0.0-5", "1.0.0-" + nines, true, false},  // too long for a number: text
      {"1.0.0--1", "1.0.0-0", true, false},
      {"1.9.9", "2.0.0-rc.1", true, false},
      {"2.0.0-rc.1", "2.0.0", true, false},
      {"2.0.0", "2.0.0", false, false},
      {"1.0.0-a.b", "1.0.0-a", false, true},
      {"1.0.0-B", "1.0.0-a", false, true},  // lower-cased on reading: "b"
      {"1.0.0-Z", "1.0.0-a", false, true},
      {"1.0.0-\xc3\xa9", "1.0.0-e\xcc\x81", false, false},  // canonically equivalent
      {"1.0.0-\xc3\xa9", "1.0.0-f", false, true},           // U+00E9 after "f"
  };
  for (const auto& p : pairs) {
    const V a = read(p.a.c_str()), b = read(p.b.c_str());
    EXPECT_EQ(a < b, p.aBelow) << p.a << " < " << p.b;
    EXPECT_EQ(b < a, p.bBelow) << p.b << " < " << p.a;
    EXPECT_FALSE(a < a) << p.a;
    EXPECT_TRUE(a <= a && a >= a && !(a > a)) << p.a;
  }
  // These two tie in the ordering above, so a tie must not be taken for equality. A difference in
  // letter case or build text alone does leave versions equal.
  EXPECT_NE(read("1.0.0-1"), read("1.0.0-01"));
  EXPECT_EQ(read("1.0.0-B"), read("1.0.0-b"));
  EXPECT_EQ(read("1.2.3+a"), read("1.2.3+b"));
}

TEST(SemanticVersion, HashesLikeItCompares) {
  // One text holds é as a single code point, the other as e with a combining accent. They compare
  // equal, so a hash over the raw bytes would break unordered containers.
  const V composed = read("1.0.0-\xc3\xa9.1");
  const V decomposed = read("1.0.0-e\xcc\x81.1");
  EXPECT_EQ(composed, decomposed);
  EXPECT_EQ(std::hash<V>{}(composed), std::hash<V>{}(decomposed));
  EXPECT_NE(std::hash<V>{}(read("1.2.3")), std::hash<V>{}(read("1.2.4")));
  // The boundary between identifiers has to enter the hash, or a.b and ab would feed it the same
  // letters.
  EXPECT_NE(std::hash<V>{}(read("1.0.0-a.b")), std::hash<V>{}(read("1.0.0-ab")));
}

// Strict SemVer 2.0 texts, where the rules agree with the npm `semver` package (pinned in the
// test tools' lockfile): no leading zeros, lower-case ASCII identifiers, numbers below 2^53,
// and no identifier of "-" and digits alone (numeric here, text there). Small pools make
// equal parts frequent, so that the identifier walk is reached.
std::string randomStrictVersion(std::mt19937_64& random) {
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  auto number = [&]() -> std::string {
    static const char* pool[] = {"0", "1", "2", "10", "11"};
    // Below 2^53 JavaScript holds each integer exactly, so both sides compare the same number.
    if (pick(6) == 0) return std::to_string(random() % (1ULL << 53));
    return pool[pick(std::size(pool))];
  };
  auto identifier = [&]() -> std::string {
    static const char* pool[] = {"alpha", "beta", "rc", "a", "b",  "x-y", "-",
                                 "--1",   "0a",   "a1", "z", "aa", "-a",  "A"};
    switch (pick(3)) {
      case 0:
        return number();
      case 1: {
        std::string id = pool[pick(std::size(pool))];
        if (id == "A") id = "a";
        return id;
      }
      default: {
        static const char alphabet[] = "abz09-";
        std::string id;
        const std::size_t n = 1 + pick(4);
        // Picks among the six characters only; std::size(alphabet) would be 7 and take in the
        // terminating null.
        for (std::size_t i = 0; i < n; ++i) id += alphabet[pick(6)];
        const bool digitsOnly = id.find_first_not_of("0123456789") == std::string::npos;
        const bool dashDigits = id[0] == '-' && id.size() > 1 &&
                                id.find_first_not_of("0123456789", 1) == std::string::npos;
        // The prefix turns both troublesome forms into text: 09 has a leading zero and becomes
        // q09, and -9 would be a number here but text in npm, so it becomes q-9. A lone hyphen
        // stays as it is.
        if (digitsOnly || dashDigits) id = "q" + id;
        return id;
      }
    }
  };
  std::string v = number() + "." + number() + "." + number();
  const std::size_t ids = pick(4);
  for (std::size_t i = 0; i < ids; ++i) v += (i == 0 ? "-" : ".") + identifier();
  if (pick(5) == 0) v += "+build." + std::to_string(pick(3));
  return v;
}

TEST(SemanticVersion, AgreesWithNpmSemverOnStrictVersions) {
  // The fixed seed repeats the same sequence of random numbers on each run, so a disagreement can
  // be reproduced.
  std::mt19937_64 random(20251215);
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string input;
  for (int i = 0; i < 10'000; ++i) {
    std::string a = randomStrictVersion(random);
    // Each seventh pair sets a version against itself without its build text, for example
    // 1.2.0-rc+build.1 against 1.2.0-rc, so that ties are sure to occur.
    std::string b = i % 7 == 0 ? a.substr(0, a.find('+')) : randomStrictVersion(random);
    input += a + " " + b + "\n";
    pairs.emplace_back(std::move(a), std::move(b));
  }
  test::RunOptions options;
  options.input = input;
  // Lets require find the semver package in the test tools' folder, whatever directory node starts
  // in.
  options.environment["NODE_PATH"] =
      std::string(KELVO_SOURCE_DIR) + "/tests/mcp-client/node_modules";
  const auto result =
      test::run({"node", "-e",
                 "const semver = require('semver');"
                 "const lines = require('fs').readFileSync(0, 'utf8').split('\\n').filter(l => l);"
                 "console.log(lines.map(l => { const [a, b] = l.split(' ');"
                 "  return semver.compare(a, b); }).join('\\n'));"},
                options);
  ASSERT_EQ(result.status, 0) << result.err;
  std::istringstream out(result.out);
  int disagreements = 0;
  for (const auto& [a, b] : pairs) {
    int expected = 2;
    ASSERT_TRUE(out >> expected);
    const V x = read(a.c_str()), y = read(b.c_str());
    // Built from < in both directions to give the same -1, 0 or 1 that semver.compare prints.
    const int sign = x < y ? -1 : (y < x ? 1 : 0);
    // Only the first ten disagreements are written out, but counting goes on, and the check after
    // the loop fails on the total.
    if (sign != expected && ++disagreements <= 10) {
      ADD_FAILURE() << a << " vs " << b << ": " << sign << ", semver says " << expected;
    }
    if (sign == 0) {
      // Strict texts have no leading zeros, so here a tie does mean equality, unlike 1.0.0-1 and
      // 1.0.0-01.
      EXPECT_EQ(x, y) << a << " vs " << b;
    }
  }
  EXPECT_EQ(disagreements, 0);
}

}  // namespace
}  // namespace kelvo
