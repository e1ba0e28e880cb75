#include "Redactor.h"

#include "Clips.h"
#include "Platform/Regex.h"
#include "Platform/Text.h"
#include "support/BuildPaths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace kelvo {
namespace {

using Kind = RedactionMatch::Kind;
using Kinds = std::set<Kind>;

// Shapes of credentials, built from pieces so that no whole token sits in the source.
std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}
const std::string kAnthropicKey =
    "sk-"
    "ant-api03-" +
    repeat("Ab3_", 6);
const std::string kOpenAIKey =
    "sk-"
    "proj-" +
    repeat("x9Y-", 6);
const std::string kStripeSecret = std::string("sk_") + "live_" + repeat("a1B2", 6);
const std::string kStripeRestricted = std::string("rk_") + "test_" + repeat("Z9", 10);
const std::string kStripePublishable = std::string("pk_") + "live_" + repeat("Qq7", 7);
const std::string kGitHubClassic = std::string("gh") + "p_" + repeat("A1b2C3", 6);
const std::string kGitHubFine = std::string("github_") + "pat_" + repeat("a_1B", 10);
const std::string kSlack = std::string("xo") + "xb-" + "1234-5678-abcd";
const std::string kAWS = std::string("AK") + "IA" + "ABCDEFGH12345678";
const std::string kGoogle = std::string("AI") + "za" + repeat("Sy_-7", 7);
const std::string kJWT = std::string("ey") + "JhbGciOiJIUzI1NiJ9.ey" +
                         "JzdWIiOiIxMjM0NTY3ODkwIn0." +
                         "dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U";

struct Case {
  std::string name;
  std::string in;
  std::string out;
  Kinds kinds;
};

TEST(Redactor, RedactsEveryKind) {
  const std::vector<Case> cases = {
      {"empty", "", "", {}},
      {"plain", "nothing to see here", "nothing to see here", {}},
      {"trailing line break kept", "a@b.co\n", "[EMAIL]\n", {Kind::email}},
      {"CR stays in its line",
       "mail x@y.org\r\nnext\r\n",
       "mail [EMAIL]\r\nnext\r\n",
       {Kind::email}},
      {"phone", "Call me at (555) 123-4567", "Call me at [PHONE]", {Kind::phone}},
      {"international phone", "Ring +44 20 7946 0958 now", "Ring [PHONE] now", {Kind::phone}},
      {"plus number too short", "Dial +12 345 6", "Dial +12 345 6", {}},
      {"card with blanks", "card 4111 1111 1111 1111 ok", "card [CARD] ok", {Kind::card}},
      {"card failing Luhn", "card 4111 1111 1111 1112 ok", "card 4111 1111 1111 1112 ok", {}},
      {"twelve digits are no card", "id 411111111111", "id 411111111111", {}},
      {"gate code", "Gate code: 4821", "Gate code: [CODE]", {Kind::code}},
      {"digits before door code", "4821 is the door code", "[CODE] is the door code", {Kind::code}},
      {"bare code after keyword line", "Alarm code\n#4821#", "Alarm code\n#[CODE]#", {Kind::code}},
      {"bare code with CRLF line ends",
       "Alarm code\r\n#4821#\r\n",
       "Alarm code\r\n#[CODE]#\r\n",
       {Kind::code}},
      {"bare code with blanks",
       "the lockbox pin:\n  5150  ",
       "the lockbox pin:\n  [CODE]  ",
       {Kind::code}},
      {"bare code after other line", "Hello there\n#4821#", "Hello there\n#4821#", {}},
      {"keyword too far from line end",
       "alarm code, written on a note by the fridge\n#4821#",
       "alarm code, written on a note by the fridge\n#4821#",
       {}},
      {"bare code not on first line", "#4821#", "#4821#", {}},
      {"password forgot", "password: forgot", "password: forgot", {}},
      {"password reset", "Password reset", "Password reset", {}},
      {"password required", "Password: (required)", "Password: (required)", {}},
      {"wifi password", "wifi password is hunter22", "wifi password is [SECRET]", {Kind::secret}},
      {"passcode", "passcode=abcd, then go", "passcode=[SECRET], then go", {Kind::secret}},
      {"database url",
       "postgres://admin:s3cretpass@db.example.com:5432/app",
       "postgres://admin:[SECRET]@db.example.com:5432/app",
       {Kind::secret}},
      {"keyed assignment",
       "api_key = \"abc123def456ghi789jkl0\"",
       "api_key = \"[SECRET]\"",
       {Kind::secret}},
      {"keyed assignment in JSON",
       "{\"client_secret\": \"Zm9vYmFyYmF6cXV4MTIzNDU2\"}",
       "{\"client_secret\": \"[SECRET]\"}",
       {Kind::secret}},
      {"keyed value of letters only",
       "ACCESS_KEY: abcdefghijklmnopqrstuvwx",
       "ACCESS_KEY: abcdefghijklmnopqrstuvwx",
       {}},
      {"keyed value of digits only",
       "token=123456789012345678901234",
       "token=123456789012345678901234",
       {}},
      {"earlier rule decides the kind",
       "password: bob@mail.com",
       "password: [EMAIL]",
       {Kind::email}},
      {"several kinds on one line",
       "x@y.io or (555) 123-4567",
       "[EMAIL] or [PHONE]",
       {Kind::email, Kind::phone}},
      {"non-ASCII around", "Café ✉ zoë@exämple.com", "Café ✉ zoë@exämple.com", {}},
      {"ASCII address after a non-ASCII letter",
       "é-mail: zoe@example.com",
       "é-mail: [EMAIL]",
       {Kind::email}},
  };
  for (const auto& c : cases) {
    auto result = Redactor::redact(c.in);
    EXPECT_EQ(result.text, c.out) << c.name;
    EXPECT_EQ(result.kinds, c.kinds) << c.name;
  }
}

// The Wi-Fi rule hides the value after the keyword's words ("pass", "pw", "key", "is", ":"),
// never one of them; "pass" and "pw" before a ":" or "=" are keywords of their own.
TEST(Redactor, WifiAndPasswordKeywordsHideTheValue) {
  const std::vector<Case> cases = {
      {"wifi pass", "wifi pass hunter22", "wifi pass [SECRET]", {Kind::secret}},
      {"wifi pw", "wifi pw hunter22", "wifi pw [SECRET]", {Kind::secret}},
      {"network then pass",
       "wifi: Home5G / pass: tr0ub4dor",
       "wifi: [SECRET] / pass: [SECRET]",
       {Kind::secret}},
      {"wifi password is",
       "Wi-Fi password is hunter22",
       "Wi-Fi password is [SECRET]",
       {Kind::secret}},
      {"wifi key colon", "WiFi key: hunter22", "WiFi key: [SECRET]", {Kind::secret}},
      {"wifi passcode", "wifi passcode 1234abcd", "wifi passcode [SECRET]", {Kind::secret}},
      {"wifi equals", "wifi=hunter22", "wifi=[SECRET]", {Kind::secret}},
      {"pw equals", "login pw=hunter22 ok", "login pw=[SECRET] ok", {Kind::secret}},
      {"pass colon", "pass: tr0ub4dor", "pass: [SECRET]", {Kind::secret}},
      {"pass alone is a word", "boarding pass to Lisbon", "boarding pass to Lisbon", {}},
      {"pw alone is a word", "the pw of the day", "the pw of the day", {}},
      {"pwd still a keyword", "pwd hunter22", "pwd [SECRET]", {Kind::secret}},
  };
  for (const auto& c : cases) {
    auto result = Redactor::redact(c.in);
    EXPECT_EQ(result.text, c.out) << c.name;
    EXPECT_EQ(result.kinds, c.kinds) << c.name;
  }
}

// An unquoted value is its whole token: a "," or ";" inside it is part of it, and only the
// closing punctuation that ends the token stays outside.
TEST(Redactor, APasswordValueRunsToTheEndOfItsToken) {
  const std::vector<Case> cases = {
      {"comma inside", "password: Tr0ub,Qx7!hunter22", "password: [SECRET]", {Kind::secret}},
      {"comma early", "password: Tr,0ub4dorQx7", "password: [SECRET]", {Kind::secret}},
      {"semicolon inside", "pwd=ab;cd;ef12 ok", "pwd=[SECRET] ok", {Kind::secret}},
      {"commas and a closing paren inside",
       "passcode: a,b)c;d.e9 ok",
       "passcode: [SECRET] ok",
       {Kind::secret}},
      {"wifi, comma inside",
       "wifi password is Zq,7;xW!",
       "wifi password is [SECRET]",
       {Kind::secret}},
      {"prose after a comma",
       "password: hunter2, then log in",
       "password: [SECRET], then log in",
       {Kind::secret}},
      {"closing punctuation at the end",
       "(password: hunter22).",
       "(password: [SECRET]).",
       {Kind::secret}},
      {"a semicolon at the end",
       "pwd=hunter22; user=anna",
       "pwd=[SECRET]; user=anna",
       {Kind::secret}},
      {"a closing quote at the end",
       "'password: hunter22'",
       "'password: [SECRET]'",
       {Kind::secret}},
      {"a full stop ends the sentence",
       "The password is Tr0ub,Qx7.",
       "The password is [SECRET].",
       {Kind::secret}},
      {"on the next line", "password:\nTr0ub,Qx7!, ok", "password:\n[SECRET], ok", {Kind::secret}},
      {"too short before its punctuation", "password: ab,", "password: ab,", {}},
  };
  for (const auto& c : cases) {
    auto result = Redactor::redact(c.in);
    EXPECT_EQ(result.text, c.out) << c.name;
    EXPECT_EQ(result.kinds, c.kinds) << c.name;
  }
}

// Shapes the rules read through: no-break spaces and full-width forms as their plain twins
// (the text's own characters kept outside what is hidden), card groups joined by "+", and a
// password on the line after "password:".
TEST(Redactor, PlainTwinsPlusJoinedCardsAndNextLinePasswords) {
  const std::vector<Case> cases = {
      {"card with no-break spaces",
       "card 4111\u00A01111\u00A01111\u00A01111 ok",
       "card [CARD] ok",
       {Kind::card}},
      {"card with narrow no-break spaces",
       "4111\u202F1111\u202F1111\u202F1111",
       "[CARD]",
       {Kind::card}},
      {"card joined by plus", "card 4111+1111+1111+1111 ok", "card [CARD] ok", {Kind::card}},
      {"card in a query string", "q=4111+1111+1111+1111&x=1", "q=[CARD]&x=1", {Kind::card}},
      {"plus joined, Luhn fails", "n 4111+1111+1111+1112", "n 4111+1111+1111+1112", {}},
      {"phone with no-break spaces",
       "call +44\u00A020\u00A07946\u00A00958 now",
       "call [PHONE] now",
       {Kind::phone}},
      {"local phone with a no-break space",
       "call (555)\u00A0123-4567",
       "call [PHONE]",
       {Kind::phone}},
      {"full-width at", "mail jane\uFF20example.com now", "mail [EMAIL] now", {Kind::email}},
      {"full-width address",
       "\uFF4A\uFF41\uFF4E\uFF45\uFF20\uFF45\uFF58\uFF41\uFF4D\uFF50\uFF4C\uFF45\uFF0E\uFF43"
       "\uFF4F\uFF4D",
       "[EMAIL]",
       {Kind::email}},
      {"own characters kept outside",
       "a\u00A0b\uFF0C 4111\u00A01111\u00A01111\u00A01111",
       "a\u00A0b\uFF0C [CARD]",
       {Kind::card}},
      {"full-width keyword",
       "\uFF50\uFF41\uFF53\uFF53\uFF57\uFF4F\uFF52\uFF44: hunter22",
       "\uFF50\uFF41\uFF53\uFF53\uFF57\uFF4F\uFF52\uFF44: [SECRET]",
       {Kind::secret}},
      {"password on the next line", "password:\nhunter22", "password:\n[SECRET]", {Kind::secret}},
      {"CRLF and equals",
       "Password =\r\nhunter22\r\n",
       "Password =\r\n[SECRET]\r\n",
       {Kind::secret}},
      {"wifi password on the next line",
       "wifi password:\n  hunter22 (home)",
       "wifi password:\n  [SECRET] (home)",
       {Kind::secret}},
      {"pass on the next line", "pass:\nhunter22", "pass:\n[SECRET]", {Kind::secret}},
      {"full-width colon", "password\uFF1A\nhunter22", "password\uFF1A\n[SECRET]", {Kind::secret}},
      {"refused value", "password:\nforgot?", "password:\nforgot?", {}},
      {"keyword not at the line's end",
       "Password reset:\nhunter22",
       "Password reset:\nhunter22",
       {}},
      {"value on its own line",
       "password: hunter22\nnext line",
       "password: [SECRET]\nnext line",
       {Kind::secret}},
      {"two lines down", "password:\n\nhunter22", "password:\n\n[SECRET]", {Kind::secret}},
      {"next line holds an address",
       "password:\nme@example.com",
       "password:\n[EMAIL]",
       {Kind::email}},
  };
  for (const auto& c : cases) {
    auto result = Redactor::redact(c.in);
    EXPECT_EQ(result.text, c.out) << c.name;
    EXPECT_EQ(result.kinds, c.kinds) << c.name;
  }
}

