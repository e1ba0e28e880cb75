/*
 * Follows a banner from its raw reading to a kept or dropped notification. BannerParser splits the
 * reading into parts, NotificationPrivacy finds one-time codes and password managers, and
 * NotificationIntake::decide turns parts and settings into an IntakeDecision that holds either a
 * finished item or the reason for dropping it. Time, id and handling are arguments of decide, and
 * a search budget can be given too, so the tests can force a search to run out. Further tests
 * cover the fingerprint of a banner and BannerDeduper, which tells a new key from one seen shortly
 * before.
 */
#include "Notifications/NotificationIntake.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Context/ContextPrivacy.h"
#include "support/Subprocess.h"

namespace kelvo {
namespace {

using Reason = IntakeDecision::Reason;

// An absent key and JSON null both mean no value; a value of another type than string makes get
// throw, which fails the test.
std::optional<std::string> optionalText(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  return found->get<std::string>();
}

TEST(BannerParser, ReadingFixtures) {
  std::ifstream file(std::string(KELVO_SOURCE_DIR) + "/tests/Notifications/banner_readings.json");
  ASSERT_TRUE(file);
  const auto fixtures = nlohmann::json::parse(file);
  // Guards against a shortened file: with an empty array the loop below would check nothing and
  // pass.
  ASSERT_GE(fixtures.size(), 20u);
  for (const auto& fixture : fixtures) {
    // The const operator[] does not check for the key, so a fixture has to contain both "reading"
    // and "parts". Null "parts" mean that the reading must not parse.
    const auto& r = fixture["reading"];
    BannerReading reading{optionalText(r, "subrole"), optionalText(r, "description"),
                          r["texts"].get<std::vector<std::string>>(),
                          optionalText(r, "stackingID")};
    std::optional<BannerParts> expected;
    if (!fixture["parts"].is_null()) {
      const auto& p = fixture["parts"];
      expected = BannerParts{optionalText(p, "appName"), optionalText(p, "bundleID"),
                             p["title"].get<std::string>(), optionalText(p, "subtitle"),
                             p["body"].get<std::string>()};
    }
    EXPECT_EQ(BannerParser::parse(reading), expected) << r.dump();
  }
}

// Subroles match as a whole, so a longer name with the same start is refused. Counts look like a
// history from 5 on, and nothing after "bundleIdentifier=" means no bundle id instead of an empty
// one.
TEST(BannerParser, BannerAndHistoryTests) {
  EXPECT_TRUE(BannerParser::isBanner("AXNotificationCenterBanner"));
  EXPECT_TRUE(BannerParser::isBanner("AXNotificationCenterAlert"));
  EXPECT_FALSE(BannerParser::isBanner("AXNotificationCenterBannerX"));
  EXPECT_FALSE(BannerParser::isBanner(std::nullopt));
  EXPECT_FALSE(BannerParser::looksLikeHistory(4));
  EXPECT_TRUE(BannerParser::looksLikeHistory(5));
  EXPECT_FALSE(BannerParser::bundleID(std::nullopt));
  EXPECT_FALSE(BannerParser::bundleID("bundleIdentifier="));
}

TEST(NotificationPrivacy, OneTimeCodesAndRedaction) {
  using NotificationPrivacy::Range;
  // Ranges are half-open byte offsets: "Your login code is " takes 19 bytes, and the six digits
  // end before 25.
  EXPECT_EQ(NotificationPrivacy::oneTimeCodes("Your login code is 482913"),
            (std::vector<Range>{{19, 25}}));
  EXPECT_TRUE(NotificationPrivacy::oneTimeCodes("Your code from 2024").empty());
  EXPECT_TRUE(NotificationPrivacy::oneTimeCodes("Your number is 482913").empty());
  EXPECT_EQ(NotificationPrivacy::oneTimeCodes("Verify: G-123456").size(), 1u);
  EXPECT_TRUE(NotificationPrivacy::looksSensitive("Your login code is 482913"));
  EXPECT_FALSE(NotificationPrivacy::looksSensitive("Lunch at noon"));
  EXPECT_FALSE(NotificationPrivacy::looksSensitive(""));
  EXPECT_EQ(NotificationPrivacy::redact("Your login code is 482913"), "Your login code is [CODE]");
  // The shared redactor's kinds come first; the code step runs on its output.
  EXPECT_EQ(NotificationPrivacy::redact("Call +1 415 555 0100 for your code 482913"),
            "Call [PHONE] for your code [CODE]");
  // Without a keyword redact leaves a bare number alone. decide is stricter: it takes a body that
  // is nothing but a code as sensitive, as the "Jane Doe" rows further down show.
  EXPECT_EQ(NotificationPrivacy::redact("482913"), "482913");
}

// Sentence punctuation may end a code; a "." or ":" joined to more digits (a decimal, a time)
// still may not. Four digits from 1900 to 2100 read as a year.
TEST(NotificationPrivacy, CodesEndedByPunctuationAndYearEdges) {
  struct Row {
    const char* text;
    std::vector<std::string> codes;
  };
  // 1899 and 2101 lie just outside the year range and are codes; 1900 and 2100 are its ends and
  // are not. "Security:482913" shows that a colon in front of a code does no harm when no digit
  // stands before it.
  const Row rows[] = {
      {"Your verification code is 482913.", {"482913"}},
      {"Your login code: 482913: do not share it", {"482913"}},
      {"Sign-in (code 482913) expires soon", {"482913"}},
      {"Security:482913", {"482913"}},
      {"Security check of version 12.5000", {}},
      {"Security check at 4829.13", {}},
      {"Security window 10:4512", {}},
      {"Security notice from 1899", {"1899"}},
      {"Security notice from 1900", {}},
      {"Security notice from 2100.", {}},
      {"Security notice from 2101.", {"2101"}},
  };
  for (const Row& row : rows) {
    const std::string_view text = row.text;
    std::vector<std::string> found;
    for (const auto& range : NotificationPrivacy::oneTimeCodes(text)) {
      found.emplace_back(text.substr(range.begin, range.end - range.begin));
    }
    EXPECT_EQ(found, row.codes) << row.text;
  }
}

// Many near misses of the keyword: each start costs the search steps, so one tick runs out.
std::string nearKeywords() {
  std::string text;
  for (int i = 0; i < 40000; ++i) text += "verif ";
  return text;
}

// A search that runs out of its budget must not pass the text as harmless.
TEST(NotificationPrivacy, TimeOutFailsClosed) {
  const std::string longText(200000, '1');  // big enough to exhaust one tick of budget
  const std::string text = "code " + longText;
  const auto codes = NotificationPrivacy::oneTimeCodes(text, 1);
  // One range covers the whole 200005 bytes, so redaction replaces the text by a single "[CODE]"
  // and passes nothing of it on.
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0].begin, 0u);
  EXPECT_EQ(codes[0].end, text.size());
  EXPECT_TRUE(NotificationPrivacy::looksSensitive(text, 1));
  EXPECT_EQ(NotificationPrivacy::redact(text, 1), "[CODE]");
  // The same text gives true with a budget of 1 and false with the default one. It holds no
  // keyword, so the first answer comes from the budget running out, and the second shows that the
  // default is enough for a text of 240000 bytes.
  EXPECT_TRUE(NotificationPrivacy::hasCodeKeyword(nearKeywords(), 1));
  EXPECT_FALSE(NotificationPrivacy::hasCodeKeyword(nearKeywords()));
}

