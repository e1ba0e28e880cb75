/*
 * Checks the rules that decide whether a model's reply may replace the user's draft. Most tests
 * are tables: each row gives a draft, a reply and options to the validator, and its verdict is
 * flattened into one string, so that an accepted text and a rejection sentence are compared in the
 * same way. The later tests call single helpers directly, and the last one compares the typo rule
 * with edit distances computed by a node script. The tests share no changing state, so they can
 * run in any order.
 */
#include "Polish/PolishValidator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Assist/OracleSupport.h"
#include "Platform/Text.h"

namespace kelvo {
namespace {

using PolishValidator::Options;
using PolishVerdictCase::Accept;
using PolishVerdictCase::Reject;

// Builds options with everything switched off unless a row asks for it, so a row names only what
// it depends on. The arguments are positional, which is why a row that needs dashes has to spell
// out all the earlier ones.
Options mode(PolishAppKind kind = PolishAppKind::other, bool guided = false, bool rewrite = false,
             bool asksGreetings = false, std::string context = "", bool dashes = false) {
  // The braces fill the fields in the order of Options, which differs from the parameter order
  // above. The first two are both bools, so swapping them there would still compile and quietly
  // change what the rows test.
  return Options{dashes, guided, kind, asksGreetings, std::move(context), rewrite};
}

// Turns either verdict into a prefixed string. The prefix keeps an accepted text from being equal
// to a rejection sentence with the same words.
std::string describe(const PolishVerdict& verdict) {
  // The pointer form of get_if gives null when the verdict holds something else, so the rejection
  // is read only after acceptance is ruled out. If the verdict held neither, std::get would throw
  // and fail the test.
  if (const auto* accept = std::get_if<Accept>(&verdict)) return "accept: " + accept->text;
  return "reject: " + std::string(message(std::get<Reject>(verdict).reason));
}

// The verdict as the desktop program sees it: the text to paste, or the sentence to show.
std::string accept(std::string text) {
  return "accept: " + text;
}
// Takes its wording from the same message function as describe, so the tables test the reason and
// not the sentence. The literal sentences are pinned in the Sentences test.
std::string reject(PolishRejection reason) {
  return "reject: " + std::string(message(reason));
}

// One draft, reply and mode with the verdict expected for them, written in the form describe
// returns. The name serves only to find the row when it fails.
struct Row {
  const char* name;
  std::string input;
  std::string output;
  Options options;
  std::string verdict;
};

// Uses EXPECT and not ASSERT, so a failing row is reported by name and the rows after it still
// run.
void check(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    EXPECT_EQ(describe(PolishValidator::validate(row.input, row.output, row.options)), row.verdict)
        << row.name;
  }
}

// Spells the sentences out in full. The other tests build their expectation from message itself
// and would not notice a changed wording.
TEST(PolishValidator, Sentences) {
  EXPECT_EQ(reject(PolishRejection::empty),
            "reject: The model sent nothing back. Your text is unchanged.");
  EXPECT_EQ(reject(PolishRejection::tooLong),
            "reject: The model made it much longer, so Kelvo kept your text.");
  EXPECT_EQ(reject(PolishRejection::answered),
            "reject: The model answered your message instead of cleaning it. Your text is "
            "unchanged.");
  EXPECT_EQ(reject(PolishRejection::addedGreeting),
            "reject: The model added a greeting or sign-off, so Kelvo kept your text.");
  EXPECT_EQ(reject(PolishRejection::droppedDetail),
            "reject: The model dropped an email, number or code, so Kelvo kept your text.");
  EXPECT_EQ(reject(PolishRejection::rewrote),
            "reject: The model rewrote too much, so Kelvo kept your text.");
  EXPECT_EQ(reject(PolishRejection::invented),
            "reject: The model added a number, date or link that wasn't in your text, so Kelvo "
            "kept your text.");
  // A reason is found by its exact name, case included: "Empty" gives nothing although empty is a
  // reason.
  EXPECT_EQ(polishRejectionFromString("droppedDetail"), PolishRejection::droppedDetail);
  EXPECT_EQ(polishRejectionFromString("Empty"), std::nullopt);
}

// Wrapping that the model put around its reply is removed before the verdict, and the accepted
// text is the unwrapped one. Wrapping that the draft had as well stays. Labels are removed
// repeatedly, so "Corrected: Draft: See you." ends as "See you.", and a reply with nothing left
// after this is rejected as empty. The first line of a fence is dropped as a language tag only if
// it has no space, which is why "see you" survives.
TEST(PolishValidator, Cleaning) {
  // The kind of app matters for subject lines: in a chat an added one is removed, in an email it
  // is kept.
  const Options chat = mode(PolishAppKind::chat);
  check({
      {"blank reply", "fix this", " \n\t ", mode(), reject(PolishRejection::empty)},
      {"empty fences", "fix this", "``````", mode(), reject(PolishRejection::empty)},
      {"fences around a line break", "fix this", "```\n```", mode(),
       reject(PolishRejection::empty)},
      {"added subject line", "fix this", "SUBJECT: fix this", chat, reject(PolishRejection::empty)},
      {"subject kept in email", "fix this", "Subject: fix this", mode(PolishAppKind::email),
       accept("Subject: fix this")},
      {"subject the draft had", "subject: plan", "Subject: plan", chat, accept("Subject: plan")},
      {"label", "thanks see you at 3", "Corrected: Thanks, see you at 3.", mode(),
       accept("Thanks, see you at 3.")},
      {"label the draft had", "Draft: ideas", "Draft: Ideas.", mode(), accept("Draft: Ideas.")},
      {"two labels", "see you", "Corrected: Draft: See you.", mode(), accept("See you.")},
      {"tags", "see you soon", "<output>\nSee you soon.\n</output>", mode(),
       accept("See you soon.")},
      {"typographic quotes", "see you soon", "\u201CSee you soon.\u201D", mode(),
       accept("See you soon.")},
      {"quotes the draft had", "\u201Csee you soon\u201D", "\u201CSee you soon.\u201D", mode(),
       accept("\u201CSee you soon.\u201D")},
      {"straight quotes", "see you soon", "\"See you soon.\"", mode(), accept("See you soon.")},
      {"fence with language tag", "see you soon", "```markdown\nSee you soon.\n```", mode(),
       accept("See you soon.")},
      {"fence whose first line has a space", "see you soon", "```see you\nsoon```", mode(),
       accept("see you\nsoon")},
      {"fences the draft had", "run ```ls```", "```ls```", mode(), accept("```ls```")},
      {"dashes removed", "fast and cheap", "Fast \u2014 and cheap",
       mode(PolishAppKind::other, false, false, false, "", true), accept("Fast, and cheap")},
  });
}

TEST(PolishValidator, DetailsAndLinks) {
  check({
      {"dropped placeholder", "mail [EMAIL_1] the plan", "Mail them the plan.", mode(),
       reject(PolishRejection::droppedDetail)},
      {"placeholder kept", "mail [EMAIL_1] the plan", "Mail [EMAIL_1] the plan.", mode(),
       accept("Mail [EMAIL_1] the plan.")},
      {"link differing by scheme, www and slashes", "see https://example.com/docs/",
       "See http://www.example.com/docs", mode(), accept("See http://www.example.com/docs")},
      {"link from the context", "see the doc at the kelvo example page",
       "See the doc at https://kelvo.example/doc",
       mode(PolishAppKind::other, false, false, false, "ref https://kelvo.example/doc"),
       accept("See the doc at https://kelvo.example/doc")},
      {"invented link", "see the doc", "See https://other.example/doc", mode(),
       reject(PolishRejection::invented)},
      {"invented link, guided rewrite", "see the doc", "See https://other.example/doc",
       mode(PolishAppKind::email, true, true), reject(PolishRejection::invented)},
  });
}

// Characters and words are limited separately, so each limit is tested at its last allowed value
// and one past it, with the other limit still respected.
TEST(PolishValidator, Length) {
  // Ten words of nine letters and a full stop: 100 characters. The default mode allows 220
  // characters and 21 words (13.5 truncates to 13).
  const std::vector<std::string> vocabulary = {"alphabeta", "gammadelt", "epsilonzz", "zetaetath",
                                               "iotakappa", "lambdamux", "nuxiomicr", "pirhosigm",
                                               "tauupsilo", "phichipsi"};
  // Ten words of nine letters, nine spaces and the full stop: 90 + 9 + 1 = 100.
  std::string draft;
  for (const auto& word : vocabulary) draft += (draft.empty() ? "" : " ") + word;
  draft += ".";
  // Every limit below is worked out from this length, so the test stops here if the vocabulary has
  // been changed.
  ASSERT_EQ(draft.size(), 100u);
  // Repeats the draft's own words, so the replies differ from it in length and not in content. The
  // marks add characters without adding words, which lets a row pass one limit while keeping to
  // the other.
  auto reply = [&](std::size_t words, std::size_t marks) {
    std::string out;
    // The index wraps at ten and so relies on the vocabulary having ten entries.
    for (std::size_t i = 0; i < words; ++i) out += (out.empty() ? "" : " ") + vocabulary[i % 10];
    return out + std::string(marks, '!');
  };
  // 21 words of nine letters, 20 spaces and 11 marks: 189 + 20 + 11 = 220.
  ASSERT_EQ(reply(21, 11).size(), 220u);
  // The reply of 22 words has 198 letters and 21 spaces, 219 characters in all, so only the word
  // limit can reject it. In a rewrite 40 words pass in either kind of app, while 41 pass only in
  // email.
  check({
      {"220 characters, 21 words", draft, reply(21, 11), mode(), accept(reply(21, 11))},
      {"221 characters", draft, reply(21, 12), mode(), reject(PolishRejection::tooLong)},
      {"22 words", draft, reply(22, 0), mode(), reject(PolishRejection::tooLong)},
      {"guided allows more", draft, reply(22, 0), mode(PolishAppKind::other, true),
       accept(reply(22, 0))},
      {"rewrite allows more", draft, reply(40, 0), mode(PolishAppKind::other, false, true),
       accept(reply(40, 0))},
      {"rewrite in email allows ten words more", draft, reply(41, 0),
       mode(PolishAppKind::email, false, true), accept(reply(41, 0))},
      {"rewrite elsewhere does not", draft, reply(41, 0), mode(PolishAppKind::other, false, true),
       reject(PolishRejection::tooLong)},
  });
}

// An opener, greeting or sign-off counts against the reply only if the draft lacks it. Openers
// match as plain prefixes, so "Surely" is caught by "sure". The "hi" inside "this" is enough for
// the draft to count as having that greeting. A sign-off counts only on a line of its own:
// "Cheers!" after a blank line is rejected, ", cheers." at the end of a sentence is not.
TEST(PolishValidator, AnswersGreetingsAndSignOffs) {
  const Options chat = mode(PolishAppKind::chat);
  // The one combination in this test where a greeting and a sign-off may both be added to a draft
  // that has neither.
  const Options emailRewrite = mode(PolishAppKind::email, false, true);
  check({
      {"sure to a sure draft", "Sure thing, I will send it tomorrow",
       "Sure thing, I will send it tomorrow.", mode(),
       accept("Sure thing, I will send it tomorrow.")},
      {"sure to another draft", "send it tomorrow please", "Sure, send it tomorrow please.", mode(),
       reject(PolishRejection::answered)},
      {"no word boundary for openers", "send it tomorrow", "Surely send it tomorrow.", mode(),
       reject(PolishRejection::answered)},
      {"email rewrite may greet and sign off", "can you send the report by friday",
       "Hello,\n\nCan you send the report by Friday?\n\nBest regards", emailRewrite,
       accept("Hello,\n\nCan you send the report by Friday?\n\nBest regards")},
      {"chat greeting added", "can you send the report", "Hello, can you send the report?", chat,
       reject(PolishRejection::addedGreeting)},
      {"chat greeting the draft had", "can you send the report hello",
       "Hello, can you send the report?", chat, accept("Hello, can you send the report?")},
      {"rewrite after a greeting draft", "hi team can you send the report",
       "Hello team, can you send the report?", mode(PolishAppKind::chat, false, true),
       accept("Hello team, can you send the report?")},
      {"hi inside another word", "this is the report", "Hi, this is the report.", chat,
       accept("Hi, this is the report.")},
      {"hint is no greeting", "hint for the report", "Hint for the report.", chat,
       accept("Hint for the report.")},
      {"thanks the draft had", "got the report thanks", "Got the report.\n\nThanks,\n", chat,
       accept("Got the report.\n\nThanks,")},
      {"sign-off added", "got the report", "Got the report.\n\nCheers!", chat,
       reject(PolishRejection::addedGreeting)},
      {"sign-off inside a line is no sign-off", "got the report", "Got the report, cheers.", chat,
       accept("Got the report, cheers.")},
  });
}

// A reply has to keep enough of the draft's words, and a word with its typo corrected counts as
// kept. In the rows of ten-letter words, three changed letters stay within half the length, which
// is five, and six changed letters do not. The same lost content is reported as an answer when the
// draft ends in a question mark and as a rewrite when it does not. In guided mode a reply as short
// as "Yes, done." passes even though the draft is a question.
TEST(PolishValidator, Overlap) {
  check({
      {"rewrote", "please send the quarterly report today",
       "Kindly forward yesterday's monthly summary immediately.", mode(),
       reject(PolishRejection::rewrote)},
      {"rewrote a question", "please send the quarterly report today?",
       "Kindly forward yesterday's monthly summary immediately.", mode(),
       reject(PolishRejection::answered)},
      {"three long words never count", "please send it", "Totally different words.", mode(),
       accept("Totally different words.")},
      {"typo fixes are kept words", "definately recieve tommorow mornin",
       "Definitely receive tomorrow morning.", mode(),
       accept("Definitely receive tomorrow morning.")},
      {"typo fixes three edits away", "abcdefghij klmnopqrst uvwxyzabcd efghijklmn",
       "xbcdxfghxj xlmnxpqrxt xvwxxzabxd xfghxjklxn", mode(),
       accept("xbcdxfghxj xlmnxpqrxt xvwxxzabxd xfghxjklxn")},
      {"words too far from the draft", "abcdefghij klmnopqrst uvwxyzabcd efghijklmn",
       "xbxdxfxhxx xlxnxpxrxx xvxxxzxbxx xfxhxjxlxx", mode(), reject(PolishRejection::rewrote)},
      {"guided answer to a question", "can you send the file?",
       "Yes, I checked the numbers and sent the file this morning.",
       mode(PolishAppKind::other, true), reject(PolishRejection::answered)},
      {"guided reply opener the draft had", "yes can you send it?", "Yes, can you send it?",
       mode(PolishAppKind::other, true), accept("Yes, can you send it?")},
      {"guided short reply skips the question check", "can you send the file?", "Yes, done.",
       mode(PolishAppKind::other, true), accept("Yes, done.")},
      {"guided question answered without a question mark",
       "could you please check whether the staging server restarted tonight?",
       "Please check whether the staging server restarted tonight and report back to everyone "
       "about it promptly.",
       mode(PolishAppKind::other, true), reject(PolishRejection::answered)},
      {"guided rewrite losing the content", "budget figures pending review tomorrow morning",
       "Team lunch moved to noon on Friday at the usual place downtown.",
       mode(PolishAppKind::other, true, true), reject(PolishRejection::rewrote)},
  });
}

// A number in the reply needs a source in the draft, as digits or in words: "twenty five" backs 25
// and "thirty first" backs 31st. Numbering at the start of a line is not counted, even after blank
// lines or spaces. A run of digits too long for 64 bits is still reported as invented, although
// the draft has a scale word.
TEST(PolishValidator, Numbers) {
  // The number check belongs to guided mode: the same added "at 3" is rejected here and accepted
  // with the default options.
  const Options guided = mode(PolishAppKind::other, true);
  check({
      {"number words", "see you at twenty five past", "See you at 25 past.", guided,
       accept("See you at 25 past.")},
      {"ordinal pair", "on the thirty first", "On the 31st.", guided, accept("On the 31st.")},
      {"invented number", "meet me at the office", "Meet me at the office at 3.", guided,
       reject(PolishRejection::invented)},
      {"not guided, numbers are not checked", "meet me at the office",
       "Meet me at the office at 3.", mode(), accept("Meet me at the office at 3.")},
      {"list numbering", "meet me at the office", "1. Meet me at the office", guided,
       accept("1. Meet me at the office")},
      {"list numbering after blank lines", "meet\n\nthe office", "\n\n  2) meet\n\n  3) the office",
       guided, accept("2) meet\n\n  3) the office")},
      {"a digit run too long for 64 bits", "call about the budget million",
       "Call about the 99999999999999999999999 budget million.", guided,
       reject(PolishRejection::invented)},
  });
  // True means invented. The commas are ignored and the scale word multiplies the figure before
  // it, so 2.5 million backs 2,500,000; without such a word, as in the next line, it does not.
  EXPECT_FALSE(PolishValidator::inventedNumber("2,500,000", "2.5 million"));
  EXPECT_TRUE(PolishValidator::inventedNumber("2,500,000", "2.5 lots"));
  EXPECT_TRUE(PolishValidator::inventedNumber("0", "half"));
  // Numbers are compared by value, so a run of zeros equals a single 0.
  EXPECT_FALSE(PolishValidator::inventedNumber("000", "room 0"));
  // A scale word is enough to back a plain 0, whereas "half" above is not.
  EXPECT_FALSE(PolishValidator::inventedNumber("0", "a thousand"));
  EXPECT_FALSE(PolishValidator::inventedNumber("007", "agent 7"));
  EXPECT_TRUE(PolishValidator::inventedNumber("1000", "a grand"));  // scale allows up to 999
  // Every number in the first text needs its own backing: the dozen covers 12 and the couple
  // covers 2.
  EXPECT_FALSE(PolishValidator::inventedNumber("12 and 2", "a dozen, a couple"));
}

// Calls the helpers directly, so that a failure here points at one of them and not at the whole
// validation.
TEST(PolishValidator, Helpers) {
  // Apostrophes and hyphens split words, single letters are kept, and lower-casing covers accented
  // letters too.
  EXPECT_EQ(PolishValidator::words("Don't STOP-me, \u00C9t\u00E9 2x"),
            (std::vector<std::string>{"don", "t", "stop", "me", "\u00E9t\u00E9", "2x"}));
  // Only capitals followed by an underscore and at least one digit make a placeholder, so
  // "[email_1]" and "[CODE_]" are passed over.
  EXPECT_EQ(PolishValidator::placeholders("[EMAIL_1] x [CARD_12] [email_1] [CODE_] [PHONE_3]"),
            (std::vector<std::string>{"[EMAIL_1]", "[CARD_12]", "[PHONE_3]"}));
  // With the scheme taken off nothing is left to look for, and that counts as known.
  EXPECT_TRUE(PolishValidator::urlKnown("https://", "nothing"));
  EXPECT_TRUE(PolishValidator::urlKnown("HTTPS://Example.com/A", "see https://example.com/a"));
  EXPECT_TRUE(PolishValidator::urlKnown("https://example.com///", "example.com"));
  EXPECT_FALSE(PolishValidator::urlKnown("https://example.org", "example.com"));
  // Only the subject line goes, and the line break at the end is trimmed with it. With no other
  // line the result is empty, which validate then rejects as an empty reply.
  EXPECT_EQ(PolishValidator::dropAddedSubject("Subject: x\nbody\n", "draft"), "body");
  EXPECT_EQ(PolishValidator::dropAddedSubject("Subject: x", "draft"), "");
  // The draft has a subject of its own, so the text comes back untouched even though the two
  // subjects differ.
  EXPECT_EQ(PolishValidator::dropAddedSubject("subject: x\nbody", "Subject: y"),
            "subject: x\nbody");
  // The sizes are pinned from here on, so adding or losing a word in one of these lists means
  // changing its count here too.
  EXPECT_EQ(PolishValidator::numberWords().size(), 55u);
  EXPECT_EQ(PolishValidator::fillers().size(), 38u);
  EXPECT_EQ(PolishValidator::answerOpeners().size(), 22u);
  EXPECT_EQ(PolishValidator::replyOpeners().size(), 21u);
  EXPECT_EQ(PolishValidator::signOffs().size(), 10u);
  EXPECT_EQ(PolishValidator::greetings().size(), 8u);
}

// Words under three letters never match, not even "ab" with itself. "teh" and "the" are two edits
// apart, more than half of three, while "abc" and "abd" are one apart and match. Four shared first
// letters are enough whatever the lengths, as with "abcd" and "abcdefghij".
TEST(PolishValidator, TypoRule) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  for (const Case& c : std::vector<Case>{{"definately", "definitely", true},
                                         {"recieve", "receive", true},
                                         {"teh", "the", false},
                                         {"ab", "ab", false},
                                         {"abc", "abd", true},
                                         {"abcd", "abcdefghij", true},  // shared first four
                                         {"abce", "xbcdefghij", false},
                                         {"caf\u00E9s", "cafes", true}}) {
    EXPECT_EQ(PolishValidator::sameWordTypoed(c.a, c.b), c.same) << c.a << " " << c.b;
    // The rule has to give the same result in both directions, so each pair is tested again with
    // its words swapped.
    EXPECT_EQ(PolishValidator::sameWordTypoed(c.b, c.a), c.same) << c.b << " " << c.a;
  }
}