TEST(Redactor, RedactsCredentialShapes) {
  const std::vector<std::string> credentials = {kAnthropicKey,
                                                kOpenAIKey,
                                                kStripeSecret,
                                                kStripeRestricted,
                                                kStripePublishable,
                                                kGitHubClassic,
                                                kGitHubFine,
                                                kSlack,
                                                kAWS,
                                                kGoogle,
                                                kJWT};
  for (const auto& credential : credentials) {
    std::string text = "use " + credential + " here";
    EXPECT_EQ(Redactor::redact(text).text, "use [SECRET] here") << credential;
    EXPECT_EQ(Redactor::redactCredentials(text), "use [SECRET] here") << credential;
    EXPECT_TRUE(Redactor::containsCredential(text)) << credential;
    // One character short of the shape, the token is left alone.
    std::string cut = credential.substr(0, credential.size() - (credential == kJWT   ? 35
                                                                : credential == kAWS ? 1
                                                                                     : 15));
    EXPECT_FALSE(Redactor::containsCredential("use " + cut + " here")) << cut;
  }
  // A longer run ends no AWS or Google key at a word boundary.
  EXPECT_FALSE(Redactor::containsCredential(kAWS + "9"));
  EXPECT_FALSE(Redactor::containsCredential(kGoogle + "x"));
}

// Kinds of the spans found in a text, in the order of their starts.
std::vector<Kind> kindsIn(std::string_view text) {
  std::vector<Kind> kinds;
  for (const auto& m : Redactor::matches(text)) kinds.push_back(m.kind);
  return kinds;
}

// Secrets in ASCII context, and glued to letters of other scripts: in Japanese, Chinese or
// Korean text a key usually sits right against a letter, and a word edge that counts those
// letters as word characters finds no start there.
TEST(Redactor, SecretsGluedToOtherScripts) {
  struct Secret {
    std::string text;
    bool glueAfter = true;  // false where the rule takes the rest of the word or line
  };
  const std::vector<Secret> secrets = {
      {kAnthropicKey},
      {kOpenAIKey},
      {kStripeSecret},
      {kStripeRestricted},
      {kStripePublishable},
      {kGitHubClassic},
      {kGitHubFine},
      {kSlack},
      {kAWS},
      {kGoogle},
      {kJWT},
      {"postgres://admin:s3cretpass@db.example.com"},
      {"api_key=abc123def456ghi789jkl0"},
      {"client_secret: \"Zm9vYmFyYmF6cXV4MTIzNDU2\""},
      {"password: hunter22", false},
      {"wifi password is hunter22", false},
      {"gate code 4821"},
      {"4821 is the door code"},
      {"bob@example.com"},
      {"(415) 555-2671"},
      {"4111 1111 1111 1111"},
      {"-----BEGIN RSA PRIVATE KEY-----", false},
  };
  const std::vector<std::string> letters = {"キー", "鍵", "비밀", "é", "Ключ"};
  for (const auto& secret : secrets) {
    const std::string clean = Redactor::redact(secret.text).text;
    ASSERT_NE(clean, secret.text) << secret.text;
    const std::vector<Kind> kinds = kindsIn(" " + secret.text + " ");
    for (const auto& word : letters) {
      std::vector<std::pair<std::string, std::string>> sides = {{word, ""}};
      if (secret.glueAfter) {
        sides.push_back({"", word});
        sides.push_back({word, word});
      }
      for (const auto& [before, after] : sides) {
        const std::string text = before + secret.text + after;
        EXPECT_EQ(Redactor::redact(text).text, before + clean + after) << text;
        EXPECT_EQ(kindsIn(text), kinds) << text;
      }
    }
  }
  // As they come in messages and notes.
  const std::vector<Case> cases = {
      {"key in a sentence",
       "キーは" + kAnthropicKey + "です",
       "キーは[SECRET]です",
       {Kind::secret}},
      {"key after a kanji", "鍵" + kStripeSecret, "鍵[SECRET]", {Kind::secret}},
      {"AWS key before kana", kAWS + "です", "[SECRET]です", {Kind::secret}},
      {"AWS key after an accent", "é" + kAWS, "é[SECRET]", {Kind::secret}},
      {"token after katakana", "トークン" + kJWT, "トークン[SECRET]", {Kind::secret}},
      {"Slack token after kanji", "秘密" + kSlack, "秘密[SECRET]", {Kind::secret}},
      {"assignment after katakana",
       "apiキーapi_key=abc123def456ghi789jkl0",
       "apiキーapi_key=[SECRET]",
       {Kind::secret}},
      {"password after katakana",
       "パスワードpassword: hunter22",
       "パスワードpassword: [SECRET]",
       {Kind::secret}},
      {"door code before kana",
       "4821 is the door codeです",
       "[CODE] is the door codeです",
       {Kind::code}},
      {"bare code after a glued keyword", "暗証code\n#4821#", "暗証code\n#[CODE]#", {Kind::code}},
      // The long s and the Kelvin sign fold to ASCII letters but are no part of an ASCII word.
      {"Kelvin sign before a keyword", "\u212Agate 4821", "\u212Agate [CODE]", {Kind::code}},
      // No edge is added where a rule has none: the token's run may go on.
      {"GitHub token before more word", kGitHubClassic + "_old", "[SECRET]_old", {Kind::secret}},
      // A Google key may end in "-": a blank or punctuation after it ends the key, a letter does
      // not.
      {"Google key ending in a dash",
       "k " + kGoogle.substr(0, 38) + "-, next",
       "k [SECRET], next",
       {Kind::secret}},
      {"Google key ending in a dash, then a letter",
       "k " + kGoogle.substr(0, 38) + "-x",
       "k " + kGoogle.substr(0, 38) + "-x",
       {}},
  };
  for (const auto& c : cases) {
    auto result = Redactor::redact(c.in);
    EXPECT_EQ(result.text, c.out) << c.name;
    EXPECT_EQ(result.kinds, c.kinds) << c.name;
  }
  EXPECT_TRUE(Redactor::containsCredential("鍵" + kGitHubClassic));
}

std::string replaceAll(std::string text, std::string_view mark, std::string_view with) {
  for (auto at = text.find(mark); at != text.npos; at = text.find(mark, at + with.size())) {
    text.replace(at, mark.size(), with);
  }
  return text;
}

// Invisible characters inside or beside a secret, as text copied from web pages carries them.
// "|" marks where one goes, in the text and in what it must become: one inside the secret is
// replaced with it, one outside stays where it was. Without the invisible characters, each
// case is its clean form, which must give the same kinds in the same order.
TEST(Redactor, SecretsSplitByInvisibleCharacters) {
  struct Split {
    std::string in, out;
  };
  std::vector<Split> splits = {
      {"mail bob|@example.com now", "mail [EMAIL] now"},
      {"mail |bob@example.com| now", "mail |[EMAIL]| now"},
      {"mail bob@exa|mple.com", "mail [EMAIL]"},
      {"mail bob@mail.example.c|om", "mail [EMAIL]"},
      {"card 4111|1111|1111|1111 ok", "card [CARD] ok"},
      {"card 4111 |1111 1111 1111 ok", "card [CARD] ok"},
      {"call (415) 555|-2671", "call [PHONE]"},
      {"call +44 20 79|46 0958", "call [PHONE]"},
      {"gate code: 48|21", "gate code: [CODE]"},
      {"ga|te 4821", "ga|te [CODE]"},
      {"4821 is the door| code", "[CODE] is the door| code"},
      {"Alarm code\n#48|21#", "Alarm code\n#[CODE]#"},
      {"Alarm co|de\n|#4821#", "Alarm co|de\n|#[CODE]#"},
      {"api_key|=abc123def456ghi789jkl0", "api_key|=[SECRET]"},
      {"api|_key=abc123def456ghi789jkl0", "api|_key=[SECRET]"},
      {"api_key=abc123def456|ghi789jkl0", "api_key=[SECRET]"},
      {"pass|word: hunter22", "pass|word: [SECRET]"},
      {"-----BEGIN RSA PRIVATE| KEY-----\nMIIEowIBAAKCAQEA\n-----END RSA PRIVATE KEY-----",
       "[SECRET]\n[SECRET]\n-----END RSA PRIVATE KEY-----"},
      {"-----BEGIN| PRIVATE KEY-----\nMII|EowIBAAKCAQEA\n|\n-----END PRIVATE| KEY-----\nafter",
       "[SECRET]\n[SECRET]\n|\n-----END PRIVATE| KEY-----\nafter"},
  };
  for (const auto& credential : {kAnthropicKey, kStripeSecret, kStripePublishable, kGitHubClassic,
                                 kGitHubFine, kSlack, kAWS, kGoogle, kJWT}) {
    splits.push_back({"use " + credential.substr(0, 10) + "|" + credential.substr(10) + " here",
                      "use [SECRET] here"});
  }
  splits.push_back(
      {"postgres://admin:s3cret|pass@db.example.com", "postgres://admin:[SECRET]@db.example.com"});
  const std::vector<std::string> invisibles = {"\u200B", "\u200C", "\u200D",
                                               "\u2060", "\u00AD", "\uFEFF"};
  for (const auto& split : splits) {
    const std::string cleanIn = replaceAll(split.in, "|", "");
    ASSERT_EQ(Redactor::redact(cleanIn).text, replaceAll(split.out, "|", "")) << cleanIn;
    for (const auto& invisible : invisibles) {
      const std::string in = replaceAll(split.in, "|", invisible);
      EXPECT_EQ(Redactor::redact(in).text, replaceAll(split.out, "|", invisible)) << in;
      EXPECT_EQ(kindsIn(in), kindsIn(cleanIn)) << in;
      if (split.in.find('\n') == std::string::npos) {
        EXPECT_EQ(Redactor::containsCredential(in), Redactor::containsCredential(cleanIn)) << in;
      }
    }
  }
  // What the text itself holds stays found: a phone number followed by an invisible
  // character and a digit.
  EXPECT_EQ(Redactor::redact("call (415) 555-2671\u200B9").text, "call [PHONE]\u200B9");
  // Spans cover whole characters of the original.
  EXPECT_EQ(Redactor::matches("a\u200Bb@c.de"),
            (std::vector<RedactionMatch>{{{0, 10}, Kind::email}}));
}

// Redact first, then cut; a cut that would fall inside a placeholder moves back to its start.
TEST(Redactor, CutsNeverSplitAPlaceholder) {
  const std::string card = "4111 1111 1111 1111";
  struct CutCase {
    std::string in;
    std::size_t characters;
    std::string out;
  };
  const std::vector<CutCase> cases = {
      {"ab " + card + " cd", 5, "ab "},          // inside "[CARD]"
      {"ab " + card + " cd", 3, "ab "},          // just before it
      {"ab " + card + " cd", 9, "ab [CARD]"},    // just after it
      {"ab " + card + " cd", 10, "ab [CARD] "},  // past it
      {"x@y.io a@b.co", 10, "[EMAIL] "},
      {"é" + card, 2, "é"},
      {"[CARD] is no placeholder here", 3, "[CA"},  // the text's own brackets are cut as text
      {"line\n" + card, 8, "line\n"},
      {"", 5, ""},
      {card, 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Redactor::redactedPrefix(c.in, c.characters), c.out) << c.in << " / " << c.characters;
  }
  // With the credential rules alone, a card stays and a key's placeholder is never split.
  const auto& credentials = Redactor::credentialRules();
  EXPECT_EQ(Redactor::redactedPrefix("ab " + card, credentials, 5), "ab 41");
  EXPECT_EQ(Redactor::redactedPrefix("ab " + kGitHubClassic + " cd", credentials, 6), "ab ");
  EXPECT_EQ(Redactor::redactedPrefix("ab " + kGitHubClassic + " cd", credentials, 12),
            "ab [SECRET] ");
}