TEST(NotificationPrivacy, PasswordManagers) {
  // Names are compared without regard to surrounding blanks and letter case. The name or the
  // bundle id alone is enough for a match, and with neither there is none.
  EXPECT_TRUE(NotificationPrivacy::isPasswordManager(std::nullopt, " BitWarden "));
  EXPECT_FALSE(NotificationPrivacy::isPasswordManager(std::nullopt, "Mail"));
  EXPECT_FALSE(NotificationPrivacy::isPasswordManager(std::nullopt, std::nullopt));
  const std::string excluded = *ContextPrivacy::alwaysExcluded().begin();
  EXPECT_TRUE(NotificationPrivacy::isPasswordManager(excluded, std::nullopt));
  EXPECT_EQ(NotificationPrivacy::passwordManagerNames().size(), 10u);
}

TEST(NotificationIntake, DecideOrder) {
  const uuid::Uuid id = *uuid::Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
  const std::string excluded = *ContextPrivacy::alwaysExcluded().begin();
  const BannerParts normal{std::nullopt, std::nullopt, "Hi", std::nullopt, "See you"};
  // The subtitle is present but empty, and the banner must still count as empty.
  const BannerParts empty{std::nullopt, std::nullopt, "", "", ""};
  const BannerParts fromManager{"LastPass", std::nullopt, "Hi", std::nullopt, "x"};
  const BannerParts secret{std::nullopt, std::nullopt, "Your login code", std::nullopt, "482913"};
  struct Case {
    const char* name;
    BannerParts parts;
    std::string appName;
    std::optional<std::string> bundleID;
    bool leftAlone;
    std::optional<std::string> own;
    SecretHandling handling;
    std::optional<Reason> dropped;
  };
  // The expected reason shows which check comes first. The first row is both the app's own banner
  // and a password manager's, and the own id wins; the row "left alone even empty" also fits two
  // reasons and reports leftAlone. Without an own id the same bundle id is an ordinary app. A
  // manager is caught by its bundle id, by the app name passed in, even with a "7" after it, or by
  // the name parsed from the banner. No value in the last member means that the banner is kept.
  const Case cases[] = {
      {"own beats manager", normal, "1Password", "com.kelvo", false, "com.kelvo",
       SecretHandling::redact, Reason::kelvo},
      {"no own id", normal, "Mail", "com.kelvo", false, std::nullopt, SecretHandling::redact,
       std::nullopt},
      {"always excluded", normal, "Mail", excluded, false, "com.kelvo", SecretHandling::redact,
       Reason::passwordManager},
      {"manager name", normal, "  1PASSWORD 7 ", "com.x", false, std::nullopt,
       SecretHandling::redact, Reason::passwordManager},
      {"parsed manager name", fromManager, "Mail", "com.x", false, std::nullopt,
       SecretHandling::redact, Reason::passwordManager},
      {"left alone even empty", empty, "Mail", std::nullopt, true, std::nullopt,
       SecretHandling::redact, Reason::leftAlone},
      {"empty", empty, "Mail", std::nullopt, false, std::nullopt, SecretHandling::redact,
       Reason::empty},
      {"sensitive skip", secret, "Mail", std::nullopt, false, std::nullopt, SecretHandling::skip,
       Reason::looksSensitive},
      {"sensitive redact", secret, "Mail", std::nullopt, false, std::nullopt,
       SecretHandling::redact, std::nullopt},
  };
  for (const Case& c : cases) {
    auto decision = NotificationIntake::decide(c.parts, c.appName, c.bundleID, c.leftAlone, c.own,
                                               c.handling, 100, id);
    if (c.dropped) {
      EXPECT_EQ(decision, IntakeDecision{IntakeDecision::Drop{*c.dropped}}) << c.name;
    } else {
      EXPECT_TRUE(std::holds_alternative<IntakeDecision::Keep>(decision.value)) << c.name;
    }
  }
  auto kept = NotificationIntake::decide(normal, "Mail", "com.mail", false, std::nullopt,
                                         SecretHandling::redact, 100, id);
  // Compares the whole item, so the time 100 and the id must arrive as passed in and the texts
  // unaltered.
  NotificationItem expected{id,        "Mail", "com.mail",   "Hi", std::nullopt,
                            "See you", 100,    std::nullopt, false};
  EXPECT_EQ(kept, IntakeDecision{IntakeDecision::Keep{expected}});
}

