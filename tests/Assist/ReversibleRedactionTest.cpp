/*
 * Checks that sensitive values are swapped for numbered placeholders and can be put back exactly,
 * and that text can be shortened without exposing part of such a value. A redaction may continue
 * an earlier one, taking over its numbers and values, so that a placeholder keeps its meaning
 * across several texts. The cutting functions are given the full text, because some values are
 * recognised only by words that the cut would remove. Fixed cases are backed by generated texts
 * and by loops over every cut length.
 */
#include "Assist/ReversibleRedaction.h"

#include "Platform/Text.h"
#include "Redactor.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using Values = std::map<std::string, std::string>;

TEST(ReversibleRedaction, NumbersSpansPerKind) {
  struct Case {
    std::string name;
    std::string in;
    std::string text;
    Values values;
  };
  const std::vector<Case> cases = {
      {"empty", "", "", {}},
      {"nothing to hide", "plain words\n\nmore\r\n", "plain words\n\nmore\r\n", {}},
      {"one of each",
       "mail jane@example.com\ncall (555) 123-4567\ncard 4111 1111 1111 1111\nGate code: 4821",
       "mail [EMAIL_1]\ncall [PHONE_1]\ncard [CARD_1]\nGate code: [CODE_1]",
       {{"[EMAIL_1]", "jane@example.com"},
        {"[PHONE_1]", "(555) 123-4567"},
        {"[CARD_1]", "4111 1111 1111 1111"},
        {"[CODE_1]", "4821"}}},
      {"right to left within a line",
       "a@x.com then b@y.org",
       "[EMAIL_2] then [EMAIL_1]",
       {{"[EMAIL_1]", "b@y.org"}, {"[EMAIL_2]", "a@x.com"}}},
      {"same value, same placeholder",
       "(555) 123-4567\nagain (555) 123-4567\r\n\nand (555) 123-4567\n",
       "[PHONE_1]\nagain [PHONE_1]\r\n\nand [PHONE_1]\n",
       {{"[PHONE_1]", "(555) 123-4567"}}},
      {"line rules", "Alarm code\n#4821#", "Alarm code\n#[CODE_1]#", {{"[CODE_1]", "4821"}}},
  };
  for (const Case& c : cases) {
    const ReversibleRedaction r(c.in);
    EXPECT_EQ(r.text(), c.text) << c.name;
    EXPECT_EQ(r.values(), c.values) << c.name;
    // Restoring must give back the input byte for byte, including a mix of CR LF and LF line ends.
    EXPECT_EQ(r.restore(r.text()), c.in) << c.name;
  }
}

TEST(ReversibleRedaction, ContinuationKeepsNumbersAndValues) {
  const ReversibleRedaction first("(555) 123-4567 and (555) 987-6543");
  // The later checks build on these numbers, and the rightmost phone number is number 1.
  ASSERT_EQ(first.values(),
            (Values{{"[PHONE_1]", "(555) 987-6543"}, {"[PHONE_2]", "(555) 123-4567"}}));
  const ReversibleRedaction next("new (555) 222-3333, old (555) 987-6543, jane@example.com",
                                 &first);
  // The new number gets 3 because 1 and 2 are taken, the known one gets its old placeholder back,
  // and e-mail starts at 1 as a kind not seen before.
  EXPECT_EQ(next.text(), "new [PHONE_3], old [PHONE_1], [EMAIL_1]");
  // [PHONE_2] does not occur in the second text but stays in the map, so a reply that mentions it
  // can still be restored.
  EXPECT_EQ(next.values(), (Values{{"[PHONE_1]", "(555) 987-6543"},
                                   {"[PHONE_2]", "(555) 123-4567"},
                                   {"[PHONE_3]", "(555) 222-3333"},
                                   {"[EMAIL_1]", "jane@example.com"}}));
  // Nothing new: the earlier values stay.
  EXPECT_EQ(ReversibleRedaction("nothing", &next).values(), next.values());
  // The text's own counters of other shapes read as integers, with their sign.
  EXPECT_EQ(ReversibleRedaction("x", nullptr).values(), Values{});
}