// A text cut as it is, before it is redacted, never keeps the start of a value the rules hide:
// the cut moves back to the value's start, whatever rule finds it (one that reads the line
// before included), and stays where it was when no value lies across it.
TEST(Redactor, SafePrefixNeverSplitsAHiddenValue) {
  const std::string card = "4532 0151 1283 0366";
  struct SafeCase {
    std::string name;
    std::string in;
    std::size_t characters;
    std::string out;
  };
  const std::vector<SafeCase> cases = {
      {"within the cap", "ab " + card, 40, "ab " + card},
      {"card across the cut", "ab " + card + " cd", 15, "ab "},
      {"card ending at the cut", "ab " + card + " cd", 22, "ab " + card},
      {"card after the cut", "ab " + card + " cd", 2, "ab"},
      {"e-mail across the cut", "mailmark lpcutlong@example.com ok", 14, "mailmark "},
      {"cut in the domain", "mailmark lpcutlong@example.com ok", 25, "mailmark "},
      {"password value", "password: tr0ub4dor and more", 13, "password: "},
      {"keyword only", "password: tr0ub4dor and more", 5, "passw"},
      {"code under its keyword line", "door code\n  482913", 14, "door code\n  "},
      {"phone", "call (415) 555-0199 now", 12, "call "},
      {"plain words", "nothing to hide here", 7, "nothing"},
      {"not at a grapheme's middle", "e\u0301e\u0301e\u0301", 2, "e\u0301e\u0301"},
      {"far into a long text", std::string(5000, 'w') + " " + card, 5005,
       std::string(5000, 'w') + " "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Redactor::safePrefix(c.in, c.characters), c.out) << c.name;
  }
}

// Where a later rule's match overlaps spans already taken, the earlier spans keep their kind
// and the later match's parts outside them are replaced with its own placeholder: no
// character of any match goes out in clear. A later match that reaches into what an earlier
// rule read around its span (the "@" after a connection URL's password) yields to it.
TEST(Redactor, OverlappingMatchesLeaveNothingInClear) {
  const std::vector<Case> cases = {
      {"phone around a door code",
       "call (555) 123-4567. Door code: 4821",
       "call [PHONE][CODE]. Door code: [CODE]",
       {Kind::phone, Kind::code}},
      {"phone whose country code a code rule took",
       "door 1555 123 4567",
       "door [CODE][PHONE]",
       {Kind::phone, Kind::code}},
      {"phone after a password glued to it",
       "pwd abcd(555) 123-4567",
       "pwd [SECRET][PHONE]",
       {Kind::secret, Kind::phone}},
      {"address glued to a keyed value",
       "token: abc123def456ghi789jkl0@example.com",
       "token: [SECRET][EMAIL]",
       {Kind::secret, Kind::email}},
      {"phone split by an invisible character around a door code",
       "call (555) 123-45\u200B67. Door code: 4821",
       "call [PHONE][CODE]. Door code: [CODE]",
       {Kind::phone, Kind::code}},
      // The earlier rule's reading wins where the later match reaches into it.
      {"connection URL host",
       "postgres://admin:s3cretpass@db.example.com:5432/app",
       "postgres://admin:[SECRET]@db.example.com:5432/app",
       {Kind::secret}},
      {"same span, earlier kind", "password: bob@mail.com", "password: [EMAIL]", {Kind::email}},
  };
  for (const auto& c : cases) {
    auto result = Redactor::redact(c.in);
    EXPECT_EQ(result.text, c.out) << c.name;
    EXPECT_EQ(result.kinds, c.kinds) << c.name;
  }
  const std::string line = "call (555) 123-4567. Door code: 4821";
  EXPECT_EQ(Redactor::matches(line),
            (std::vector<RedactionMatch>{
                {{5, 11}, Kind::phone}, {{11, 19}, Kind::code}, {{32, 36}, Kind::code}}));
  EXPECT_EQ(Redactor::matches(std::vector<std::string>{line}),
            (std::vector<std::vector<RedactionMatch>>{Redactor::matches(line)}));
}

// A keyed assignment whose value the check refuses (no digit, or no letter) may have run over
// the name of the next key on the line: the search goes on right after the refused key, so
// that next key is still found. The refused look-alike keeps its own output.
TEST(Redactor, KeyAfterARefusedLookAlike) {
  const std::vector<Case> cases = {
      {"AWS pair",
       "AWS secret: aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
       "AWS secret: aws_secret_access_key = [SECRET]",
       {Kind::secret}},
      {"deploy key",
       "token: production_deploy_api_key = 9f8e7d6c5b4a39281706f5e4d3c2b1a0",
       "token: production_deploy_api_key = [SECRET]",
       {Kind::secret}},
      {"two refused, then the real one",
       "token: secret_token_name: api_key_for_prod_server = Zm9vYmFyYmF6cXV4MTIzNDU2",
       "token: secret_token_name: api_key_for_prod_server = [SECRET]",
       {Kind::secret}},
      {"quoted",
       "\"secret\": \"github_access_tokens\" = \"ab12cd34ef56gh78ij90kl\"",
       "\"secret\": \"github_access_tokens\" = \"[SECRET]\"",
       {Kind::secret}},
      {"after a real one",
       "api_key=abc123def456ghi789jkl0 secret: client_secret_of_prod = x9y8z7w6v5u4t3s2r1q0",
       "api_key=[SECRET] secret: client_secret_of_prod = [SECRET]",
       {Kind::secret}},
      {"look-alike alone",
       "token: production_deploy_api_key",
       "token: production_deploy_api_key",
       {}},
      {"look-alike before a value that is refused too",
       "secret: aws_secret_access_key = abcdefghijklmnopqrstuvwxyz",
       "secret: aws_secret_access_key = abcdefghijklmnopqrstuvwxyz",
       {}},
      {"look-alike before a short value",
       "token: production_deploy_api_key = 9f8e7d",
       "token: production_deploy_api_key = 9f8e7d",
       {}},
  };
  for (const auto& c : cases) {
    auto result = Redactor::redact(c.in);
    EXPECT_EQ(result.text, c.out) << c.name;
    EXPECT_EQ(result.kinds, c.kinds) << c.name;
    EXPECT_EQ(Redactor::redactCredentials(c.in), c.out) << c.name;
    EXPECT_EQ(Redactor::containsCredential(c.in), !c.kinds.empty()) << c.name;
  }
  // Every key of a long run of refused look-alikes is tried, each against the same value run:
  // the line is searched to its end (not failed closed), and the real key after it is found.
  const std::string lookAlikes = repeat("token=", 100'000);
  EXPECT_EQ(Redactor::redact(lookAlikes + ", api_key=abc123def456ghi789jkl0").text,
            lookAlikes + ", api_key=[SECRET]");
}

TEST(Redactor, CredentialsOnlyWhenAsked) {
  const std::string text =
      "mail a@b.co, call (555) 123-4567, gate code 4821, password: hunter22, " + kGitHubClassic;
  EXPECT_EQ(Redactor::redactCredentials(text),
            "mail a@b.co, call (555) 123-4567, gate code 4821, password: hunter22, [SECRET]");
  EXPECT_EQ(Redactor::redactCredentials("Alarm code\n#4821#"), "Alarm code\n#4821#");
  EXPECT_FALSE(Redactor::containsCredential("mail a@b.co, card 4111 1111 1111 1111"));
  EXPECT_FALSE(Redactor::containsCredential("api_key=abcdefghijklmnopqrstuvwx"));
  EXPECT_TRUE(Redactor::containsCredential("api_key=abcdefghijklmnopqrstuvw9"));
  EXPECT_FALSE(Redactor::containsCredential(""));
}

TEST(Redactor, PrivateKeyBlocks) {
  const std::string begin = "-----BEGIN RSA PRIVATE KEY-----";
  const std::string end = "-----END RSA PRIVATE KEY-----";
  const std::vector<Case> cases = {
      {"whole block",
       "key:\n" + begin + "\nMIIEowIBAAKCAQEA\n  indented line\n\n" + end + "\nafter",
       "key:\n[SECRET]\n[SECRET]\n[SECRET]\n\n" + end + "\nafter",
       {Kind::secret}},
      {"marker inside a line",
       "see " + begin + " trailing\nbody",
       "see [SECRET]\n[SECRET]",
       {Kind::secret}},
      {"no closing marker",
       "-----BEGIN PRIVATE KEY-----\nAAAA\n \t\nBBBB\n",
       "[SECRET]\n[SECRET]\n \t\n[SECRET]\n",
       {Kind::secret}},
      {"both markers on one line", begin + "x" + end + "\nnext", "[SECRET]\nnext", {Kind::secret}},
      {"public key is no secret",
       "-----BEGIN PUBLIC KEY-----\nAAAA",
       "-----BEGIN PUBLIC KEY-----\nAAAA",
       {}},
      {"CRLF body",
       "-----BEGIN OPENSSH PRIVATE KEY-----\r\nb3Blbn\r\n-----END OPENSSH PRIVATE KEY-----\r\n",
       "[SECRET]\r\n[SECRET]\n-----END OPENSSH PRIVATE KEY-----\r\n",
       {Kind::secret}},
  };
  for (const auto& c : cases) {
    auto result = Redactor::redact(c.in);
    EXPECT_EQ(result.text, c.out) << c.name;
    EXPECT_EQ(result.kinds, c.kinds) << c.name;
    EXPECT_EQ(Redactor::redactCredentials(c.in), c.out) << c.name;
  }
}

TEST(Redactor, MatchesReportByteRangesSortedByStart) {
  // "é" takes two bytes: ranges are UTF-8 offsets.
  const std::string text = "é (555) 123-4567 x@y.io";
  auto found = Redactor::matches(text);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], (RedactionMatch{{3, 17}, Kind::phone}));
  EXPECT_EQ(found[1], (RedactionMatch{{18, 24}, Kind::email}));
  EXPECT_EQ(text.substr(18, 6), "x@y.io");
  // No line rules in the whole-text form: a bare code after a keyword line is not found.
  EXPECT_TRUE(Redactor::matches("Alarm code\n#4821#").empty());
  EXPECT_TRUE(Redactor::matches("").empty());
}

TEST(Redactor, MatchesInLinesKeepRangesInTheirLine) {
  EXPECT_TRUE(Redactor::matches(std::vector<std::string>{}).empty());
  auto lines = Redactor::matches(std::vector<std::string>{"Alarm code", "#4821#", "", "a@b.co"});
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[0].empty());
  EXPECT_EQ(lines[1], (std::vector<RedactionMatch>{{{1, 5}, Kind::code}}));
  EXPECT_TRUE(lines[2].empty());
  EXPECT_EQ(lines[3], (std::vector<RedactionMatch>{{{0, 6}, Kind::email}}));
}

TEST(Redactor, KindsAndPlaceholders) {
  struct KindCase {
    Kind kind;
    std::string name, placeholder;
  };
  for (const auto& c : std::vector<KindCase>{{Kind::email, "email", "[EMAIL]"},
                                             {Kind::phone, "phone", "[PHONE]"},
                                             {Kind::code, "code", "[CODE]"},
                                             {Kind::secret, "secret", "[SECRET]"},
                                             {Kind::card, "card", "[CARD]"}}) {
    EXPECT_EQ(toString(c.kind), c.name);
    EXPECT_EQ(redactionKindFromString(c.name), c.kind);
    EXPECT_EQ((RedactionMatch{{0, 1}, c.kind}.placeholder()), c.placeholder);
  }
  EXPECT_FALSE(redactionKindFromString("Email"));
  EXPECT_FALSE(redactionKindFromString(""));
  EXPECT_EQ(Redactor::credentialRules().size(), 12u);
  EXPECT_EQ(Redactor::rules().size(), 19u);
}

TEST(Redactor, LuhnTest) {
  struct LuhnCase {
    std::string text;
    bool valid;
  };
  const std::vector<LuhnCase> cases = {
      {"4111 1111 1111 1111", true},
      {"4111-1111-1111-1111", true},
      {"4111111111111112", false},
      {"4222222222222", true},  // 13 digits
      {"422222222222", false},  // 12 digits
      {"6011000990139424", true},
      {"6011 0009 9013 9424 0000 0", false},  // 21 digits
      {"٤١١١١١١١١١١١١١١١", true},             // Arabic-Indic digits
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Redactor::luhnValid(c.text), c.valid) << c.text;
}