// The keyword in the title and the code alone in the body: judged together, so redacted
// together, never kept in the clear under a "redacted" flag.
TEST(NotificationIntake, SplitBannerRedactsTheCodeInTheBody) {
  // "2024" in the subtitle reads as a year and must survive: a sensitive banner loses its code,
  // not its other numbers.
  const BannerParts parts{std::nullopt, std::nullopt, "Login code", "From 2024", "482913"};
  auto decision = NotificationIntake::decide(parts, "Bank", std::nullopt, false, std::nullopt,
                                             SecretHandling::redact, 5, uuid::Uuid{});
  const auto& item = std::get<IntakeDecision::Keep>(decision.value).item;
  EXPECT_TRUE(item.redacted);
  EXPECT_EQ(item.title, "Login code");
  EXPECT_EQ(item.subtitle, "From 2024");
  EXPECT_EQ(item.body, "[CODE]");
}

TEST(NotificationIntake, TimedOutKeywordSearchCountsAsMatch) {
  // The last argument of decide limits the search to one tick. "verif" is no keyword, yet running
  // out counts as finding one, so "482913" is hidden. The rest of the body stays, unlike the long
  // run of digits in the earlier test, which was replaced whole.
  const BannerParts parts{std::nullopt, std::nullopt, "Hello", std::nullopt,
                          "482913 " + nearKeywords()};
  auto decision = NotificationIntake::decide(parts, "Bank", std::nullopt, false, std::nullopt,
                                             SecretHandling::redact, 5, uuid::Uuid{}, 1);
  const auto& item = std::get<IntakeDecision::Keep>(decision.value).item;
  EXPECT_TRUE(item.redacted);
  EXPECT_EQ(item.title, "Hello");
  EXPECT_TRUE(item.body.starts_with("[CODE] verif ")) << item.body.substr(0, 40);
}

