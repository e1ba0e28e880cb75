#include "Platform/Url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kelvo::url {
namespace {

TEST(Url, SplitsIntoParts) {
  auto u = parse("HTTPS://me:pw@Example.com:8443/a/b%20c?x=1&y=?#frag/?");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "HTTPS");
  EXPECT_EQ(u->user, "me");
  EXPECT_EQ(u->password, "pw");
  EXPECT_EQ(u->host, "Example.com");
  EXPECT_EQ(u->port, 8443);
  EXPECT_EQ(u->path, "/a/b%20c");
  EXPECT_EQ(u->query, "x=1&y=?");
  EXPECT_EQ(u->fragment, "frag/?");

  auto mail = parse("mailto:someone@example.com");
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->scheme, "mailto");
  EXPECT_FALSE(mail->host);
  EXPECT_EQ(mail->path, "someone@example.com");

  auto v6 = parse("http://[::1]:80");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host, "[::1]");
  EXPECT_EQ(v6->port, 80);
  EXPECT_EQ(v6->path, "");

  auto rel = parse("docs/a.html?q");
  ASSERT_TRUE(rel);
  EXPECT_FALSE(rel->scheme);
  EXPECT_EQ(rel->path, "docs/a.html");
}

TEST(Url, AcceptsAndRefuses) {
  struct Case {
    const char* text;
    bool valid;
    bool hasHost;
  };
  const Case cases[] = {
      {"https://example.com", true, true},
      {"http://", true, true},  // empty host: present but empty
      {"file:///etc/hosts", true, true},
      {"http:/path", true, false},
      {"https://de.wikipedia.org/wiki/K\xc3\xb6ln", true, true},
      {"https://b\xc3\xbc\x63her.de/", true, true},
      {"http://x:/", true, true},  // empty port is allowed
      {"ftp://files.example.com/pub/a.txt", true, true},
      {"a+b-c.d:rest", true, false},
      {"http://exa mple.com", false, false},
      {"http://example.com/a b", false, false},
      {"http://example.com/<x>", false, false},
      {"http://example.com/%zz", false, false},
      {"http://example.com/%4", false, false},
      {"http://example.com/a#b#c", false, false},
      {"http://example.com:99999/", false, false},
      {"http://example.com:8a/", false, false},
      {"http://[::1/", false, false},
      {"http://[1::2::3]/", false, false},
      {"http://ex{am}ple.com", false, false},
      {"1http://example.com", false, false},
      {":nothing", false, false},
      {"ht tp://x", false, false},
      {"http://a\\b", false, false},
  };
  for (const auto& c : cases) {
    auto u = parse(c.text);
    EXPECT_EQ(u.has_value(), c.valid) << c.text;
    if (u) {
      EXPECT_EQ(u->host.has_value(), c.hasHost) << c.text;
    }
  }
}

}  // namespace
}  // namespace kelvo::url

namespace kelvo::url {
namespace {

TEST(Url, DecodesPercentEscapes) {
  struct Case {
    const char* path;
    const char* decoded;
  } cases[] = {
      {"/a/My%20Shop", "/a/My Shop"},
      {"/%E2%82%AC%2f", "/\xe2\x82\xac/"},
      {"/100%", "/100%"},
      {"/%zz%4", "/%zz%4"},
      {"/%%41", "/%A"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percentDecode(c.path), c.decoded) << c.path;
  EXPECT_EQ(percentDecode("%00"), std::string(1, '\0'));
}

TEST(Url, DecodesStrictlyOrNotAtAll) {
  struct Case {
    const char* text;
    std::optional<std::string> decoded;
  } cases[] = {
      {"/a/My%20Shop", "/a/My Shop"},
      {"/%E2%82%AC%2f", "/\xe2\x82\xac/"},
      {"/caf\xc3\xa9%20x", "/caf\xc3\xa9 x"},
      {"", ""},
      {"/100%", std::nullopt},       // "%" at the end
      {"/%4", std::nullopt},         // one digit only
      {"/%zz/%41", std::nullopt},    // one bad escape spoils the whole text
      {"/%FF", std::nullopt},        // a byte that starts no UTF-8 character
      {"/%C3", std::nullopt},        // a character cut short
      {"/%C0%AF", std::nullopt},     // an overlong "/"
      {"/%ED%A0%80", std::nullopt},  // an encoded surrogate
      {"/%C3\xc3\xa9", std::nullopt},
      {"/\xff", std::nullopt},  // ill-formed even without escapes
  };
  for (const auto& c : cases) EXPECT_EQ(percentDecodeStrict(c.text), c.decoded) << c.text;
  EXPECT_EQ(percentDecodeStrict("%00"), std::string(1, '\0'));
}

TEST(Url, GivesThePathOfAFileUrl) {
  struct Case {
    const char* text;
    std::optional<std::string> path;
  } cases[] = {
      {"file:///Applications/Safe%20Notes.app/", "/Applications/Safe Notes.app/"},
      {"FILE:///a%2Fb", "/a/b"},
      {"file://host/x?q=1#f", "/x"},
      {"file:///a/%FF", "/a/%FF"},  // not UTF-8 once decoded: kept as written
      {"file:///a%252F", "/a%2F"},  // decoded once only
      {"file:", ""},
      {"file:///a b", std::nullopt},  // a space does not parse
      {"file:///a%zz", std::nullopt},
      {"http://host/a", std::nullopt},
      {"/plain/path", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(filePath(c.text), c.path) << c.text;
}

TEST(Url, RemovesDotSegments) {
  // The expected paths are those of RFC 3986's resolver (and of Python's urljoin).
  struct Case {
    const char* path;
    const char* removed;
  } cases[] = {
      {"/a/b/c/./../../g", "/a/g"},
      {"mid/content=5/../6", "mid/6"},
      {"/a/./b/../c/", "/a/c/"},
      {"/../a", "/a"},
      {"/a/..", "/"},
      {"/a/.", "/a/"},
      {"/a//b/../c", "/a//c"},
      {"/a/%2E%2E/b", "/a/%2E%2E/b"},
      {"/a/..b/.c", "/a/..b/.c"},
      {".", ""},
      {"..", ""},
      {"../x", "x"},
      {"", ""},
      {"/", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(removeDotSegments(c.path), c.removed) << c.path;
}

TEST(Url, SplitsQueriesIntoItems) {
  using Items = std::vector<QueryItem>;
  EXPECT_EQ(queryItems(""), Items{});
  EXPECT_EQ(queryItems("d=a%3Db+c&x"), (Items{{"d", "a%3Db+c"}, {"x", std::nullopt}}));
  EXPECT_EQ(queryItems("a=&&=b&c=d=e"),
            (Items{{"a", ""}, {"", std::nullopt}, {"", "b"}, {"c", "d=e"}}));
  EXPECT_EQ(queryItems("&"), (Items{{"", std::nullopt}, {"", std::nullopt}}));
  for (const QueryItem& item : queryItems("a=1&b&c=")) {
    EXPECT_EQ(queryItems(item.text()), Items{item});
  }
}

}  // namespace
}  // namespace kelvo::url