// First checks the edit distance itself against the oracle, then works out the typo rule from the
// oracle's distance and compares that with the validator. A failure thus shows which of the two is
// off.
TEST(PolishValidator, TypoRuleAgreesWithFastLevenshtein) {
  const std::vector<nlohmann::json> rows = test::oracleLines(
      {"node", std::string(KELVO_SOURCE_DIR) + "/tests/Polish/oracles/levenshtein.mjs",
       std::string(KELVO_SOURCE_DIR) + "/tests/mcp-client/package.json"});
  // With no rows the loop below would pass without comparing anything, so a short or empty oracle
  // output has to fail here.
  ASSERT_GE(rows.size(), 4000u);
  for (const nlohmann::json& row : rows) {
    const std::string a = row["a"], b = row["b"];
    const std::size_t distance = row["distance"];
    // Stops at the first wrong distance, since the typo rule is judged on the same pair right
    // after.
    ASSERT_EQ(text::editDistance(a, b), distance) << a << " " << b;
    // Lengths are in bytes. The subtraction below cannot wrap, because the shorter length is never
    // above the longer.
    const std::size_t longer = std::max(a.size(), b.size());
    const std::size_t diff = longer - std::min(a.size(), b.size());
    // Stays false for pairs with a word under three bytes and for pairs whose lengths differ too
    // much.
    bool expected = false;
    if (a.size() >= 3 && b.size() >= 3) {
      // Tested before the length difference, so that a shared beginning wins even when one word is
      // far longer than the other.
      if (a.size() >= 4 && b.size() >= 4 && a.compare(0, 4, b, 0, 4) == 0) {
        expected = true;
      } else if (!(longer >= 4 && diff > longer / 2)) {
        // Half the length is kept as a fraction: "recieve" and "receive" have seven letters, so up
        // to 3.5 edits are allowed, and they are two apart.
        expected = static_cast<double>(longer) * 0.5 >= static_cast<double>(distance);
      }
    }
    EXPECT_EQ(PolishValidator::sameWordTypoed(a, b), expected) << a << " " << b << " " << distance;
  }
}

}  // namespace
}  // namespace kelvo
