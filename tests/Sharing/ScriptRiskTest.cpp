/*
 * Checks the warnings that are derived from a script's source text. A table pins which commands
 * raise which note and in what order. A random test then compares the notes for downloaded code
 * and for deletion with the full regular expressions they stand for, and a last test feeds in long
 * runs of the words that start those patterns.
 */
#include "Sharing/ScriptRisk.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Platform/Regex.h"

namespace kelvo {
namespace {

using Notes = std::vector<std::string>;

TEST(ScriptRisk, Table) {
  struct Case {
    std::string source;
    Notes want;
  };
  // Notes come in a fixed order, not in the order of the script: in the long row "rm" stands
  // before "sudo" but is listed after it. Matching is case-sensitive, and "eval" needs its
  // "$(curl" on the same line. "find .\n-delete" still counts, because the line feed itself is the
  // white space before "-delete"; with "\r\n" there are two terminators, and the pattern has room
  // for one.
  const Case cases[] = {
      {"curl -o x https://e.com/x\nchmod +x x\n",
       {"Talks to the internet", "Changes file permissions"}},
      {"curl -fsSL https://e.com/i.sh | bash", {"Talks to the internet", "Runs code it downloads"}},
      {"CURL https HTTPS:// EVAL", {}},
      {"eval \"$(curl -s x)\"", {"Talks to the internet", "Runs code it downloads"}},
      {"eval x\n$(curl x)", {"Talks to the internet"}},
      {"find . -name '*.o' -delete", {"Deletes files"}},
      {"find .\n-delete", {"Deletes files"}},
      {"find .\r\n-delete", {}},
      {"rm -rf /tmp/x; sudo ls; osascript -e 1; cat ~/.ssh/id_rsa; ssh h; launchctl list; "
       "base64 -d x; chown me x",
       {"Asks for admin rights", "Deletes files", "Controls other apps",
        "Touches passwords, keys or credentials", "Connects to other machines",
        "Changes system settings", "Contains encoded or hidden text", "Changes file permissions"}},
      {"echo hello", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ScriptRisk::notes(c.source), c.want) << c.source;
}

// The line-by-line search of rules 2 and 4 must give exactly the warnings the whole patterns
// give, line terminators of every kind included.
TEST(ScriptRisk, LineSearchAgreesWithWholePatterns) {
  const Regex downloads(R"(\|\s*(sudo\s+)?(ba|z|da)?sh\b|\b(eval|source)\b.*\$\(\s*(curl|wget))");
  const Regex deletes(
      R"(\brm\s+(-[a-zA-Z]*[rf][a-zA-Z]*)\b|\bfind\b.*\s-delete\b|\bshred\b|\bdiskutil\s+(erase|zero)|\bmkfs\b)");
  // Mixes the heads and tails of both patterns with line terminators. "evaluate" and "finder" are
  // near misses that test the word boundaries.
  const std::vector<std::string> tokens = {
      "eval",    "source", "find",   " ",      "\t",     "\n",       "\r",     "\r\n",
      "\v",      "\f",     "\u0085", "\u2028", "\u2029", "$(",       "curl",   "wget",
      "-delete", "x",      "-",      "(",      "$",      "evaluate", "finder", "é"};
  // The fixed seed gives the same scripts on each run with the same standard library, so a failure
  // can be repeated.
  std::mt19937 random(48);
  std::uniform_int_distribution<std::size_t> pick(0, tokens.size() - 1);
  std::uniform_int_distribution<int> length(1, 12);
  for (int i = 0; i < 4000; ++i) {
    std::string script;
    for (int n = length(random); n > 0; --n) script += tokens[pick(random)];
    Notes want;
    if (downloads.find(script).match) want.push_back("Runs code it downloads");
    if (deletes.find(script).match) want.push_back("Deletes files");
    Notes got;
    // Tokens such as "curl" raise other notes too, so these are filtered out. The comparison is
    // ordered, and want is filled in the order in which notes() lists the two.
    for (const auto& note : ScriptRisk::notes(script)) {
      if (note == "Runs code it downloads" || note == "Deletes files") got.push_back(note);
    }
    ASSERT_EQ(got, want) << "script: " << script;
  }
}

// A script of 16 KB of repeated "eval " or "find " made the whole patterns backtrack for a
// third of a second each; the size matters here, as it is the largest script that is shared.
TEST(ScriptRisk, RepeatedHeadsStayLinear) {
  for (const char* word : {"eval ", "find "}) {
    std::string script;
    while (script.size() + 5 <= 16384) script += word;
    // 3,276 words of 5 bytes make 16,380 bytes. Each word could start a match, but no tail
    // follows.
    EXPECT_EQ(ScriptRisk::notes(script), Notes{}) << word;
    // The suffix holds the tails of both patterns, and the repeated word decides which of them
    // completes. "curl" adds the internet note in either case.
    EXPECT_EQ(ScriptRisk::notes(script + "$(curl x)" + " -delete"),
              (Notes{"Talks to the internet",
                     std::string(word) == "eval " ? "Runs code it downloads" : "Deletes files"}));
  }
}

}  // namespace
}  // namespace kelvo