// Codes that end a sentence, sit far behind their keyword or open a door: each makes the banner
// sensitive, so `skip` drops it and `redact` keeps it without the digits.
TEST(NotificationIntake, CodesInSentencesAreSensitiveUnderEitherHandling) {
  struct Row {
    const char* body;
    const char* redacted;
  };
  const Row rows[] = {
      {"Your verification code is 482913.", "Your verification code is [CODE]."},
      {"Your security code for Acme Online Banking is 482913.",
       "Your security code for Acme Online Banking is [CODE]."},
      {"Your sign-in code for Acme Online Banking: 482913: valid 10 minutes",
       "Your sign-in code for Acme Online Banking: [CODE]: valid 10 minutes"},
      {"Use the one-time passcode we sent (482913)", "Use the one-time passcode we sent ([CODE])"},
      {"Gate code for tonight: 4455.", "Gate code for tonight: [CODE]."},
      {"Security notice from 2101.", "Security notice from [CODE]."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    const BannerParts parts{std::nullopt, std::nullopt, "Acme", std::nullopt, row.body};
    EXPECT_EQ(NotificationIntake::decide(parts, "Acme", std::nullopt, false, std::nullopt,
                                         SecretHandling::skip, 5, uuid::Uuid{}),
              IntakeDecision{IntakeDecision::Drop{Reason::looksSensitive}});
    auto kept = NotificationIntake::decide(parts, "Acme", std::nullopt, false, std::nullopt,
                                           SecretHandling::redact, 5, uuid::Uuid{});
    ASSERT_TRUE(std::holds_alternative<IntakeDecision::Keep>(kept.value));
    const auto& item = std::get<IntakeDecision::Keep>(kept.value).item;
    EXPECT_TRUE(item.redacted);
    EXPECT_EQ(item.body, row.redacted);
  }
  // Neither a year nor a decimal after a keyword makes a banner sensitive.
  for (const char* body : {"Security notice from 2100.", "Security check of version 12.5000"}) {
    const BannerParts parts{std::nullopt, std::nullopt, "Acme", std::nullopt, body};
    auto kept = NotificationIntake::decide(parts, "Acme", std::nullopt, false, std::nullopt,
                                           SecretHandling::skip, 5, uuid::Uuid{});
    ASSERT_TRUE(std::holds_alternative<IntakeDecision::Keep>(kept.value)) << body;
    EXPECT_FALSE(std::get<IntakeDecision::Keep>(kept.value).item.redacted) << body;
  }
}

// Sign-in codes of capitals and digits, of digit groups and of digits spaced out, under a
// keyword in any field; and a text message that is a code alone, under a sender's name. Each
// is dropped under `skip` and kept without the code under `redact`. Beside them, banners
// that must stay whole: a year, a time, a decimal, a price, an hour after a keyword and a
// sentence with a number but no keyword.
TEST(NotificationIntake, CodesOfEveryCommonShape) {
  struct Row {
    const char* title;
    const char* body;
    const char* redacted;  // the body under `redact`; nothing when the banner is not sensitive
  };
  const Row rows[] = {
      {"Acme", "Sign-in code: A7K-29Q", "Sign-in code: [CODE]"},
      {"Acme", "Code ABX294", "Code [CODE]"},
      {"Acme", "Your password reset token: K7Q-P2X-9ZM", "Your password reset token: [CODE]"},
      {"Acme", "Your Acme code is 48-29-13", "Your Acme code is [CODE]"},
      {"Acme logging in", "type 48 29 13 (valid 10 minutes)", "type [CODE] (valid 10 minutes)"},
      {"Verification", "Enter 4 8 2 9 1 3 on the next screen.", "Enter [CODE] on the next screen."},
      {"Acme token", "Use 4-8-2-9 now", "Use [CODE] now"},
      {"Jane Doe", "482913", "[CODE]"},
      {"Jane Doe", " ABX294 ", " [CODE] "},
      {"Acme Bank", "A7K-29Q", "[CODE]"},
      {"Sign in", "482913", "[CODE]"},
      // Joined by no-break or thin spaces and typographic dashes, as phones and pages write them.
      {"Acme", "Your code is 48\u00A029\u00A013", "Your code is [CODE]"},
      {"Acme", "Your code is 48\u200929\u200913.", "Your code is [CODE]."},
      {"Acme", "Sign-in code: A7K\u201129Q", "Sign-in code: [CODE]"},
      {"Acme", "Your Acme code is 48\u201329\u201313", "Your Acme code is [CODE]"},
      {"Verification", "Enter 4\u00A08\u00A02\u00A09\u00A01\u00A03 now", "Enter [CODE] now"},
      {"Jane Doe", "48\u201329\u201313", "[CODE]"},
      {"Acme Bank", "A7K\u201129Q", "[CODE]"},
      {"Jane Doe", "2024", nullptr},
      {"Jane Doe", "10:45", nullptr},
      {"Jane Doe", "4829.13", nullptr},
      {"Jane Doe", "$4829", nullptr},
      {"Jane Doe", "\u00A34829", nullptr},
      {"Jane Doe", "See you at 4829 Main St", nullptr},
      {"Jane Doe", "Flight BA 2490 boards soon", nullptr},
      {"Acme", "Your code expires at 10 PM", nullptr},
      {"Acme", "Your Acme login from 12 March 2024", nullptr},
      {"Acme", "Security notice 1 2 3 4 5 6 7 8 9", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.title) + " / " + row.body);
    const BannerParts parts{std::nullopt, std::nullopt, row.title, std::nullopt, row.body};
    auto skipped = NotificationIntake::decide(parts, "Messages", std::nullopt, false, std::nullopt,
                                              SecretHandling::skip, 5, uuid::Uuid{});
    auto kept = NotificationIntake::decide(parts, "Messages", std::nullopt, false, std::nullopt,
                                           SecretHandling::redact, 5, uuid::Uuid{});
    ASSERT_TRUE(std::holds_alternative<IntakeDecision::Keep>(kept.value));
    const auto& item = std::get<IntakeDecision::Keep>(kept.value).item;
    // A banner that is not sensitive has to come out the same under both handlings, with its body
    // byte for byte as it went in.
    if (row.redacted == nullptr) {
      EXPECT_TRUE(std::holds_alternative<IntakeDecision::Keep>(skipped.value));
      EXPECT_FALSE(item.redacted);
      EXPECT_EQ(item.body, row.body);
      continue;
    }
    EXPECT_EQ(skipped, IntakeDecision{IntakeDecision::Drop{Reason::looksSensitive}});
    EXPECT_TRUE(item.redacted);
    // The title stays readable even where it holds the keyword, as in "Sign in". Blanks around a
    // code survive too, so " ABX294 " becomes " [CODE] ".
    EXPECT_EQ(item.title, row.title);
    EXPECT_EQ(item.body, row.redacted);
  }
}

