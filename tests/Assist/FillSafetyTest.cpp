/*
 * Checks, table by table, which fields count as holding a secret and how text is cleaned before it
 * goes into a field. One test passes the six texts of a field to isSecret. The other sends each
 * input through settable, in its multi-line and single-line modes, and through typeable. The tests
 * share no state, and a failing row prints its name or input.
 */
#include "Assist/FillSafety.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using Text = std::optional<std::string>;

// Words count whole: "pass" and "PIN" are secret, but "Passenger" and "Pinned note" are not. Role
// names are compared with their case, unlike labels.
TEST(FillSafety, IsSecret) {
  struct Case {
    std::string name;
    // Same order as the arguments of isSecret, so a value in the wrong column tests another text.
    Text role, subrole, label, placeholder, identifier, help;
    bool secret;
  };
  const Text none;
  const std::vector<Case> cases = {
      {"nothing", none, none, none, none, none, none, false},
      {"secure subrole", "AXTextField", "AXSecureTextField", none, none, none, none, true},
      {"secure role", "AXSecureTextField", none, none, none, none, none, true},
      {"role in lower case", "axsecuretextfield", none, none, none, none, none, false},
      {"security code", none, none, "Security code", none, none, none, true},
      {"security alone", none, none, "Security", none, none, none, false},
      {"code alone", none, none, "Code", none, none, none, false},
      {"help ending in pass", none, none, none, none, none, "Show your pass", true},
      {"passenger", none, none, "Passenger", none, none, none, false},
      {"cvv2 through cvv", none, none, none, none, "cvv2", none, true},
      {"one-time code", none, none, "One-time code", none, none, none, true},
      {"api key", none, none, "API key", none, none, none, true},
      {"card CVC", none, none, "Card CVC", none, none, none, true},
      {"PIN", none, none, "PIN", none, none, none, true},
      {"oneTimeCode", none, none, none, none, "oneTimeCode", none, true},
      {"userPassword", none, none, none, none, "userPassword", none, true},
      {"passwords", none, none, "Passwords", none, none, none, true},
      {"pwd", none, none, none, "pwd", none, none, true},
      {"passport", none, none, "Passport number", none, none, none, false},
      {"pinned", none, none, "Pinned note", none, none, none, false},
      {"empty texts", none, none, "", "", "", "", false},
      {"2FA", none, none, "2FA", none, none, none, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FillSafety::isSecret(c.role, c.subrole, c.label, c.placeholder, c.identifier, c.help),
              c.secret)
        << c.name;
  }
  // Changing the phrase list fails here until the count is updated too.
  EXPECT_EQ(FillSafety::secretPhrases().size(), 20u);
}

// On a single line, a break or tab becomes a space unless the output already ends in one: "x \ny"
// gives "x y". Other control characters are dropped.
TEST(FillSafety, SettableAndTypeable) {
  struct Case {
    std::string in;
    std::string multi;
    std::string single;
  };
  const std::vector<Case> cases = {
      {"a\r\nb", "a\nb", "a b"},
      {"one\t\ttwo", "one\t\ttwo", "one two"},
      {"x \ny", "x \ny", "x y"},
      {"a\n b", "a\n b", "a  b"},  // a space after a break is still written
      {"bell\aed", "belled", "belled"},
      {"del\x7F\xC2\x85x", "delx", "del x"},  // U+0085 is a break when typed
      {"\u2028p\u2029", "\u2028p\u2029", " p "},
      {"", "", ""},
      {"  keep  ", "  keep  ", "  keep  "},
      {"\x0B\x0C", "", " "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FillSafety::settable(c.in, true), c.multi) << c.in;
    EXPECT_EQ(FillSafety::settable(c.in, false), c.single) << c.in;
    // Typing has no multi-line mode, so it must agree with the single-line result.
    EXPECT_EQ(FillSafety::typeable(c.in), c.single) << c.in;
  }
}

}  // namespace
}  // namespace kelvo