TEST(ReversibleRedaction, Restore) {
  const ReversibleRedaction r("write to jane@example.com");
  EXPECT_EQ(r.restore("Sent to [EMAIL_1] and [EMAIL_1]."),
            "Sent to jane@example.com and jane@example.com.");
  // A placeholder must match exactly. Other case, a missing underscore, an extra space or an
  // unknown number leaves the text as it is.
  EXPECT_EQ(r.restore("[email_1] [EMAIL 1] [EMAIL_1 ] [EMAIL_2]"),
            "[email_1] [EMAIL 1] [EMAIL_1 ] [EMAIL_2]");
  EXPECT_EQ(r.restore("no placeholders [ at all ]"), "no placeholders [ at all ]");
  EXPECT_EQ(r.restore("[[EMAIL_1]]"), "[jane@example.com]");
  EXPECT_EQ(r.restore(""), "");
}

TEST(ReversibleRedaction, RestoredValuesAreNotReadAgain) {
  // A hidden value that itself looks like a placeholder comes back as it was.
  const ReversibleRedaction first("(555) 123-4567");
  // [PHONE_1] is a known placeholder from the earlier redaction. A second pass over restored text
  // would turn this password into "(555) 123-4567abc9".
  const ReversibleRedaction r("password: [PHONE_1]abc9", &first);
  ASSERT_EQ(r.values().at("[SECRET_1]"), "[PHONE_1]abc9");
  EXPECT_EQ(r.restore("[SECRET_1]"), "[PHONE_1]abc9");
}

// Texts made of sensitive values, words, blank lines and both line ends, without anything
// shaped like a placeholder: redaction then restoration gives the text back.
TEST(ReversibleRedaction, RoundTripOnGeneratedTexts) {
  // The pieces are joined without separators, so values also end up directly against words,
  // brackets and each other.
  const std::vector<std::string> pieces = {"jane@example.com",
                                           "bob.smith+x@mail.example.org",
                                           "(555) 123-4567",
                                           "+44 20 7946 0958",
                                           "4111 1111 1111 1111",
                                           "5500-0000-0000-0004",
                                           "Gate code: 4821",
                                           "door code 7777",
                                           "Alarm code\n#1234#",
                                           "password: hunter2xyz",
                                           "hello",
                                           "Straße",
                                           "\u4E2D\u6587",
                                           " ",
                                           "  ",
                                           "\n",
                                           "\r\n",
                                           "\n\n",
                                           "\t",
                                           ",",
                                           "[",
                                           "]",
                                           "_1",
                                           "EMAIL",
                                           "x"};
  // A fixed seed makes a failing round repeat. The raw generator output is used with %, since the
  // sequence of mt19937 is set by the standard while the results of the library distributions may
  // differ between implementations.
  std::mt19937 rng(19);
  for (int round = 0; round < 1500; ++round) {
    std::string text;
    // Gives 0 to 15 pieces, so the empty text is tried too.
    const int n = static_cast<int>(rng() % 16);
    for (int i = 0; i < n; ++i) text += pieces[rng() % pieces.size()];
    const ReversibleRedaction r(text);
    ASSERT_EQ(r.restore(r.text()), text) << text;
    // Continuing keeps every earlier value and numbers on.
    const ReversibleRedaction next(text + "\nzed@example.net", &r);
    for (const auto& [placeholder, value] : r.values()) {
      ASSERT_EQ(next.values().at(placeholder), value);
    }
    // The continued redaction must restore its own longer text as well, with old and new
    // placeholders side by side.
    ASSERT_EQ(next.restore(next.text()), text + "\nzed@example.net");
  }
}

TEST(RedactionCut, HeadMovesBackOutOfASpan) {
  // The number takes up positions 5 to 19. A cut exactly on either edge stays where it is, as the
  // checks for 5 and 19 show; only a cut between them moves back to 5.
  const std::string text = "Call (555) 123-4567 today";
  // "Call (555" is 9 characters: the cut falls inside the phone number.
  EXPECT_EQ(RedactionCut::head(text, 9), "Call ");
  EXPECT_EQ(RedactionCut::head(text, 5), "Call ");
  EXPECT_EQ(RedactionCut::head(text, 19), "Call (555) 123-4567");
  EXPECT_EQ(RedactionCut::head(text, 100), text);
  EXPECT_EQ(RedactionCut::head(text, 0), "");
  // Spans on earlier lines and line rules are seen.
  EXPECT_EQ(RedactionCut::head("Alarm code\n#4821#", 14), "Alarm code\n#");
  EXPECT_EQ(RedactionCut::head("a\nb jane@example.com", 8), "a\nb ");
}

