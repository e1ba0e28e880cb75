#include "Clipboard/ContentClassifier.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Platform/Regex.h"
#include "Platform/Text.h"

namespace kelvo {
namespace {

using NA = NextAction;
namespace CC = ContentClassifier;

// A stand-in recogniser that always answers with one guess.
language::Recognizer says(std::string code, double probability) {
  return [code, probability](std::string_view) {
    return std::optional<language::Guess>(language::Guess{code, probability});
  };
}
const language::Recognizer kFrench = says("fr", 0.95);
const std::vector<std::string> kEnglish = {"en"};

}  // namespace

void PrintTo(const NextAction& a, std::ostream* os) {
  *os << a.title() << " [" << toString(a.kind()) << "]";
  if (const auto* c = std::get_if<NextAction::CleanLink>(&a.value)) *os << " " << c->cleaned;
  if (const auto* t = std::get_if<NextAction::Translate>(&a.value)) *os << " " << t->language;
}

namespace {

TEST(NextAction, Attributes) {
  EXPECT_EQ(allNextActionKinds().size(), 5u);
  for (auto k : allNextActionKinds()) EXPECT_EQ(nextActionKindFromString(toString(k)), k);
  EXPECT_EQ(toString(NextActionKind::extractCSV), "receipt");
  EXPECT_EQ(nextActionKindFromString("extractCSV"), std::nullopt);
  const NA track{NA::Track{"UPS", "1Z", "u"}};
  EXPECT_EQ(track.title(), "Track UPS");
  EXPECT_EQ(track.icon(), "shippingbox");
  EXPECT_EQ(track.claudeActionID(), std::nullopt);
  EXPECT_EQ(NA{NA::Translate{"fr"}}.claudeActionID(), "translate-en");
  EXPECT_EQ(NA{NA::ExplainError{}}.claudeActionID(), "explain");
  EXPECT_EQ(NA{NA::ExtractCSV{}}.claudeActionID(), "table");
  EXPECT_EQ(NA{NA::ExtractCSV{}}.title(), "Extract to CSV");
  EXPECT_EQ(NA{NA::CleanLink{}}.icon(), "link.badge.plus");
  EXPECT_EQ(CC::trackerParams().size(), 41u);
}

TEST(ContentClassifier, CleanLink) {
  struct Case {
    const char* text;
    std::optional<std::string> cleaned;
  } cases[] = {
      {"https://example.com/p?utm_source=x&id=7&UTM_medium=y", "https://example.com/p?id=7"},
      {"https://example.com/p?utm_source=x&pk_campaign=y#top", "https://example.com/p#top"},
      {"https://open.spotify.com/track/1?si=abc", "https://open.spotify.com/track/1"},
      {"https://youtu.be/xyz?si=abc&t=10", "https://youtu.be/xyz?t=10"},
      {"https://example.com/?si=abc", std::nullopt},  // "si" elsewhere is kept
      {"https://example.com/?si=abc&fbclid=1", "https://example.com/?si=abc"},
      {"https://example.com/?utm%5Fsource=1&a=b", "https://example.com/?a=b"},
      {"https://example.com/a b?utm_source=x", std::nullopt},
      {"ftp://example.com/?utm_source=x", std::nullopt},
      {"https://example.com/", std::nullopt},
      {"https://example.com/?", std::nullopt},
      {"mailto:a@b.c?utm_source=x", std::nullopt},
      {"HTTPS://example.com/?gclid=1&&x=", "HTTPS://example.com/?&x="},
  };
  for (const auto& c : cases) {
    const auto got = CC::cleanLink(c.text);
    if (!c.cleaned) {
      EXPECT_EQ(got, std::nullopt) << c.text;
      continue;
    }
    EXPECT_EQ(got, (NA{NA::CleanLink{c.text, *c.cleaned}})) << c.text;
  }
}

TEST(ContentClassifier, TrackingNumbers) {
  struct Case {
    const char* text;
    std::optional<CC::Tracking> expected;
  } cases[] = {
      {"1Z999AA10123456784", CC::Tracking{"UPS", "1Z999AA10123456784",
                                          "https://www.ups.com/track?tracknum=1Z999AA10123456784"}},
      {"1z999aa10123456784", std::nullopt},
      {"Your parcel EC123456789US is on its way",
       CC::Tracking{"USPS", "EC123456789US",
                    "https://tools.usps.com/go/TrackConfirmAction?tLabels=EC123456789US"}},
      {"9400111899223100000000",
       CC::Tracking{"USPS", "9400111899223100000000",
                    "https://tools.usps.com/go/TrackConfirmAction?tLabels=9400111899223100000000"}},
      {"Your package number 123456789012", CC::Tracking{"FedEx", "123456789012",
                                                        "https://www.fedex.com/fedextrack/"
                                                        "?trknbr=123456789012"}},
      {"DHL 1234567890", CC::Tracking{"DHL", "1234567890",
                                      "https://www.dhl.com/global-en/home/tracking.html"
                                      "?tracking-id=1234567890"}},
      {"DHL 123456789012", std::nullopt},
      {"DHL and FedEx 123456789012", CC::Tracking{"FedEx", "123456789012",
                                                  "https://www.fedex.com/fedextrack/"
                                                  "?trknbr=123456789012"}},
      {"package $123456789012", std::nullopt},
      {"package 123456789012.", std::nullopt},
      {"package 123456789012,5", std::nullopt},
      {"hello 123456789012", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(CC::trackingNumber(c.text), c.expected) << c.text;
  // The word-gated search is skipped for long texts.
  EXPECT_EQ(CC::trackingNumber("package 123456789012 " + std::string(2000, 'x')), std::nullopt);
}

TEST(ContentClassifier, ErrorAndReceiptScores) {
  struct Case {
    std::string text;
    int error, receipt;
  } cases[] = {
      {"Traceback (most recent call last):\n  File \"a.py\", line 1\nValueError: bad",
       3 + 0 + 1 + 0, 0},
      {"the request failed: connection refused, timed out", 3, 0},
      {"error error error error error", 3, 0},
      {std::string(1300, 'x') + " error failed invalid", 1, 0},
      {std::string(1300, 'x') + " panic: x", 1, 0},
      {"at com.example.Foo(Foo.java:42)", 4, 0},
      {"Subtotal $10.00\nTax $0.80\nTotal $10.80", 0, 7},
      {"Subtotal, tax and total: $10.80", 0, 2},
      {"Paid 10.00 EUR and 12,50 EUR by Visa, order # 4, qty 2", 0, 5},  // "#" ends no word
      {"nothing to see", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CC::errorScore(c.text), c.error) << c.text.substr(c.text.size() > 60 ? 1290 : 0);
    EXPECT_EQ(CC::receiptScore(c.text), c.receipt) << c.text;
  }
}

// The error score as the plain patterns give it; the classifier finds the same in linear time.
int plainErrorScore(const std::string& text) {
  static const Regex strong(
      "(Traceback \\(most recent call last\\)|Exception in thread|Uncaught \\w*Error|panic:|"
      "Segmentation fault|fatal error:|npm ERR!|error\\[E\\d+\\]|\\bE[A-Z]{3,}: |Stack trace:|"
      "at [\\w.$<>]+\\(.*:\\d+(:\\d+)?\\)|\\b[A-Z][A-Za-z]+(Error|Exception)\\b:|"
      "HTTP\\/\\d(\\.\\d)? [45]\\d\\d|\\b(?:500 Internal Server Error|502 Bad Gateway|"
      "503 Service Unavailable|404 Not Found)\\b)");
  static const Regex word(
      "\\b(error|errors|exception|failed|failure|fatal|crash(ed)?|denied|invalid|unable to|"
      "could ?n[o']t|cannot|refused|timed? ?out|not found|undefined|null pointer)\\b",
      {.caseInsensitive = true});
  static const Regex codeLine("(^|\\n)\\s*(at |File \"|line \\d+|\\d+ \\| |>\\s|\\$ )");
  int score = strong.find(text).match ? 3 : 0;
  score += std::min<int>(3, word.findAll(text).matches.size());
  if (codeLine.find(text).match) score += 1;
  if (score <= 3 && text::graphemeCount(text) > 1200) score -= 2;
  return std::max(score, 0);
}

TEST(ContentClassifier, ErrorScoreAgreesWithThePlainPatterns) {
  const std::string texts[] = {
      "at com.example.Foo(Foo.java:42)",
      "at com.example.Foo(Foo.java:42:7) and more",
      "at Foo(x) then later :12)",
      "at Foo(x)\nthen later :12)",
      "at Foo(:1)",
      "at a at b(c :3)",
      "x at a(b\r:3)",
      "  \n\t\n   at Main.run(Main.java:3)",
      "\n\n\n   $ ls -la",
      "text\n  > quoted",
      "   line 12 of the file",
      "no code\nhere 12 | x",
      "12 | x",
      "  \n  \n  ",
      "\v\n\u0085  at x",
      "\n\u2028\u3000$ ls",
      "TypeError: x is undefined",
      "Stack trace:\n  at A.b(C.java:1)\n  at D.e(F.java:2)",
      "hello world",
      "",
  };
  for (const auto& t : texts) EXPECT_EQ(CC::errorScore(t), plainErrorScore(t)) << t;
}

TEST(ContentClassifier, ForeignLanguage) {
  const std::string french = "Bonjour, comment allez-vous ce matin ?";
  EXPECT_EQ(CC::foreignLanguage(french, kEnglish, 24, kFrench), "fr");
  EXPECT_EQ(CC::foreignLanguage(french, {"de", "FR"}, 24, kFrench), std::nullopt);
  EXPECT_EQ(CC::foreignLanguage(french, kEnglish, 24, says("zh-Hant", 0.9)), "zh");
  EXPECT_EQ(CC::foreignLanguage(french, kEnglish, 24, says("fr", 0.8)), std::nullopt);
  EXPECT_EQ(CC::foreignLanguage(french, kEnglish, 24, says("un", 0.99)), std::nullopt);
  EXPECT_EQ(CC::foreignLanguage(french, kEnglish, 24, nullptr), std::nullopt);
  EXPECT_EQ(CC::foreignLanguage(french, kEnglish, 100, kFrench), std::nullopt);
  EXPECT_EQ(
      CC::foreignLanguage("voir https://exemple.fr/page pour la suite", kEnglish, 24, kFrench),
      std::nullopt);
  EXPECT_EQ(CC::foreignLanguage("12 345 678 910 111 213 141 516", kEnglish, 24, kFrench),
            std::nullopt);  // too few letters

  // The recogniser sees at most the first 2,000 characters.
  std::size_t seen = 0;
  const language::Recognizer measuring = [&](std::string_view t) {
    seen = t.size();
    return std::optional<language::Guess>(language::Guess{"fr", 0.9});
  };
  EXPECT_EQ(CC::foreignLanguage(std::string(5000, 'a'), kEnglish, 24, measuring), "fr");
  EXPECT_EQ(seen, 2000u);

  // The real recogniser on a real paragraph.
  EXPECT_EQ(CC::foreignLanguage("Bonjour à tous, nous sommes heureux de vous annoncer que la "
                                "réunion aura lieu demain matin dans la grande salle.",
                                kEnglish, 24),
            "fr");
}

TEST(ContentClassifier, ClassifyAndAction) {
  struct Case {
    std::string text;
    std::optional<NA> expected;
  } cases[] = {
      {" ab\n", std::nullopt},
      {"https://example.com/?utm_source=x&id=1",
       NA{NA::CleanLink{"https://example.com/?utm_source=x&id=1", "https://example.com/?id=1"}}},
      {"Ship 1Z999AA10123456784 panic: x",
       NA{NA::Track{"UPS", "1Z999AA10123456784",
                    "https://www.ups.com/track?tracknum=1Z999AA10123456784"}}},
      {"npm ERR! code", NA{NA::ExplainError{}}},
      {"Subtotal $10.00\nTax $0.80\nTotal $10.80", NA{NA::ExtractCSV{}}},
      {"Bonjour, comment allez-vous ce matin ?", NA{NA::Translate{"fr"}}},
      {"Bonjour, ça va ?", std::nullopt},  // under 24 characters
      {std::string(1300, '1') + " error failed invalid", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CC::classify(c.text, kEnglish, kFrench), c.expected) << c.text.substr(0, 40);

  EXPECT_EQ(CC::action(NextActionKind::explainError,
                       std::string(1300, 'x') + " error failed invalid", kEnglish, kFrench),
            NA{NA::ExplainError{}});
  EXPECT_EQ(CC::action(NextActionKind::explainError, "err", kEnglish, kFrench), std::nullopt);
  EXPECT_EQ(
      CC::action(NextActionKind::extractCSV, "Subtotal, tax and total: $10.80", kEnglish, kFrench),
      NA{NA::ExtractCSV{}});
  EXPECT_EQ(CC::action(NextActionKind::translate, "Bonjour, ça va ?", kEnglish, kFrench),
            NA{NA::Translate{"fr"}});
  EXPECT_EQ(CC::action(NextActionKind::track, "DHL 1234567890", kEnglish, kFrench)->kind(),
            NextActionKind::track);
  EXPECT_EQ(CC::action(NextActionKind::cleanLink, " https://x.com/?gclid=1 ", kEnglish, kFrench),
            (NA{NA::CleanLink{"https://x.com/?gclid=1", "https://x.com/"}}));
  EXPECT_FALSE(CC::preferredLanguages().empty());
}

}  // namespace
}  // namespace kelvo
