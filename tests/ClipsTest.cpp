#include "Clips.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo {
namespace {

TEST(ClipKind, RawValuesLabelsAndOrder) {
  const std::vector<std::tuple<ClipKind, std::string, std::string>> table{
      {ClipKind::text, "text", "Text"},     {ClipKind::link, "link", "Links"},
      {ClipKind::code, "code", "Code"},     {ClipKind::color, "color", "Colors"},
      {ClipKind::image, "image", "Images"}, {ClipKind::file, "file", "Files"},
      {ClipKind::rich, "rich", "Rich Text"}};
  ASSERT_EQ(allClipKinds().size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    auto [kind, raw, name] = table[i];
    EXPECT_EQ(allClipKinds()[i], kind);
    EXPECT_EQ(toString(kind), raw);
    EXPECT_EQ(label(kind), name);
    EXPECT_EQ(clipKindFromString(raw), kind);
  }
  for (const char* other : {"", "Text", "TEXT", "unknown", "text "}) {
    EXPECT_FALSE(clipKindFromString(other)) << other;
  }
}

TEST(ClipContent, HashMatchesReferenceDigest) {
  std::string png;
  for (int i = 0; i < 256; ++i) png.push_back(static_cast<char>(i));
  // Digest computed with Python's hashlib over the stably type-sorted concatenation of
  // type and data bytes, with nothing in between.
  const std::vector<ClipContent> contents{
      {"public.utf8-plain-text", std::string("hello \0world", 12)},
      {"public.png", png},
      {"public.html", "<b>x</b>"},
      {"public.html", "second"}};
  EXPECT_EQ(ClipContent::hash(contents),
            "6f1995a53cdc87ef905e98bdd7642190fdb9929ea663daf81535703b020bfc91");
  EXPECT_EQ(ClipContent::hash({}),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  // Another reading order of distinct types gives the same fingerprint.
  std::vector<ClipContent> reordered{contents[2], contents[3], contents[1], contents[0]};
  EXPECT_EQ(ClipContent::hash(reordered), ClipContent::hash(contents));

  // Any changed byte of data or type changes it; so does the order of equal types.
  auto changed = contents;
  changed[1].data[200] ^= 1;
  EXPECT_NE(ClipContent::hash(changed), ClipContent::hash(contents));
  changed = contents;
  changed[0].type = "public.utf8-plain-texT";
  EXPECT_NE(ClipContent::hash(changed), ClipContent::hash(contents));
  changed = contents;
  std::swap(changed[2], changed[3]);
  EXPECT_NE(ClipContent::hash(changed), ClipContent::hash(contents));
}

TEST(ClipClassifier, Classify) {
  struct Case {
    std::string plain;
    bool image, files, rich;
    ClipKind expected;
  };
  const Case cases[] = {
      {"https://example.com", true, true, true, ClipKind::file},
      {"   \n", true, false, true, ClipKind::image},
      {"   \n", false, false, true, ClipKind::rich},
      {"   \n", false, false, false, ClipKind::text},
      {"#FFF", false, false, false, ClipKind::color},
      {"#ffffff80", false, false, false, ClipKind::color},
      {"rgb(255, 0, 0)", false, false, false, ClipKind::color},
      {"RGBA(1,2,3,0.5)", false, false, false, ClipKind::color},
      {"hsl(10 20% 30% / 50%)", false, false, false, ClipKind::color},
      {"#FFFFF", false, false, false, ClipKind::text},
      {" https://example.com/docs/a \n", false, false, false, ClipKind::link},
      {"let x = 1", false, false, false, ClipKind::code},
      {"#FFF", true, false, false, ClipKind::color},  // text wins over the image
      {"just words", false, false, true, ClipKind::rich},
      {"just words", true, false, false, ClipKind::text},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClipClassifier::classify(c.plain, c.image, c.files, c.rich), c.expected) << c.plain;
  }
}

TEST(ClipClassifier, IsColorIsWholeTextOnly) {
  const std::pair<std::string, bool> cases[] = {
      {"#abc", true},         {"#abcd", true},
      {"#abcdef", true},      {"#abcdef12", true},
      {"#abcde", false},      {"#abcdefg", false},
      {"#abc\n", false},      {" #abc", false},
      {"rgb(1,2,3)", true},   {"hsla(1, 2%, 3%, .5)", true},
      {"rgb(1,2)x", false},   {"rgb(a,b,c)", false},
      {"cmyk(1,2,3)", false}, {"", false},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ClipClassifier::isColor(text), expected) << text;
  }
  // A huge colour-like paste ends, one way or the other.
  EXPECT_FALSE(ClipClassifier::isColor("rgb(" + std::string(200000, '1') + "x)"));
}