TEST(RedactionCut, TailMovesForwardOutOfASpan) {
  const std::string text = "Call (555) 123-4567 today";
  // The text has 25 characters, so a tail of 10 would begin at 15, inside the number. The start
  // moves forward to 19 and leaves 6 characters. A tail of 20 begins at 5, right at the number,
  // and keeps it whole.
  EXPECT_EQ(RedactionCut::tail(text, 10), " today");
  EXPECT_EQ(RedactionCut::tail(text, 6), " today");
  EXPECT_EQ(RedactionCut::tail(text, 20), "(555) 123-4567 today");
  EXPECT_EQ(RedactionCut::tail(text, 100), text);
  EXPECT_EQ(RedactionCut::tail(text, 0), "");
  EXPECT_EQ(RedactionCut::tail("Alarm code\n#4821#", 3), "#");
  EXPECT_EQ(RedactionCut::tail("jane@example.com\nnext", 6), "\nnext");
}

TEST(RedactionCut, KeptPartShowsEverySpan) {
  // The code is found only with the words after it: a head that keeps the digits but not the
  // words would send them unredacted.
  EXPECT_EQ(RedactionCut::head("Note: 4821 is the door code", 16), "Note: ");
  // The bare code is found only below its keyword line; a private key's lines only below the
  // line that opens the block.
  EXPECT_EQ(RedactionCut::tail("Alarm code\n#4821#", 6), "#");
  const std::string key = std::string("-----BEGIN ") + "PRIVATE KEY-----\nAAAA\nBBBB\n-----END " +
                          "PRIVATE KEY-----\nafter";
  // The text has 69 characters, so this tail would begin at 29, inside "AAAA". It moves to 37,
  // past both key lines, and not merely to the end of the line it hit.
  EXPECT_EQ(RedactionCut::tail(key, 40), "\n-----END PRIVATE KEY-----\nafter");
  for (std::size_t n = 0; n <= text::graphemeCount(key); ++n) {
    const std::string kept(RedactionCut::tail(key, n));
    // The key lines may appear only together with the line that opens the block, because without
    // it the kept text would no longer reveal them as part of a key.
    const bool opened = kept.find("BEGIN") != std::string::npos;
    EXPECT_EQ(kept.find("AAAA") != std::string::npos, opened) << n;
    EXPECT_EQ(kept.find("BBBB") != std::string::npos, opened) << n;
  }
}

TEST(RedactionCut, NoPartOfASpanSurvivesAnyCut) {
  const std::string text =
      "Guest: Jane, jane@example.com, (555) 123-4567.\nCard 4111 1111 1111 1111 end\nAlarm "
      "code\n#4821#";
  const std::size_t length = text::graphemeCount(text);
  for (std::size_t n = 0; n <= length; ++n) {
    const std::string head(RedactionCut::head(text, n));
    const std::string tail(RedactionCut::tail(text, n));
    // A cut may move only in the direction that shortens the result, so the requested length
    // remains an upper limit for both functions.
    EXPECT_LE(text::graphemeCount(head), n);
    EXPECT_LE(text::graphemeCount(tail), n);
    for (const std::string& piece : {head, tail}) {
      // Whatever is kept holds whole values or none of their digits.
      for (std::string_view partial : {"555", "4111", "jane@", "482"}) {
        // A fragment that is absent proves nothing, so it is passed over; one that is present
        // requires the full value around it.
        if (piece.find(partial) == std::string::npos) continue;
        for (std::string_view whole :
             {"(555) 123-4567", "4111 1111 1111 1111", "jane@example.com", "4821"}) {
          // Pairs a fragment with the value it comes from; "482", for instance, belongs to "4821"
          // alone.
          if (whole.find(partial) != std::string_view::npos) {
            EXPECT_NE(piece.find(whole), std::string::npos) << n << ": " << piece;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace kelvo