// Lines that take the plain patterns quadratic time run out of their budget and fail closed:
// the whole line becomes one secret span, the other lines stay as they are.
TEST(Redactor, SearchOutOfTimeFailsClosed) {
  const std::string longLocalPart(20'000, 'a');
  const std::string text = "hello\n" + longLocalPart + "@\nbye";
  Redactor::Options plainTight{.shortcuts = false, .timeLimit = 1};
  auto result = Redactor::redact(text, Redactor::rules(), plainTight);
  EXPECT_EQ(result.text, "hello\n[SECRET]\nbye");
  EXPECT_EQ(result.kinds, Kinds{Kind::secret});
  EXPECT_EQ(Redactor::matches(longLocalPart + "@", Redactor::rules(), plainTight),
            (std::vector<RedactionMatch>{{{0, 20'001}, Kind::secret}}));
  EXPECT_TRUE(Redactor::containsCredential(repeat("token", 4000) + "=", plainTight));
  // With the shortcuts and the default budget the same texts are searched to the end.
  EXPECT_EQ(Redactor::redact(text).text, text);
  EXPECT_FALSE(Redactor::containsCredential(repeat("token", 4000) + "="));
}

// A line with many matches of several rules: every piece comes out as it would alone, and the
// line takes about as long as the same pieces on lines of their own (testing each candidate
// against every span already accepted on the line made it take the square of the matches).
TEST(Redactor, ManyMatchesOnOneLine) {
  const std::vector<std::pair<std::string, std::string>> pieces = {
      {"a@b.co", "[EMAIL]"},
      {"gate 1234", "gate [CODE]"},
      {"555-123-4567", "[PHONE]"},
      {"word", "word"},  // keeps the card's digits apart from the phone's
      {"4111 1111 1111 1111", "[CARD]"},
      {"word", "word"},
  };
  std::string oneLine, expectedLine, manyLines, expectedLines;
  for (std::size_t i = 0; oneLine.size() < 400'000; ++i) {
    const auto& [in, out] = pieces[i % pieces.size()];
    const char* gap = i == 0 ? "" : " ";
    const char* lineGap = i == 0 ? "" : i % 100 == 0 ? "\n" : " ";
    oneLine += gap + in;
    expectedLine += gap + out;
    manyLines += lineGap + in;
    expectedLines += lineGap + out;
  }
  using Clock = std::chrono::steady_clock;
  auto start = Clock::now();
  EXPECT_EQ(Redactor::redact(manyLines).text, expectedLines);
  auto split = Clock::now() - start;
  start = Clock::now();
  EXPECT_EQ(Redactor::redact(oneLine).text, expectedLine);
  auto whole = Clock::now() - start;
  // A wide bound: the quadratic form took dozens of times as long.
  EXPECT_LT(whole, 4 * split + std::chrono::seconds(1))
      << std::chrono::duration<double>(whole).count() << " s against "
      << std::chrono::duration<double>(split).count() << " s";
}

// The working memory of a redaction is kept per thread and reused: threads redacting at once,
// and each thread going from long lines to short ones and back, must all get what one
// redaction on its own gets.
TEST(Redactor, ThreadsRedactingAtOnceAgree) {
  std::string longLine;
  for (int i = 0; longLine.size() < 60'000; ++i) {
    longLine += i % 3 == 0   ? "a@b.co "
                : i % 3 == 1 ? "caf\xC3\xA9 555-123-4567 "
                             : "sk-\xE2\x80\x8B" + std::string(24, 'k') + " gate 1234 ";
  }
  const std::vector<std::string> texts = {
      longLine,
      "door code\n4321\nx@y.org",
      longLine + "\n" + longLine.substr(0, 9'000) + "\nwi-fi password hunter22",
      "\xC3\xA9 +44 20 7946 0958",
      "",
  };
  std::vector<RedactionResult> expected;
  for (const auto& t : texts) expected.push_back(Redactor::redact(t));
  ASSERT_NE(expected[0].text, texts[0]);
  std::vector<std::vector<std::size_t>> wrong(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t round = 0; round < 3 * texts.size(); ++round) {
        const std::size_t i = (round * (t + 1) + t) % texts.size();
        if (!(Redactor::redact(texts[i]) == expected[i])) wrong[t].push_back(i);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (std::size_t t = 0; t < wrong.size(); ++t) EXPECT_TRUE(wrong[t].empty()) << "thread " << t;
}

// Random texts from pieces that the rules care about (fixed seed: the same texts each run),
// all of them or only the ASCII ones.
std::vector<std::string> randomTexts(bool asciiOnly) {
  // clang-format off
  const std::vector<std::string> pieces = {
      "a", "Z", "@", ".", "-", "_", "%", "+", "1", "9", "4", " ", "\t", ":", "=", "'", "\"", "(",
      ")", "#", "/", "com", "io", "token", "api_key", "Secret", "ACCESS", "key", "\xC5\xBF",
      "\xE2\x84\xAA", "é", "٣", "door", "code", "pin", "gate", "password", "wifi", "is", "+1",
      "4111 1111 1111 1111", "555", "1234", "x@y.co", "sk-", "eyJ", "://", "postgres", "\n",
      "(555) 123-4567", "+44 20 7946", "abcdefghij", "mysql://", "u:p", "-eyJ", "キー", "鍵",
      "Ж", "AIza", "ghp_", "AKIA", "Sy_-7Sy_-7", "ABCDEFGH", "\u200B", "\u00AD", "\u200D",
      "\uFEFF", "aws_secret_access_key", "_api_key_name", " = ", "wJalrXUtnFEMI/K7MDENG"};
  // clang-format on
  std::vector<std::string> usable;
  for (const auto& piece : pieces) {
    if (!asciiOnly || text::all(piece, [](char32_t c) { return c < 0x80; })) {
      usable.push_back(piece);
    }
  }
  std::mt19937 random(asciiOnly ? 20240602 : 20240601);
  std::vector<std::string> texts;
  for (int i = 0; i < 1000; ++i) {
    std::string text;
    int n = 1 + static_cast<int>(random() % 24);
    for (int j = 0; j < n; ++j) text += usable[random() % usable.size()];
    texts.push_back(text);
  }
  return texts;
}

// The shortcuts (prefilters and linear forms) must give exactly what the plain patterns give.
std::vector<std::string> variedTexts() {
  std::vector<std::string> texts = {
      "a@b.co",
      "a@b.c",
      "@b.co",
      "a@.co",
      "a@b.co.uk9x@d.ee",
      "x.y@z.com.@q.io",
      "first.last+tag@sub.example.com, other@host.org",
      "aa@bb@cc.dd",
      "a@b.coé",
      "\xC5\xBF@k.\xE2\x84\xAA\xE2\x84\xAA",  // long s and Kelvin sign fold to s and k
      "9x@d.ee",
      "mail:me@x.io;you@y.io",
      "-@-.--",
      "a@b.co9@c.dd",
      "a@b.co9x@d.ee a@b.co_y@e.ff x@y@z.com a@b.co%q@r.st-u@v.wx",
      "p@q.rs.t@u.vw x@y.z@a.bc @@a@b.cd a@b.cd@e.fg",
      "%@a.bc+1@d.ef",
      "api_key=abc123abc123abc123abc1",
      "myTokenValue: 'Zz9Zz9Zz9Zz9Zz9Zz9Zz9Z'",
      "tokentoken=aaaaaaaaaaaaaaaa1aaaaaaaa",
      "x_secret_y\t=\t\"A1/+=-A1/+=-A1/+=-A1\"",
      "api\xE2\x84\xAA"
      "ey=abc123abc123abc123abc1",
      "access_key:abcdefghij0123456789",
      "secretsecret secret=0123456789abcdefghij",
      "token'=0123456789abcdefghij",
      "4111 1111 1111 1111",
      "4111-1111-1111-1111-1",
      "call +1 (555) 123-4567",
      "+44 20 7946 0958",
      "door code 1234 and 5678 gate pin",
      "pin 1234567",
      "123456 is the garage code",
      "wifi password is hunter22",
      "pwd - passw0rd",
      "postgres://u:p@h.io/db",
      "mongodb+srv://user:pa:ss@cluster.example.net",
      kJWT,
      kAWS + " " + kGoogle,
      "-----BEGIN EC PRIVATE KEY----- rest",
      "٣٣٣٣ door code",
      "+٣ ٣٣٣ ٣٣٣ ٣٣٣٣",
      "鍵" + kGitHubClassic + "です",
      "トークン" + kJWT,
      "é" + kAWS + "é",
      "秘密mysql://root:hunter22@db.local",
      "apiキーapi_key=abc123abc123abc123abc1",
      "パスワードpassword: hunter22",
      "門code 1234",
      "1234 is the gate pinです",
      "k " + kGoogle.substr(0, 38) + "- " + kGoogle.substr(0, 38) + "-x",
      "bob\u200B@example.com, 4111\u200B1111\u200B1111\u200B1111",
      "-----BEGIN RSA\u200B PRIVATE KEY-----\nbody\n\u200B\n-----END RSA PRIVATE KEY-----",
      "Alarm code\n#48\u00AD21#",
      "eyJ\u200DhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNH",
      // Keyed assignments refused by the check, then a real one inside or after the value.
      "AWS secret: aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
      "token: production_deploy_api_key = 9f8e7d6c5b4a39281706f5e4d3c2b1a0",
      "token: secret_token_name: api_key_for_prod_server = Zm9vYmFyYmF6cXV4MTIzNDU2",
      "secret=token=apikey=accesskey='tokentokentokentokentoken1'",
      "TOKEN:\"api_keyapi_keyapi_keyapi_key\"\t=\t'secretsecretsecret99secret'",
      "secret: aws_secret_access_key = abcdefghijklmnopqrstuvwxyz secret: x_token: "
      "y9y9y9y9y9y9y9y9y9y9",
      "api_key=aaaaaaaaaaaaaaaaaaaa/token=bbbbbbbbbbbbbbbbbbbb+secret=cccccccccccccccccccc1",
      "token: \u200Bproduction_deploy_api_key = 9f8e7d6c5b4a39281706f5e4d3c2b1a0",
      // Later matches overlapping earlier spans.
      "call (555) 123-4567. Door code: 4821",
      "door 1555 123 4567 and pwd abcd(555) 123-4567",
      "token: abc123def456ghi789jkl0@example.com",
      "call (555) 123-45\u200B67. Door code: 4821",
      // Codes read digits first: starts inside runs of groups, runs too long, groups of 4 to 8.
      "1 2 3 4 5 6 7 8 9 0 1 2 door code",
      "1 2 3 4 5 6 7 8 9 0 1 door code 1 2 3 4 gate pin",
      "12345678 9 door code, 123456789 gate pin, 1234-5678-90 alarm code",
      "1 2 1 2 1 2 1 2 1 2 1 2 1 2 1 2 1 2 1 2 1 2 1 2 door code 1 1 1 gate code",
      "4821 48  29 13 door code 48-29 13 keypad pin 482 913\nlock code",
      "٣٣ ٣٣ ٣ ٣٣ garage code ٣٣٣٣٣٣٣٣٣ entry pin",
  };
  // Random texts from pieces that the rules care about.
  auto random = randomTexts(false);
  texts.insert(texts.end(), random.begin(), random.end());
  return texts;
}

TEST(Redactor, ShortcutsChangeNoResult) {
  const Redactor::Options plain{.shortcuts = false, .timeLimit = 0};
  const Redactor::Options fast{.shortcuts = true, .timeLimit = 0};
  std::map<Kind, int> seen;
  for (const auto& text : variedTexts()) {
    auto found = Redactor::matches(text, Redactor::rules(), fast);
    ASSERT_EQ(found, Redactor::matches(text, Redactor::rules(), plain)) << text;
    for (const auto& m : found) ++seen[m.kind];
    ASSERT_EQ(Redactor::redact(text, Redactor::rules(), fast),
              Redactor::redact(text, Redactor::rules(), plain))
        << text;
    ASSERT_EQ(Redactor::containsCredential(text, fast), Redactor::containsCredential(text, plain))
        << text;
  }
  // The table reaches every kind often enough to mean something.
  for (Kind kind : {Kind::email, Kind::phone, Kind::code, Kind::secret, Kind::card}) {
    EXPECT_GE(seen[kind], 10) << toString(kind);
  }
}

// Texts at the edges of the byte pre-scans that rule a text out before any pattern runs: each
// lies just inside or just outside what one of them lets through, reaches a keyword through
// a character that case-insensitive matching folds to ASCII, or hides its shape behind an
// invisible character that only the view without them removes.
std::vector<std::string> prescanEdgeTexts() {
  const std::string kelvin = "\u212A", longS = "\u017F", fiLigature = "\uFB01";
  std::vector<std::string> texts = {
      // Runs of digits for the code rules: 3, 4, 8 and 9 digits, other scripts' digits.
      "door 123",
      "door 1234",
      "door 12345678",
      "door 123456789",
      "123 gate code",
      "1234 lock PIN",
      "12345678 Garage Code",
      "123456789 door code",
      "gate code \u0661\u0662"
      "\u0663\u0664",
      "\u0661\u0662\u0663\u0664 gate pin",
      "door \uFF11\uFF12\uFF13\uFF14",
      "alarm\t4821",
      "12 34 door code 56",
      "door 1234x",
      "keypad:99887766 then 1",
      // Keywords in any case, and through characters that fold to ASCII letters.
      "LOC" + kelvin + " 4821",
      "acce" + longS + longS + " 4821",
      "PA" + longS + "SWORD: hunter22",
      "pa\u00DFword: hunter22",
      "wi" + fiLigature + " password hunter22",
      "W\u0130FI: abcd1234",
      "w\u0131fi: abcd1234",
      "Wi-Fi: abcd1234",
      "PWD=abcd",
      "passcode 8812",
      "pass word: x1y2",
      "ENTRY 5555",
      "Entr\u00FD 5555",
      "5555 Lockbox Code",
      "5555 lockbox  pin",
      // Cards: 12 and 13 digits with single blanks or dashes between, doubled separators.
      "4111 1111 1111",
      "4111 1111 1111 1",
      "4111111111111111",
      "4111-1111-1111-1111",
      "4111  1111 1111 1111",
      "4111 -1111-1111-1111",
      "4111 1111 1111 1111 1111",
      "\u0664\u0661\u0661\u0661 \u0661\u0661\u0661\u0661 \u0661\u0661\u0661\u0661 "
      "\u0661\u0661\u0661\u0661",
      // Phones: "+" right before a digit or not, runs of 3 and 4 digits.
      "+ 44 20 7946 0958",
      "+44 20 7946 0958",
      "++44 20 7946 0958",
      "+\u0664\u0664 20 7946 0958",
      "(555) 123-4567",
      "555 123 456 7",
      "555.123.4567",
      "+1 555 123 4567",
      "tel:+15551234567",
      "555 123 456",
      "1-555-123-4567x",
      // Token heads whose varying character fits or does not.
      "ghp_" + repeat("A1b2C3", 6),
      "ghx_" + repeat("A1b2C3", 6),
      "gh_p" + repeat("A1b2C3", 6),
      "ghp" + repeat("A1b2C3", 6),
      "xoxb-1234-5678-abcd",
      "xoxz-1234-5678-abcd",
      "xox-b1234567890",
      "eyJhbGciOiJIUzI1NiJ9eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N",
      kJWT,
      // Keyed assignments with the name in any case, or a name that is not one.
      "API_KEY = abc123abc123abc123abc1",
      "ToKeN: 'Zz9Zz9Zz9Zz9Zz9Zz9Zz9Z'",
      "key = abc123abc123abc123abc1",
      "api" + kelvin + "ey=abc123abc123abc123abc1",
      "SECRET_value:0123456789abcdefghij",
      "acce" + longS + "s_key:0123456789abcdefghij",
      // Shapes split by invisible characters, which only the view without them shows.
      "pass\u200Bword: hunter22",
      "do\u00ADor 4821",
      "+\u200B44 20 7946 0958",
      "gh\u200Bp_" + repeat("A1b2C3", 6),
      "555\u200B123\u200B4567",
      "x\u200Bo\u200Bxb-1234-5678-abcd",
      "4111\u200B 1111 1111 1111",
      // Bare codes on the line after a keyword.
      "Alarm code\n4821",
      "Alarm code\n#4821#",
      "Alarm code\n \t4821 ",
      "Alarm code\n\u0661\u0662\u0663\u0664",
      "Alarm code\nx4821",
      "Alarm code\n##4821",
      "gate code:\n  #12345678#\r",
      "door code\n4821\u2028",
      "door code\n\u200B4821",
      "door code\n\u00AD#4821",
      "door code\n 482",
      "door code\n#",
      "door code\n\xFF"
      "4821",
      "pin\n4821\n4821",
  };
  // E-mail addresses far apart on long lines, which are searched for from each "@" alone.
  const std::string filler = " lorem ipsum dolor sit amet, consectetur adipiscing elit ";
  for (const std::string address :
       {"a@b.co", "first.last+tag@sub.example.com", "x@y@z.com", "aa@bb@cc.dd", "@b.co", "a@.co",
        "a@b.co9x@d.ee", "\u212Aelvin@x.io", "lo\u017Fs@host.org", "\u00E9ab@x.io", "\u212A@x.io",
        "-@-.--", "%@a.bc+1@d.ef", "p@q.rs.t@u.vw", "a@b.co\u00E9", "bob\u200B@example.com",
        "x\xC5@y.io", "@@a@b.cd"}) {
    texts.push_back(filler + address + filler + address + filler);
    texts.push_back(address + filler + filler);
    texts.push_back(filler + filler + address);
  }
  texts.push_back(filler + "@" + filler + "a@b.co" + filler + "@");
  return texts;
}

// The seeds of the redactor's fuzz target, which collect the inputs that once went wrong.
std::vector<std::string> redactorFuzzSeeds() {
  std::vector<std::string> seeds;
  const std::filesystem::path corpus =
      std::filesystem::path(KELVO_SOURCE_DIR) / "fuzz/corpus/RedactorFuzz";
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return seeds;
}

// The pre-scans before the patterns change no result: spans, redacted text with its
// placeholders, and the credential verdict are those of the plain patterns, on the whole text
// and line by line, for the edges above, the fuzz seeds and the varied table.
TEST(RedactorPrescans, AgreeWithThePlainPatterns) {
  const Redactor::Options plain{.shortcuts = false, .timeLimit = 0};
  const Redactor::Options fast{.shortcuts = true, .timeLimit = 0};
  std::vector<std::string> texts = prescanEdgeTexts();
  const auto seeds = redactorFuzzSeeds();
  ASSERT_FALSE(seeds.empty());
  texts.insert(texts.end(), seeds.begin(), seeds.end());
  const auto varied = variedTexts();
  texts.insert(texts.end(), varied.begin(), varied.end());
  for (const auto& text : texts) {
    ASSERT_EQ(Redactor::matches(text, Redactor::rules(), fast),
              Redactor::matches(text, Redactor::rules(), plain))
        << text;
    for (const auto* rules : {&Redactor::rules(), &Redactor::credentialRules()}) {
      ASSERT_EQ(Redactor::redact(text, *rules, fast), Redactor::redact(text, *rules, plain))
          << text;
    }
    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
      const std::size_t nl = text.find('\n', start);
      lines.push_back(
          std::string_view(text).substr(start, nl == text.npos ? text.npos : nl - start));
      if (nl == text.npos) break;
      start = nl + 1;
    }
    ASSERT_EQ(Redactor::matches(lines, Redactor::rules(), fast),
              Redactor::matches(lines, Redactor::rules(), plain))
        << text;
    ASSERT_EQ(Redactor::containsCredential(text, fast), Redactor::containsCredential(text, plain))
        << text;
  }
}

// What a rule's look before searching reads as the text lower-cased is the text with its ASCII
// capitals lowered and every other byte as it is, in a text without capitals (its own lower
// case), with capitals at its start, its end or only outside ASCII, and in its plain view.
TEST(RedactorPrescans, TheLowerCasedTextIsTheTextWithItsAsciiCapitalsLowered) {
  std::vector<std::pair<std::string, std::string>> seen;  // each text read and its lower case
  Redactor::Rule rule = Redactor::rules()[0];
  rule.mayMatch = [&](const Redactor::TextFacts& facts) {
    seen.emplace_back(facts.text, facts.asciiLowered);
    return false;
  };
  const std::vector<std::string> texts = {
      "door code 4821",
      "Door Code 4821",
      "door code 482Z",
      "\u00C4RGER \u00E4rger AZ@",
      "\u00C4\u00D6\u00DC",
      "4111.1111.1111.1111 CVV",
      "x",
      std::string(300, 'a') + "Q",
  };
  for (const std::string& text : texts) {
    seen.clear();
    Redactor::matches(text, {rule}, {});
    ASSERT_FALSE(seen.empty()) << text;
    for (const auto& [read, lowered] : seen) {
      std::string expected = read;
      for (char& c : expected) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
      EXPECT_EQ(lowered, expected) << text;
    }
  }
  // The dotted card's view is read too.
  seen.clear();
  Redactor::matches("4111.1111.1111.1111 CVV", {rule}, {});
  EXPECT_EQ(seen.size(), 2u);
}

// The rules with the word edges they had before ASCII-only edges: "\\b" everywhere.
std::vector<Redactor::Rule> rulesWithUnicodeEdges() {
  const std::vector<std::pair<std::string, std::string>> edges = {
      {"(?-i:(?<![A-Za-z0-9_]))", "\\b"},
      {"(?-i:(?![A-Za-z0-9_]))", "\\b"},
      {"(?<![A-Za-z0-9_])", "\\b"},
      {"(?![A-Za-z0-9_])", "\\b"},
  };
  std::vector<Redactor::Rule> rules;
  const auto& current = Redactor::rules();
  for (std::size_t i = 0; i < current.size(); ++i) {
    std::string pattern = current[i].regex.pattern();
    for (const auto& [edge, old] : edges) {
      for (auto at = pattern.find(edge); at != pattern.npos; at = pattern.find(edge, at)) {
        pattern.replace(at, edge.size(), old);
      }
    }
    Redactor::Rule rule = current[i];
    // The credential rules come first and are case-sensitive; the general rules are not.
    rule.regex = Regex(pattern, {.caseInsensitive = i >= Redactor::credentialRules().size()});
    rule.mayMatch = nullptr;
    rule.search = nullptr;
    rules.push_back(std::move(rule));
  }
  return rules;
}

// In ASCII text the ASCII-only edges find what "\\b" found, except for a Google key that ends
// in "-": "\\b" wanted a word character after it, the ASCII edge wants none.
TEST(Redactor, AsciiEdgesChangeNoResultInAsciiText) {
  const Redactor::Options plain{.shortcuts = false, .timeLimit = 0};
  const auto old = rulesWithUnicodeEdges();
  ASSERT_NE(old[0].regex.pattern(), Redactor::rules()[0].regex.pattern());
  const Regex googleKeyEndingInDash("AIza[0-9A-Za-z_-]{34}-");
  int compared = 0;
  auto texts = variedTexts();
  auto ascii = randomTexts(true);
  texts.insert(texts.end(), ascii.begin(), ascii.end());
  for (const auto& text : texts) {
    if (!text::all(text, [](char32_t c) { return c < 0x80; })) continue;
    if (googleKeyEndingInDash.find(text).match) continue;
    ++compared;
    ASSERT_EQ(Redactor::matches(text, Redactor::rules(), plain),
              Redactor::matches(text, old, plain))
        << text;
    ASSERT_EQ(Redactor::redact(text, Redactor::rules(), plain), Redactor::redact(text, old, plain))
        << text;
  }
  EXPECT_GE(compared, 1000);
}

// ---- Values in the shapes people write them in ------------------------------------------

struct ShapeRow {
  std::string name;
  std::string in;
  std::string out;
  Kinds kinds;
};

void expectRedacted(const std::vector<ShapeRow>& rows) {
  for (const ShapeRow& row : rows) {
    const RedactionResult result = Redactor::redact(row.in);
    EXPECT_EQ(result.text, row.out) << row.name;
    EXPECT_EQ(result.kinds, row.kinds) << row.name;
  }
}

// Values written with the typographic twins of the characters the rules look for, as pages,
// phones and input methods write them, are hidden as their plain forms are; the text's own
// characters stay outside what is hidden.
TEST(RedactorShapes, TypographicTwins) {
  expectRedacted({
      {"thin spaces in a card",
       "card 4111\u20091111\u20091111\u20091111 ok",
       "card [CARD] ok",
       {Kind::card}},
      {"en spaces in a card", "4111\u20021111\u20021111\u20021111", "[CARD]", {Kind::card}},
      {"hair spaces in a card", "4111\u200A1111\u200A1111\u200A1111", "[CARD]", {Kind::card}},
      {"medium mathematical spaces in a card",
       "4111\u205F1111\u205F1111\u205F1111",
       "[CARD]",
       {Kind::card}},
      {"en dashes in a card",
       "card 4111\u20131111\u20131111\u20131111",
       "card [CARD]",
       {Kind::card}},
      {"non-breaking hyphens in a card",
       "4111\u20111111\u20111111\u20111111",
       "[CARD]",
       {Kind::card}},
      {"minus sign in a phone", "call +1 415 555\u22120199", "call [PHONE]", {Kind::phone}},
      {"en dash in a phone", "call (415) 555\u20130199 now", "call [PHONE] now", {Kind::phone}},
      {"hyphen in a phone", "+44 20 7946\u20100958", "[PHONE]", {Kind::phone}},
      {"small hyphen-minus in a phone", "415\uFE63555\uFE630199", "[PHONE]", {Kind::phone}},
      {"em dashes in a phone", "415\u2014555\u20140199", "[PHONE]", {Kind::phone}},
      {"small commercial at", "mail jane\uFE6Bexample.com now", "mail [EMAIL] now", {Kind::email}},
      {"ideographic full stop in a domain", "jane@example\u3002com", "[EMAIL]", {Kind::email}},
      {"halfwidth ideographic full stops in a domain",
       "jane@mail\uFF61example\uFF61com",
       "[EMAIL]",
       {Kind::email}},
      {"small at and ideographic full stop",
       "\u9023\u7D61\u5148\uFF1Ajane\uFE6Bexample\u3002com\u3002",
       "\u9023\u7D61\u5148\uFF1A[EMAIL]\u3002",
       {Kind::email}},
      {"full stops outside a domain stay",
       "4111\u30021111\u30021111\u30021111",
       "4111\u30021111\u30021111\u30021111",
       {}},
      {"URL-encoded plus of a phone",
       "tel=%2B1+353+393+0782&x=1",
       "tel=[PHONE]&x=1",
       {Kind::phone}},
      {"URL-encoded plus, lower case", "%2b44+20+7946+0958", "[PHONE]", {Kind::phone}},
      {"URL-encoded plus elsewhere", "C%2B%2B rocks", "C%2B%2B rocks", {}},
  });
}

// Card digits grouped 4-4-4-4 (with or without a last group of 1 to 3) by ".", "/" or two
// blanks are cards; other groupings by them read as they are.
TEST(RedactorShapes, CardsGroupedByDotsSlashesAndDoubleBlanks) {
  expectRedacted({
      {"dots", "card 4111.1111.1111.1111 ok", "card [CARD] ok", {Kind::card}},
      {"slashes", "4532/0151/1283/0366", "[CARD]", {Kind::card}},
      {"double blanks", "card 4111  1111  1111  1111.", "card [CARD].", {Kind::card}},
      {"19 digits", "4111.1111.1111.1111.003", "[CARD]", {Kind::card}},
      {"double thin spaces",
       "4111\u2009\u20091111\u2009\u20091111\u2009\u20091111",
       "[CARD]",
       {Kind::card}},
      {"Luhn fails", "4111.1111.1111.1112", "4111.1111.1111.1112", {}},
      // Five groups of four: the stretch that reads as a card is hidden (the accepted cost of
      // a long number in fours), the rest stays.
      {"five groups of four", "4111.1111.1111.1111.1111", "[CARD].1111", {Kind::card}},
      {"five groups of four, none a card",
       "1111.1111.1111.1111.1111",
       "1111.1111.1111.1111.1111",
       {}},
      {"mixed separators", "4111.1111/1111.1111", "4111.1111/1111.1111", {}},
      {"three blanks", "4111   1111   1111   1111", "4111   1111   1111   1111", {}},
      {"amount with dots between thousands",
       "EUR 4.111.111.111.111,00",
       "EUR 4.111.111.111.111,00",
       {}},
      {"groups of three", "411.111.111.111.111", "411.111.111.111.111", {}},
      {"IBAN", "DE89 3704 0044 0532 0130 00", "DE89 3704 0044 0532 0130 00", {}},
  });
}

// A keyword reaches its value in the shapes people write it in: "code" among the Wi-Fi words,
// a door code in the groups of a sign-in code, a passphrase between quotes, a value below a
// blank line.
TEST(RedactorShapes, KeywordsReachTheirValues) {
  expectRedacted({
      {"wifi code", "the wifi code is Tr0ub4dor", "the wifi code is [SECRET]", {Kind::secret}},
      {"code in dashed groups", "door code 482-913", "door code [CODE]", {Kind::code}},
      {"code in spaced groups", "door code 48 29 13 then", "door code [CODE] then", {Kind::code}},
      {"digits one by one", "gate 4 8 2 9 1 3", "gate [CODE]", {Kind::code}},
      {"en dashes", "door code 48\u201329\u201313", "door code [CODE]", {Kind::code}},
      {"no-break spaces", "door code 48\u00A029\u00A013", "door code [CODE]", {Kind::code}},
      {"groups under the keyword's line",
       "Alarm code\n48 29 13",
       "Alarm code\n[CODE]",
       {Kind::code}},
      {"groups too long for a code",
       "keypad 1234 5678 9012",
       "keypad [CODE] 5678 9012",
       {Kind::code}},
      {"quoted passphrase",
       "password: \"correct horse battery staple\"",
       "password: \"[SECRET]\"",
       {Kind::secret}},
      {"single quotes",
       "wifi password is 'open sesame now'",
       "wifi password is '[SECRET]'",
       {Kind::secret}},
      {"typographic quotes",
       "Password: \u201Ccorrect horse battery staple\u201D",
       "Password: \u201C[SECRET]\u201D",
       {Kind::secret}},
      {"quoted after pass", "pass: \"blue moon\"", "pass: \"[SECRET]\"", {Kind::secret}},
      {"quote never closed", "password: \"hunter22", "password: \"[SECRET]", {Kind::secret}},
      {"quoted on the next line",
       "password:\n\"correct horse battery staple\"",
       "password:\n\"[SECRET]\"",
       {Kind::secret}},
      {"blank line before the password",
       "password:\n\nhunter22",
       "password:\n\n[SECRET]",
       {Kind::secret}},
      {"blank lines with blanks and CRs",
       "Password:\r\n  \t\r\n\r\nhunter22\r\n",
       "Password:\r\n  \t\r\n\r\n[SECRET]\r\n",
       {Kind::secret}},
      {"blank line before a code", "Alarm code\n\n#4821#", "Alarm code\n\n#[CODE]#", {Kind::code}},
  });
}

// The lines of a sign-in form and sentences that name a password without giving one stay in
// clear; a password written after the same keywords is still hidden.
TEST(RedactorShapes, FormWordsStayInClear) {
  const std::vector<std::string> kept = {
      "Password:\nRemember me",
      "Password:\nSign in with Google",
      "Password:\nClick the link below.",
      "Password:\n\nForgot your password?",
      "Password:\nShow",
      "Password:\n  Submit",
      "Password:\nContinue \u2192",
      "pass:\nZone",
      "Boarding pass: Zone 3",
      "pass = true",
      "pw: none",
      "Wi-Fi key is printed on the router",
      "wifi pw changed yesterday",
      "The wifi is down again",
  };
  for (const std::string& text : kept) {
    const RedactionResult result = Redactor::redact(text);
    EXPECT_EQ(result.text, text);
    EXPECT_TRUE(result.kinds.empty()) << text;
  }
  expectRedacted({
      {"one word under password", "Password:\nsunshine", "Password:\n[SECRET]", {Kind::secret}},
      {"password and a note",
       "Password:\nTr0ub4dor&3 (work)",
       "Password:\n[SECRET] (work)",
       {Kind::secret}},
      {"a word with a symbol after pass", "pass: Sunshine!", "pass: [SECRET]", {Kind::secret}},
      {"digits after pass", "Boarding pass: 7Q2K", "Boarding pass: [SECRET]", {Kind::secret}},
      {"one word after wifi pw", "wifi pw sunshine", "wifi pw [SECRET]", {Kind::secret}},
      {"a dashed word after wifi key",
       "Wi-Fi key: Blue-Lagoon",
       "Wi-Fi key: [SECRET]",
       {Kind::secret}},
      {"a sentence after password",
       "My password is sunshine and I never change it",
       "My password is [SECRET] and I never change it",
       {Kind::secret}},
      {"digits under pass", "pass:\n\nhunter22", "pass:\n\n[SECRET]", {Kind::secret}},
  });
}

// ---- Values beside more of the same: a card in a longer run of digits, a value whose rule
// reads on past it when a text is cut there, and the lines of a one-line title.

struct TextRow {
  std::string name;
  std::string in;
  std::string out;
};

void expectRedactedText(const std::vector<TextRow>& rows) {
  for (const TextRow& row : rows) {
    EXPECT_EQ(Redactor::redact(row.in).text, row.out) << row.name;
  }
}

// A run of digits that fails the card test still holds a card at one of its ends when what is
// left beside it is a few digits or a phone number.
TEST(RedactorCardRuns, ACardBesideMoreDigitsIsHidden) {
  expectRedactedText({
      {"expiry after", "4532 0151 1283 0366 12/27 cvv 123", "[CARD] 12/27 cvv 123"},
      {"CVV after", "4532 0151 1283 0366 123", "[CARD] 123"},
      {"one digit after an ungrouped card", "4532015112830366 1", "[CARD] 1"},
      {"dashes, four digits after", "4532-0151-1283-0366-2027", "[CARD]-2027"},
      {"quantity before", "qty 2 4834 0799 8740 3241", "qty 2 [CARD]"},
      {"grouped 4-6-5, a code after", "3782 822463 10005 1234", "[CARD] 1234"},
      {"after an international phone number", "+44 20 7946 0958 4532 0151 1283 0366",
       "[PHONE] [CARD]"},
      {"after a phone number whose last group has four digits",
       "+44.20.7946.0958 4532 0151 1283 0366", "[PHONE] [CARD]"},
      {"after a North American number", "(415) 555-0199 4532 0151 1283 0366", "[PHONE] [CARD]"},
      {"a card that passes whole stays whole", "4532 0151 1283 0366", "[CARD]"},
      {"two cards one blank apart", "4111 1111 1111 1111 5500 0000 0000 0004", "[CARD] [CARD]"},
  });
}

// Only card-shaped stretches at group boundaries that pass the test: other long numbers are
// never partly hidden, and an IBAN that passes its own check is kept whole.
TEST(RedactorCardRuns, LongNumbersStayWhole) {
  const std::vector<std::string> unchanged = {
      "IBAN DE89 3704 0044 0532 0130 00",
      // Its first 16 account digits, 4332 2453 8323 6405, pass the card test.
      "IBAN DE33 4332 2453 8323 6405 62",
      "DE33433224538323640562",
      // Letters among its groups.
      "IBAN GB29 NWBK 6016 1331 9268 19",
      "total 1.234.567.890.123",
      // A card's digits with one more glued on: no grouping tells them apart.
      "ref 45320151128303661",
      // A card that fails the test beside a few digits.
      "4532 0151 1283 0367 12/27",
      // Groups no card has.
      "45 3201 5112 8303 66 12",
  };
  for (const std::string& text : unchanged) {
    EXPECT_EQ(Redactor::redact(text).text, text);
  }
  // An order number in 3-7-7 is no card, at either end.
  EXPECT_EQ(Redactor::redact("order 112-4839201-5539421").kinds.count(Kind::card), 0u);
}

// What the card pass does where stretches meet: the union of those that pass, joiners as the
// text writes them, the one keep (an IBAN that passes its check) and its cost.
TEST(RedactorCardRuns, EachStretchThatPassesIsHidden) {
  expectRedactedText({
      // "2024 4532 0151 1283" passes the test too: the union is hidden.
      {"a stretch with the number before passes", "Ref 2024 4532 0151 1283 0366", "Ref [CARD]"},
      {"four digits in fours before", "1234 4532 0151 1283 0366", "1234 [CARD]"},
      {"a PIN before", "PIN 1234 4532 0151 1283 0366", "PIN [CODE] [CARD]"},
      // The number before is joined otherwise than the card's groups: no stretch takes it.
      {"a no-break space before", "Ref 2024\u00A04532 0151 1283 0366", "Ref 2024\u00A0[CARD]"},
      {"a blank before a card in no-break spaces", "Ref 2024 4532\u00A00151\u00A01283\u00A00366",
       "Ref 2024 [CARD]"},
      {"a blank before a card in thin spaces", "Ref 2024 4532\u20090151\u20091283\u20090366",
       "Ref 2024 [CARD]"},
      {"a blank before a card in dots", "Ref 2024 4532.0151.1283.0366", "Ref 2024 [CARD]"},
      {"a card in dots after more", "Ref 2024.4532.0151.1283.0366", "Ref [CARD]"},
      {"dots after another row", "12/2024.4532.0151.1283.0366", "12/[CARD]"},
      {"a dash before a card in blanks", "Ref 2024-4532 0151 1283 0366", "Ref 2024-[CARD]"},
      // A card after an IBAN is hidden; the IBAN stays.
      {"a card after an IBAN", "DE89 3704 0044 0532 0130 00 4532 0151 1283 0366",
       "DE89 3704 0044 0532 0130 00 [CARD]"},
      // The same shape failing the IBAN check is no IBAN: its card-shaped stretch is hidden.
      {"an IBAN that fails its check", "IBAN DE84 5459 9530 6269 4205 52", "IBAN DE84 [CARD]"},
      // The IBAN's own groups are kept, whatever follows them.
      {"more after an IBAN", "IBAN DE33 4332 2453 8323 6405 62 77",
       "IBAN DE33 4332 2453 8323 6405 62 77"},
      {"an IBAN cut short", "IBAN DE33 4332 2453 8323 6405 6", "IBAN DE33 [CARD] 6"},
      // The accepted cost: a long number in fours without letters may show a card.
      {"22 digits in fours", "tracking 9990 2742 1752 1837 3577 19", "tracking 9990 [CARD]"},
      {"a version", "version 4.5320.1511.2830.366", "version 4.5320.1511.2830.366"},
      {"a time and a date", "at 12:30:45 on 2024-12-16 4532", "at 12:30:45 on 2024-12-16 4532"},
      {"an amount", "EUR 4.532.015.112.830,36", "EUR 4.532.015.112.830,36"},
  });
}

// Card numbers that pass the Luhn test, made from a fixed seed: `digits` long, starting with
// `first` (2 to 6).
std::vector<std::string> luhnValidCards(std::size_t count, int digits, std::string_view first,
                                        std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::string> cards;
  while (cards.size() < count) {
    std::string card(first);
    while (static_cast<int>(card.size()) < digits - 1) {
      card.push_back(static_cast<char>('0' + random() % 10));
    }
    for (char check = '0'; check <= '9'; ++check) {
      if (Redactor::luhnValid(card + check)) {
        card.push_back(check);
        break;
      }
    }
    cards.push_back(card);
  }
  return cards;
}

std::string grouped(std::string_view digits, std::initializer_list<std::size_t> sizes) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t size : sizes) {
    if (!out.empty()) out += ' ';
    out += digits.substr(at, size);
    at += size;
  }
  return out;
}

// A card with other numbers on either side or both: quantities, dates, expiries, CVVs, order
// and phone numbers. Several cards a cell, in each written grouping.
TEST(RedactorCardRuns, ACardBetweenOtherNumbersIsHidden) {
  const std::vector<std::string> befores = {"",
                                            "qty 2 ",
                                            "12 ",
                                            "1234 ",
                                            "12345 ",
                                            "2026-12-16 ",
                                            "12/27 ",
                                            "Order 123456 ",
                                            "call +1 415 555 0199 ",
                                            "(415) 555-0199 "};
  const std::vector<std::string> afters = {"",      " 12/27", " 123",        " 12 27 123",
                                           " 1234", " 12345", " 2026-12-16", " +44 20 7946 0958"};
  struct Form {
    std::string name;
    std::vector<std::string> cards;
  };
  std::vector<Form> forms = {{"4-4-4-4", {}}, {"ungrouped", {}}, {"4-6-5", {}}};
  for (const std::string& c : luhnValidCards(3, 16, "4", 7)) {
    forms[0].cards.push_back(grouped(c, {4, 4, 4, 4}));
  }
  forms[1].cards = luhnValidCards(3, 16, "5", 11);
  for (const std::string& c : luhnValidCards(3, 15, "37", 13)) {
    forms[2].cards.push_back(grouped(c, {4, 6, 5}));
  }
  for (const Form& form : forms) {
    for (const std::string& card : form.cards) {
      for (const std::string& before : befores) {
        for (const std::string& after : afters) {
          const std::string text = before + card + after;
          const std::string out = Redactor::redact(text).text;
          const std::string shownBefore = Redactor::redact(before).text;
          const std::string shownAfter = Redactor::redact(after).text;
          // Four digits in fours before a card in fours may pass the test with part of it:
          // the union of the two is hidden then.
          const bool mayTakeBefore = form.name == "4-4-4-4" && before == "1234 ";
          EXPECT_TRUE(out.starts_with(shownBefore + "[CARD]") ||
                      (mayTakeBefore && out.starts_with("[CARD]")))
              << form.name << ": " << text << " -> " << out;
          // A card written 4-4-4-4 and then 1 to 3 digits is a card of that grouping when the
          // whole passes the test: the card then takes them too.
          const std::size_t shortGroup = after.find_first_not_of("0123456789", 1);
          const bool mayTakeMore = form.name == "4-4-4-4" && shortGroup != std::string::npos &&
                                   shortGroup >= 2 && shortGroup <= 4 && after[shortGroup] != '-';
          EXPECT_TRUE(out.ends_with(shownAfter) ||
                      (mayTakeMore && out.ends_with(after.substr(shortGroup))) ||
                      (mayTakeMore && after == " 123" && out.ends_with("[CARD]")))
              << form.name << ": " << text << " -> " << out;
          std::size_t at = 0;
          for (std::size_t end = 0; end <= card.size(); ++end) {
            if (end < card.size() && card[end] != ' ') continue;
            const std::string group = card.substr(at, end - at);
            if (text.find(group) == text.rfind(group)) {
              EXPECT_EQ(out.find(group), std::string::npos) << text << " -> " << out;
            }
            at = end + 1;
          }
        }
      }
    }
  }
}

// Whether `shown` holds 8 digits in a row of `card`, read past the joiners a card is written
// with (blanks, "-", ".", "/", "+" and every character outside ASCII).
bool showsEightDigitsOf(std::string_view shown, std::string_view card) {
  std::string digits, read;
  for (char c : card) {
    if (c >= '0' && c <= '9') digits += c;
  }
  for (char c : shown) {
    if (c >= '0' && c <= '9') {
      read += c;
    } else if (static_cast<unsigned char>(c) < 0x80 &&
               std::string_view(" -./+").find(c) == std::string_view::npos) {
      read += '|';
    }
  }
  for (std::size_t at = 0; at + 8 <= digits.size(); ++at) {
    if (read.find(digits.substr(at, 8)) != std::string::npos) return true;
  }
  return false;
}

// A card after any number: a PIN, an extension, a year, letters glued to a shorter group, four
// digits joined as the card's groups are or otherwise, with a CVV or an expiry after it. In
// each grouping and joiner, several cards a cell, each starting with 2 to 6.
TEST(RedactorCardRuns, ACardAfterAnyNumberIsHidden) {
  struct Form {
    std::string name;
    std::vector<std::size_t> sizes;
    std::string joiner;
    int digits;
  };
  const std::vector<Form> forms = {
      {"4-4-4-4 blanks", {4, 4, 4, 4}, " ", 16},
      {"4-4-4-4 dashes", {4, 4, 4, 4}, "-", 16},
      {"4-4-4-4 dots", {4, 4, 4, 4}, ".", 16},
      {"4-4-4-4 no-break", {4, 4, 4, 4}, "\u00A0", 16},
      {"4-4-4-4-3", {4, 4, 4, 4, 3}, " ", 19},
      {"4-6-5", {4, 6, 5}, " ", 15},
      {"4-6-4", {4, 6, 4}, " ", 14},
  };
  const std::vector<std::string> afters = {"", " 123", " exp 12/27"};
  std::uint32_t seed = 17;
  for (const Form& form : forms) {
    const std::string other = form.joiner == " " ? "\u00A0" : " ";
    const std::vector<std::string> befores = {
        "PIN 1234 ", "ext 1234 ", "room 1234 ",         "#1234 ",       "Visa 1234 ", "2027 ",
        "No12 ",     "A123 ",     "1234" + form.joiner, "1234" + other, "Ref 2024 "};
    for (const char* first : {"2", "3", "4", "5", "6"}) {
      for (const std::string& digits : luhnValidCards(2, form.digits, first, seed++)) {
        std::string card;
        std::size_t at = 0;
        for (std::size_t size : form.sizes) {
          if (!card.empty()) card += form.joiner;
          card += digits.substr(at, size);
          at += size;
        }
        for (const std::string& before : befores) {
          for (const std::string& after : afters) {
            const std::string text = before + card + after;
            const RedactionResult out = Redactor::redact(text);
            EXPECT_FALSE(showsEightDigitsOf(out.text, digits))
                << form.name << ": " << text << " -> " << out.text;
            EXPECT_TRUE(out.kinds.contains(Kind::card)) << form.name << ": " << text;
          }
        }
      }
    }
  }
}

// A list of cards, each followed by its expiry written MMYY: every card is hidden, not only the
// first.
TEST(RedactorCardRuns, EveryCardOfAListWithExpiriesIsHidden) {
  for (const char* joiner : {" ", "-"}) {
    std::string text;
    const std::vector<std::string> cards = luhnValidCards(6, 16, "4", 23);
    const char* expiries[] = {"1227", "0828", "0130", "1129", "0531", "0226"};
    for (std::size_t c = 0; c < cards.size(); ++c) {
      if (!text.empty()) text += joiner;
      for (std::size_t g = 0; g < 4; ++g) text += cards[c].substr(4 * g, 4) + joiner;
      text += expiries[c];
    }
    const std::string out = Redactor::redact(text).text;
    for (const std::string& card : cards) {
      EXPECT_FALSE(showsEightDigitsOf(out, card)) << text << " -> " << out;
    }
  }
  expectRedactedText(
      {{"the list of the report", "4532 0151 1283 0366 1227 4556 7375 8689 9855 0828",
        "[CARD] 1227 [CARD] 0828"}});
}

// A card anywhere in a long run of groups is hidden as it is in a short one: the run is read a
// few dozen groups at a time, and a card that starts just before the groups read so far end, a
// card that ends in one or two short groups, and two stretches that overlap are each met at
// every place the reading may break off. The groups before the card ("1111") start no card, so
// the short run of the card and the groups after it tells what the long one shows.
TEST(RedactorCardRuns, ACardAnywhereInALongRunIsHiddenAsInAShortOne) {
  std::vector<std::string> cards;
  for (const std::string& c : luhnValidCards(2, 16, "4", 31))
    cards.push_back(grouped(c, {4, 4, 4, 4}));
  for (const std::string& c : luhnValidCards(2, 19, "5", 37)) {
    cards.push_back(grouped(c, {4, 4, 4, 4, 3}));
  }
  for (const std::string& c : luhnValidCards(2, 15, "37", 41))
    cards.push_back(grouped(c, {4, 6, 5}));
  for (const std::string& c : luhnValidCards(2, 14, "36", 43))
    cards.push_back(grouped(c, {4, 6, 4}));
  // Five groups of which the first four and the last four each pass: one card over all five.
  std::mt19937 random(47);
  auto group = [&] { return std::to_string(2000 + random() % 5000); };
  for (int found = 0; found < 2;) {
    std::string g[5];
    for (std::string& one : g) one = group();
    const std::string first = g[0] + g[1] + g[2] + g[3], last = g[1] + g[2] + g[3] + g[4];
    if (!Redactor::luhnValid(first) || !Redactor::luhnValid(last)) continue;
    cards.push_back(g[0] + " " + g[1] + " " + g[2] + " " + g[3] + " " + g[4]);
    ++found;
  }
  const std::string after = " 1111 1111 1111 1111 1111";
  for (const std::string& card : cards) {
    const std::string shown = Redactor::redact(card + after).text;
    ASSERT_TRUE(shown.starts_with("[CARD] ")) << card << " -> " << shown;
    for (int before = 50; before <= 140; ++before) {
      const std::string text = repeat("1111 ", before) + card + after;
      ASSERT_EQ(Redactor::redact(text).text, repeat("1111 ", before) + shown) << text;
    }
  }
  // A row of cards, each one group apart ("3333 4444 5555 1111" passes), written with blanks
  // and with dots.
  for (const char* joiner : {" ", "."}) {
    const std::string piece = std::string("1111") + joiner + "2222" + joiner + "3333" + joiner +
                              "4444" + joiner + "5555" + joiner;
    std::string shown = std::string("1111") + joiner + "2222" + joiner;
    for (int n = 1; n < 200; ++n) shown += std::string("[CARD]") + joiner + "2222" + joiner;
    shown += std::string("3333") + joiner + "4444" + joiner + "5555" + joiner;
    EXPECT_EQ(Redactor::redact(repeat(piece, 200)).text, shown) << joiner;
  }
}

// A sample of each rule: the text and the value that the whole text hides.
struct Sample {
  std::string text;
  std::string value;
};

std::vector<Sample> ruleSamples() {
  const std::string githubToken = std::string("gh") + "p_" + "A1b2C3A1b2C3A1b2C3A1b2C3A1b2C3";
  const std::string awsKey = std::string("AK") + "IA" + "ABCDEFGH12345678";
  return {
      {"tok " + githubToken + " done", githubToken},
      {"key " + awsKey + " done", awsKey},
      {"db postgres://anna:S3cretPass9@db.example.com/app", "S3cretPass9"},
      {"api_key = \"abc123def456ghi789jkl0\" ok", "abc123def456ghi789jkl0"},
      {"mail lpcutlong@example.com ok", "lpcutlong@example.com"},
      {"card 4532 0151 1283 0366 ok", "4532 0151 1283 0366"},
      {"4532 0151 1283 0366 12/27 cvv", "4532 0151 1283 0366"},
      {"qty 2 4834 0799 8740 3241 ok", "4834 0799 8740 3241"},
      {"Gate code: 4821 ok", "4821"},
      {"Use 482913 - it is the door code", "482913"},
      {"password: tr0ub4dor and more", "tr0ub4dor"},
      {"wifi password is hunter22 ok", "hunter22"},
      {"Ring +44 20 7946 0958 now", "+44 20 7946 0958"},
      {"call (415) 555-0199 now", "(415) 555-0199"},
      {"door code\n  482913\nok", "482913"},
      {"password:\nhunter22 ok", "hunter22"},
      {"-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA\n-----END RSA PRIVATE KEY-----",
       "MIIEowIBAAKCAQEA"},
      {"Login password: \u23CE PwTitleQ7x9 \u23CE more", "PwTitleQ7x9"},
  };
}

// A text cut as it is never keeps a value that the whole text hides: the cut stops before the
// value, or keeps all that its rule reads to find it, wherever the cut falls.
TEST(RedactorCuts, NoCutKeepsAValueItsRuleNoLongerFinds) {
  for (const Sample& sample : ruleSamples()) {
    ASSERT_EQ(Redactor::redact(sample.text).text.find(sample.value), std::string::npos)
        << sample.text;
    const std::size_t begin = sample.text.find(sample.value);
    ASSERT_NE(begin, std::string::npos) << sample.text;
    const std::size_t characters = text::graphemeCount(sample.text);
    for (std::size_t n = 0; n <= characters; ++n) {
      const std::string_view prefix = Redactor::safePrefix(sample.text, n);
      if (prefix.size() <= begin) continue;
      EXPECT_GE(prefix.size(), begin + sample.value.size())
          << sample.text << " cut at " << n << ": " << prefix;
      EXPECT_EQ(Redactor::redact(prefix).text.find(sample.value), std::string::npos)
          << sample.text << " cut at " << n << ": " << prefix;
    }
  }
  EXPECT_EQ(Redactor::safePrefix("Use 482913 - it is the door code", 25), "Use ");
  EXPECT_EQ(Redactor::safePrefix("db postgres://anna:S3cretPass9@db.example.com", 30),
            "db postgres://anna:");
}

// The lines of a text shown on one line, joined by " ⏎ ", are read as the lines they were.
TEST(RedactorTitleJoin, TheJoinReadsAsALineBreak) {
  expectRedactedText({
      {"password on the next line", "Login password: \u23CE PwTitleQ7x9",
       "Login password: \u23CE [SECRET]"},
      {"code under its keyword", "Alarm code \u23CE #4821#", "Alarm code \u23CE #[CODE]#"},
      {"key block body",
       "-----BEGIN RSA PRIVATE KEY----- \u23CE MIIEowIBAAKCAQEA \u23CE "
       "-----END RSA PRIVATE KEY-----",
       "[SECRET] \u23CE [SECRET] \u23CE -----END RSA PRIVATE KEY-----"},
      {"with line breaks too", "a\nLogin password: \u23CE PwTitleQ7x9\nb",
       "a\nLogin password: \u23CE [SECRET]\nb"},
      {"the sign alone joins nothing", "password:\u23CEabc", "password:[SECRET]"},
      {"nothing to hide", "one \u23CE two", "one \u23CE two"},
  });
  // A clip's title hides what its text hides.
  const std::vector<Sample> clips = {{"Login password:\nPwTitleQ7x9", "PwTitleQ7x9"},
                                     {"Alarm code\n  4821", "4821"},
                                     {"wifi password:\r\nPwTitleQ7x9", "PwTitleQ7x9"}};
  for (const Sample& clip : clips) {
    const std::string title = ClipClassifier::title(clip.text);
    ASSERT_NE(title.find("\u23CE"), std::string::npos) << title;
    ASSERT_EQ(Redactor::redact(clip.text).text.find(clip.value), std::string::npos);
    EXPECT_EQ(Redactor::redact(title).text.find(clip.value), std::string::npos) << title;
  }
  // Placeholders are reported where they stand.
  std::vector<RedactionMatch::Range> placeholders;
  const auto result =
      Redactor::redact("pw: \u23CE x \u23CE password: \u23CE hunter22", placeholders);
  ASSERT_EQ(placeholders.size(), 1u);
  EXPECT_EQ(result.text.substr(placeholders[0].begin, placeholders[0].end - placeholders[0].begin),
            "[SECRET]");
  EXPECT_EQ(result.kinds, std::set<Kind>{Kind::secret});
}

// Shapes near the ones each rule reads: every character that ends a line, the dots that
// read as "." in a domain, the words of a Wi-Fi value, a long password, a code followed by
// words below its keyword, grouped digits before their keyword.
TEST(RedactorShapes, NearShapesHideTheirValue) {
  for (std::string_view lineBreak : {"\u2028", "\u2029", "\u0085", "\r", "\v", "\f"}) {
    const std::string b(lineBreak);
    expectRedactedText({
        {"password below", "password:" + b + "hunter22", "password:" + b + "[SECRET]"},
        {"code below", "door code" + b + "4821", "door code" + b + "[CODE]"},
    });
  }
  const std::string generated = "Ab3dEf6hIj9lMn2pQr5tUv8xYz1bCd4fGh7jKl0nOp3rSt6vWx9zAb2dEf5hIj8l";
  expectRedactedText({
      {"a CR before a line feed stays with its line", "password:\r\nhunter22",
       "password:\r\n[SECRET]"},
      {"small full stop", "jane@example\uFE52com", "[EMAIL]"},
      {"one-dot leader", "jane@mail\u2024example\u2024com", "[EMAIL]"},
      {"one-dot leader outside a domain", "a\u2024b", "a\u2024b"},
      {"WLAN key", "WLAN key: Tr0ub4dor", "WLAN key: [SECRET]"},
      {"WLAN key below", "WLAN key:\nTr0ub4dor", "WLAN key:\n[SECRET]"},
      {"a generated password whole", "password: " + generated + " ok", "password: [SECRET] ok"},
      {"to the end of its token", "password: " + generated + ", then", "password: [SECRET], then"},
      {"a code with words after it", "door code:\n4821 then push hard",
       "door code:\n[CODE] then push hard"},
      {"words after a code need the colon", "door code\n4821 then push hard",
       "door code\n4821 then push hard"},
      {"grouped digits before the keyword", "48 29 13 is the door code", "[CODE] is the door code"},
      {"dashed digits before the keyword", "482-913 is the gate code", "[CODE] is the gate code"},
  });
}

// Cut anywhere, a one-line title of each line rule's shape and a quoted value show no part of
// the value: not the code whose line a cut inside its break leaves no longer bare, not the
// words of a quoted value cut before its closing quote.
TEST(RedactorCuts, NoCutShowsAnyPartOfAValue) {
  const std::vector<Sample> samples = {
      {"Notes \u23CE Front door code \u23CE 604718 \u23CE back at six", "604718"},
      {"Notes \u23CE door code: \u23CE 604718 then push \u23CE ok", "604718"},
      {"Notes \u23CE Login password: \u23CE PwTitleQ7x9 \u23CE ok", "PwTitleQ7x9"},
      {"-----BEGIN RSA PRIVATE KEY----- \u23CE MIIEowIBAAKCAQEA \u23CE "
       "-----END RSA PRIVATE KEY-----",
       "MIIEowIBAAKCAQEA"},
      {"password: \"correct horse battery staple\" ok", "correct horse battery staple"},
      {"Wi-Fi \u23CE password: \u201Cquartz jumble vixen\u201D \u23CE ok", "quartz jumble vixen"},
  };
  for (const Sample& sample : samples) {
    const std::size_t begin = sample.text.find(sample.value);
    ASSERT_NE(begin, std::string::npos) << sample.text;
    ASSERT_EQ(Redactor::redact(sample.text).text.find(sample.value), std::string::npos)
        << sample.text;
    const std::size_t characters = text::graphemeCount(sample.text);
    for (std::size_t n = 0; n <= characters; ++n) {
      const std::string_view prefix = Redactor::safePrefix(sample.text, n);
      if (prefix.size() <= begin) continue;
      // Every piece of three or more characters of the value that the prefix holds.
      const std::string held(std::string_view(sample.value)
                                 .substr(0, std::min(sample.value.size(), prefix.size() - begin)));
      const std::string shown = Redactor::redact(prefix).text;
      for (std::size_t at = 0; at + 3 <= held.size(); ++at) {
        const std::string piece = held.substr(at, 3);
        if (piece.find(' ') != std::string::npos) continue;
        EXPECT_EQ(shown.find(piece), std::string::npos)
            << sample.text << " cut at " << n << ": " << shown;
      }
    }
  }
}

// Rows of card groups joined by dots, as long lines hold them, beside what every other rule
// looks for. A rule reads both the text and the view in which those dots are blanks unless it
// reads a dot and a blank alike; the e-mail rule does not, the phone rules do.
TEST(RedactorDottedRows, EachRuleReadsTheRowAsItIsWritten) {
  expectRedactedText({
      {"a card inside a row of five groups", "1111.2222.3333.4444.5555.1111.2222.3333.4444.5555.",
       "1111.2222.[CARD].2222.3333.4444.5555."},
      // In the view the address starts at the last group; in the text, at the first.
      {"an address glued to a dotted card", "4111.1111.1111.1111@x.com", "[EMAIL][EMAIL]"},
      {"dotted phones beside a dotted card and its expiry",
       "call 415.555.0199 or +1.415.555.0199 re 4532.0151.1283.0366.1227",
       "call [PHONE] or [PHONE] re [CARD].1227"},
      {"a phone glued to a dotted card", "tel 4155550199.4532.0151.1283.0366.415",
       "tel [PHONE].[CARD].415"},
      {"a phone that only the twins view shows, beside a dotted card",
       "call +1\u2009415\u2009555\u20090199 re 4532.0151.1283.0366", "call [PHONE] re [CARD]"},
      {"a phone before a card in double blanks", "415.555.0199  4532  0151  1283  0366",
       "[PHONE]  [CARD]"},
      {"a phone before a card in slashes", "+1 415.555.0199/4532/0151/1283/0366", "[PHONE][CARD]"},
      {"an encoded phone after a dotted card", "4532.0151.1283.0366%2B1+353+393+0782",
       "[CARD]%2B[PHONE]"},
  });
}

// The reading each rule skips or does by hand changes no result: seeded random texts of card
// groups, dots, slashes, blanks, words, cards, phones, addresses and secrets, and long dotted
// rows, redacted with the shortcuts and with every rule reading the text and its whole view
// through its plain pattern.
TEST(RedactorDottedRows, ShortcutsChangeNoResult) {
  // clang-format off
  const std::vector<std::string> pieces = {
      "1111", "2222", "4111", "4532", "0151", "1283", "0366", "1227", "555", "0199", "415", "1",
      "12", "123", "12345", ".", ".", ".", "/", "  ", " ", " ", "-", "+", "+1", "(555)",
      "x@y.co", "a.b", "@", "door code", "password:", "pin", "wifi", kGitHubClassic, "%2B",
      "\u2009", "\u00A0", "\u200B", "\u2013", "word", "DE89", "3704", "0044", "0532", "0130",
      "00", "\n", "\u0663", "\uFF14"};
  // clang-format on
  std::mt19937 random(20261217);
  auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  std::vector<std::string> texts;
  for (int i = 0; i < 1500; ++i) {
    std::string text;
    for (int n = 1 + static_cast<int>(random() % 30); n > 0; --n) text += pick(pieces);
    texts.push_back(text);
  }
  const std::vector<std::string> groups = {"1111", "2222", "4111", "4532", "0151",
                                           "1283", "0366", "555",  "0199", "12"};
  const std::vector<std::string> after = {
      "", " call 415.555.0199", " +1.415.555.0199", " a@b.co", ".x@y.io", "/0366"};
  for (int i = 0; i < 60; ++i) {
    std::string row = pick(groups);
    for (int n = 3 + static_cast<int>(random() % 80); n > 0; --n) row += "." + pick(groups);
    texts.push_back(row + pick(after));
  }
  const Redactor::Options plain{.shortcuts = false, .timeLimit = 0};
  const Redactor::Options fast{.shortcuts = true, .timeLimit = 0};
  std::map<Kind, int> seen;
  for (const std::string& text : texts) {
    const auto found = Redactor::matches(text, Redactor::rules(), fast);
    ASSERT_EQ(found, Redactor::matches(text, Redactor::rules(), plain)) << text;
    for (const auto& m : found) ++seen[m.kind];
    ASSERT_EQ(Redactor::redact(text, Redactor::rules(), fast),
              Redactor::redact(text, Redactor::rules(), plain))
        << text;
  }
  // The texts reach the kinds whose rules the view changes.
  for (Kind kind : {Kind::email, Kind::phone, Kind::card}) {
    EXPECT_GE(seen[kind], 20) << toString(kind);
  }
}

}  // namespace
}  // namespace kelvo