// Checked against sha256sum over printf's bytes, one shell run for the table.
TEST(NotificationIntake, FingerprintMatchesSha256sum) {
  struct Case {
    std::string app;
    BannerParts parts;
  };
  const Case cases[] = {
      {"App", {std::nullopt, std::nullopt, "Title", std::nullopt, "Body"}},
      {"App", {std::nullopt, std::nullopt, "Title", "", "Body"}},
      {"Other", {std::nullopt, std::nullopt, "Title", std::nullopt, "Body"}},
      {"Café", {std::nullopt, std::nullopt, "Grüße 👋", "Ünter", "日本\nzwei"}},
  };
  std::string script;
  for (const Case& c : cases) {
    // The byte 0x1F between the fields keeps their borders in the hash: without it "ab" and "c"
    // would hash like "a" and "bc".
    std::string joined = c.app + '\x1F' + c.parts.title + '\x1F' + c.parts.subtitle.value_or("") +
                         '\x1F' + c.parts.body;
    std::string escaped;
    // A byte becomes a backslash and three octal digits, the separator for instance \037. That way
    // quotes, percent signs, the newline in one of the bodies and non-ASCII bytes pass through the
    // shell and printf unchanged. unsigned char keeps the value within 0 to 255, which three octal
    // digits can hold.
    for (unsigned char byte : joined) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\%03o", byte);
      escaped += buffer;
    }
    // printf adds no newline of its own, so the hash covers exactly the joined bytes. The 24 hex
    // digits kept by cut are the first 12 bytes of the hash, the length a fingerprint must have.
    script += "printf '" + escaped + "' | sha256sum | cut -c1-24\n";
  }
  auto result = test::run({"/bin/sh", "-c", script});
  ASSERT_EQ(result.status, 0) << result.err;
  std::istringstream lines(result.out);
  std::vector<std::string> prints;
  // The script prints one line per case in table order, so reading line by line pairs them up
  // again.
  for (const Case& c : cases) {
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(NotificationIntake::fingerprint(c.parts, c.app), line) << c.app;
    prints.push_back(line);
  }
  EXPECT_EQ(prints[0], prints[1]);  // an absent subtitle is an empty one
  EXPECT_NE(prints[0], prints[2]);
}