TEST(ClipClassifier, IsLink) {
  const std::string base = "https://example.com/";
  const std::pair<std::string, bool> cases[] = {
      {"https://example.com/docs?q=1", true},
      {"HTTP://Example.com", true},
      {"mailto:someone", true},
      {"mailto:", true},
      {"ftp://files.example.com/pub/a.txt", false},
      {"https://", false},
      {"http:/only/path", false},
      {"example.com", false},
      {" https://example.com", false},
      {"https://example.com/a\u00a0b", false},  // no-break space is white space
      {"https://exa mple.com", false},
      {"https://example.com/<bad>", false},
      {base + std::string(2047 - base.size(), 'a'), true},
      {base + std::string(2048 - base.size(), 'a'), false},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ClipClassifier::isLink(text), expected) << text.substr(0, 60);
  }
}

TEST(ClipClassifier, IsCode) {
  const std::pair<std::string, bool> cases[] = {
      {"let x = 1", true},
      {"let it be", false},
      {"let x = " + std::string(8, '(') + std::string(284, 'a'), false},  // 300 characters
      {"let x = " + std::string(8, '(') + std::string(283, 'a'), true},   // 299 characters
      {"select * from t;", false},                                        // keywords compare case
      // Two lines, no keyword, no indentation: the ratio must be above 0.07.
      {std::string(7, '=') + std::string(42, 'a') + "\n" + std::string(50, 'b'), false},
      {std::string(8, '=') + std::string(41, 'a') + "\n" + std::string(50, 'b'), true},
      // Indented lines count only with a keyword or a high ratio.
      {"x\n    a\n    b\nreturn y", true},
      {"x\n    a\n    b\nplain y", false},
      // CR LF does not separate lines: this is one line with a keyword and ratio 1/34.
      {"let " + std::string(26, 'x') + "=\r\nyy", true},
      {"let " + std::string(26, 'x') + "=\nyy", false},
      // A symbol with a combining mark is another character.
      {"let a\u0301=\u0301 b", false},
      {"", false},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ClipClassifier::isCode(text), expected) << text.substr(0, 60);
  }
}

TEST(ClipClassifier, Title) {
  const std::pair<std::string, std::string> cases[] = {
      {"  first line  \n\n\tsecond\r\n", "first line \u23CE second"},
      {" \n\r\n\t \u2028 ", ""},
      {"a\u2029b\u0085c\rd", "a \u23CE b \u23CE c \u23CE d"},
      {"one\u00a0\u00a0", "one"},
      {std::string(500, 'x'), std::string(300, 'x')},
      {std::string(299, 'x') + "e\u0301zz", std::string(299, 'x') + "e\u0301"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ClipClassifier::title(text), expected) << text.substr(0, 40);
  }
}

// A clip's title is kept as it is and redacted when shown: its cap never falls inside a card
// or an e-mail address, which would keep a piece of it that the redactor then misses.
TEST(ClipClassifier, TitleCapNeverCutsAHiddenValue) {
  const std::string before = std::string(294, 'w') + " ";
  const std::pair<std::string, std::string> cases[] = {
      {before + "4532 0151 1283 0366 tail", before},
      {before + "lpcutlong@example.com tail", before},
      {std::string(280, 'w') + " 4532 0151 1283 0366 tail",
       std::string(280, 'w') + " 4532 0151 1283 0366"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ClipClassifier::title(text), expected) << text.substr(290);
  }
}

TEST(SecretDetector, CredentialsAndCardsOnly) {
  const std::string key = "sk-ant-api03-" + std::string(40, 'A') + "xyzXYZ0123456789";
  const std::pair<std::string, bool> cases[] = {
      {"", false},
      {"deploy with " + key, true},
      {"card 4111 1111 1111 1111 exp 12/29", true},
      {"card 4111 1111 1111 1112", false},  // fails the Luhn test
      {"write to someone@example.com", false},
      {"call +1 415 555 0100", false},
      {std::string(19990, 'a') + " " + key, false},  // 20,000 characters or more
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(SecretDetector::isSecret(text), expected) << text.substr(0, 40);
    EXPECT_EQ(SecretDetector::isSecret(text, Redactor::redact(text)), expected)
        << text.substr(0, 40);
  }
}

}  // namespace
}  // namespace kelvo