TEST(BannerDeduper, WindowRefreshes) {
  // A repeated sighting restarts the window of 60. At 80 the key was last seen at 30, so 50 have
  // passed and it is not new, although the first sighting is 80 back. At 140 exactly 60 have
  // passed since 80, and that already counts as new. Keys are timed separately, so "j" is new at
  // the same moment.
  BannerDeduper deduper(60);
  EXPECT_TRUE(deduper.isNew("k", 0));
  EXPECT_FALSE(deduper.isNew("k", 30));
  EXPECT_FALSE(deduper.isNew("k", 80));
  EXPECT_TRUE(deduper.isNew("k", 140));
  EXPECT_TRUE(deduper.isNew("j", 140));
  EXPECT_EQ(deduper.count(), 2u);
  deduper.reset();
  EXPECT_EQ(deduper.count(), 0u);
}

TEST(SecretHandling, RawValues) {
  // The text must match the enumerator's name exactly, including case; "Skip" yields no value
  // instead of falling back to a default.
  EXPECT_EQ(secretHandlingFromString("skip"), SecretHandling::skip);
  EXPECT_EQ(secretHandlingFromString("redact"), SecretHandling::redact);
  EXPECT_FALSE(secretHandlingFromString("Skip"));
  EXPECT_EQ(toString(Reason::passwordManager), "passwordManager");
  EXPECT_EQ(intakeReasonFromString("empty"), Reason::empty);
}

}  // namespace
}  // namespace kelvo
