/*
 * Checks how addresses are split, decoded, encoded, built and edited, mostly through tables whose
 * rows pair an input with its expected result. Where a function can refuse its input, the row
 * holds an optional: `std::nullopt` stands for a refusal and is kept apart from an empty text,
 * which is a real answer. The byte sets of the encoders are checked against a second, plain
 * encoder written here, so that the expected text does not come from the code being tested. The
 * tests share no state and can run in any order.
 */
#include "Platform/Url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Launcher/QuickLinks.h"
#include "Launcher/ScriptCommand.h"
#include "Stores/ScreenshotStore.h"

namespace kelvo::url {
namespace {

// Parts come back as written: the case of scheme and host is kept and "%20" stays undecoded. The
// delimiters belong to no part, and a "?" after the first one is ordinary text, as in "y=?" and
// "frag/?".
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

  // Without "//" there is no authority, so the "@" splits off no user and everything after the
  // colon is path.
  auto mail = parse("mailto:someone@example.com");
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->scheme, "mailto");
  EXPECT_FALSE(mail->host);
  EXPECT_EQ(mail->path, "someone@example.com");

  // The brackets stay part of the host, which keeps the colons inside them apart from the one
  // before the port. A missing path is empty, not "/".
  auto v6 = parse("http://[::1]:80");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host, "[::1]");
  EXPECT_EQ(v6->port, 80);
  EXPECT_EQ(v6->path, "");

  // A relative reference parses too, so a successful parse alone does not prove that there is a
  // scheme.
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
    // For a refused text there is nothing to look into, so `hasHost` has no effect in the rows
    // where `valid` is false.
    if (u) {
      EXPECT_EQ(u->host.has_value(), c.hasHost) << c.text;
    }
  }
}

}  // namespace
}  // namespace kelvo::url

namespace kelvo::url {
namespace {

// The lenient decoder leaves a malformed escape as it stands and goes on. In "/%%41" the first "%"
// is followed by "%4", not two hex digits, so it is kept, and "%41" then becomes "A", giving
// "/%A".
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
  // The expected string is built with a length because a literal "\0" would be read as an empty C
  // string.
  EXPECT_EQ(percentDecode("%00"), std::string(1, '\0'));
}

// The strict decoder wants every escape well-formed and the decoded whole valid UTF-8. In
// "/%C3\xc3\xa9" the raw bytes are a good character by themselves, but the decoded C3 before them
// lacks its continuation byte, so the whole text is refused.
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

// Unlike `filePath`, this refuses a host other than an empty one or "localhost", and drops
// trailing slashes except for the root's. Dot segments go before the escapes are decoded, which is
// why "%2E%2E" survives as ".." in the result.
TEST(Url, GivesTheLocalPathOfAFileAddress) {
  struct Case {
    const char* text;
    std::optional<std::string> path;
  } cases[] = {
      {"file:///Users/a/My%20Shop/./src/../lib/", "/Users/a/My Shop/lib"},
      {"FILE://localhost/a//", "/a"},
      {"file:///", "/"},
      {"file:///a/%FF", "/a/\xFF"},       // bytes, as the folder's name may be
      {"file:///a/%2E%2E/b", "/a/../b"},  // an escaped dot is no dot segment
      {"file://server/share", std::nullopt},
      {"https://host/a", std::nullopt},
      {"/plain/path", std::nullopt},
      {"file:relative", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(localFilePath(c.text), c.path) << c.text;
}

// In "/a/b/c/./../../g" the "." vanishes and the two ".." take away "c" and "b", leaving "/a/g". A
// ".." with nothing left to remove is dropped, an empty segment counts as a segment, and a final
// "." leaves its slash behind.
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

// Each byte as the encoder with `punctuation` (besides letters and digits) should write it.
std::string expectedEncoding(const std::string& bytes, std::string_view punctuation) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    // Where `char` is signed, a byte from 0x80 up would be negative, and the shift below would
    // index outside `kHex`.
    const auto b = static_cast<unsigned char>(c);
    const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                       (b != 0 && punctuation.find(c) != std::string_view::npos);
    if (plain) {
      out += c;
    } else {
      out += '%';
      // The high half goes first, in capitals: 0xE9 is written "%E9".
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

TEST(Url, PercentEncodeKeepsOnlyTheAllowedBytes) {
  std::string every;
  // The counter is an `int` because an 8-bit one would wrap before reaching 256 and the loop would
  // not end.
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  // Running all 256 byte values through shows a byte wrongly kept as well as one wrongly escaped.
  // The query set differs from the path set by giving up "&", "+" and "=", which have a meaning
  // between and inside query items, and by allowing "?".
  EXPECT_EQ(percentEncode(every, kPathBytes), expectedEncoding(every, "-._~!$&'()*+,;=:@/"));
  EXPECT_EQ(percentEncode(every, kQueryValueBytes), expectedEncoding(every, "-._~!$'()*,;:@/?"));
  EXPECT_EQ(percentEncode("c++ & a=b #1 100% caf\u00E9", kQueryValueBytes),
            "c%2B%2B%20%26%20a%3Db%20%231%20100%25%20caf%C3%A9");
  EXPECT_EQ(percentEncode("a@b.com?bcc=x@y.com#x", kPathBytes), "a@b.com%3Fbcc=x@y.com%23x");
  EXPECT_EQ(percentEncode("", kPathBytes), "");

  // The three encoders that moved onto it keep their own sets, byte for byte.
  EXPECT_EQ(ScreenshotRecord(every, "x", 0).fileURL(),
            "file://" + expectedEncoding(every, "/-_.~"));
  // A quick link escapes "/" and "?" as well, so its set is narrower than `kQueryValueBytes`.
  const QuickLink link{"t", "T", "t", "https://x.example/?q={query}", "i", std::nullopt, false};
  const std::string printable = every.substr(0x21);  // a space would leave no address
  EXPECT_EQ(link.url(printable, std::nullopt),
            "https://x.example/?q=" + expectedEncoding(printable, "-._~!$'()*,;:@"));
  // Script arguments keep "&", "+" and "=", which the query set escapes, so the two sets cannot be
  // swapped. Encoding is switched on per argument, hence the one argument set up here.
  ScriptCommand script;
  script.arguments.resize(1);
  script.arguments[0].percentEncoded = true;
  EXPECT_EQ(script.processArguments({every}),
            std::vector<std::string>{expectedEncoding(every, "!$&'()*+,-./:;=?@_~")});
}

TEST(Url, BuildsAddressesFromComponents) {
  struct Row {
    Components components;
    std::optional<std::string> address;
  };
  const std::vector<Row> rows = {
      {{"https", "www.example.com", "/search", {{"q", "c++ tutorial"}}},
       "https://www.example.com/search?q=c%2B%2B%20tutorial"},
      {{"https", "www.example.com", "/", {{"q", "a&b=c#d"}, {"x y", "1"}}},
       "https://www.example.com/?q=a%26b%3Dc%23d&x%20y=1"},
      {{"https", "example.com", "", {}}, "https://example.com"},
      {{"mailto", std::nullopt, "a@b.com?bcc=x@y.com", {}}, "mailto:a@b.com%3Fbcc=x@y.com"},
      {{"mailto", std::nullopt, "", {{"body", "hi"}}}, "mailto:?body=hi"},
      {{"file", "", "/a b/c#d", {}}, "file:///a%20b/c%23d"},
      {{"https", "ex ample.com", "/", {}}, std::nullopt},  // no plain host
      {{"https", "exämple.com", "/", {}}, std::nullopt},
      {{"https", "example.com", "relative", {}}, std::nullopt},
      {{"mailto", std::nullopt, "//x", {}}, std::nullopt},  // would read as an authority
      {{"1https", "example.com", "/", {}}, std::nullopt},
      {{"", "example.com", "/", {}}, std::nullopt},
      {{"https", "example.com:80", "/", {}}, std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(build(row.components), row.address)
        << row.components.scheme << " " << row.components.path;
  }
}

// Names and values stay undecoded, and an item splits at its first "=", so "c=d=e" has the value
// "d=e". An item without "=" has no value, which differs from the empty value of "a=". An empty
// query has no items, yet "&" has two.
TEST(Url, SplitsQueriesIntoItems) {
  using Items = std::vector<RawQueryItem>;
  EXPECT_EQ(queryItems(""), Items{});
  EXPECT_EQ(queryItems("d=a%3Db+c&x"), (Items{{"d", "a%3Db+c"}, {"x", std::nullopt}}));
  EXPECT_EQ(queryItems("a=&&=b&c=d=e"),
            (Items{{"a", ""}, {"", std::nullopt}, {"", "b"}, {"c", "d=e"}}));
  EXPECT_EQ(queryItems("&"), (Items{{"", std::nullopt}, {"", std::nullopt}}));
  for (const RawQueryItem& item : queryItems("a=1&b&c=")) {
    // Writing an item out and splitting it again must give the same item, which fails if "b" and
    // "c=" are not told apart.
    EXPECT_EQ(queryItems(item.text()), Items{item});
  }
}

// An empty list takes the "?" away too. An address without a query gives no result instead of
// gaining one.
TEST(Url, ReplacesAQueryAndKeepsTheRest) {
  using Items = std::vector<RawQueryItem>;
  EXPECT_EQ(replacingQuery("https://a.b/p?x=1&y#f?g", Items{{"y", std::nullopt}}),
            "https://a.b/p?y#f?g");
  EXPECT_EQ(replacingQuery("https://a.b/p?x=1#f", Items{}), "https://a.b/p#f");
  // The empty first item still counts, so its "&" has to be written.
  EXPECT_EQ(replacingQuery("https://a.b/p?x", (Items{{"", std::nullopt}, {"k", ""}})),
            "https://a.b/p?&k=");
  EXPECT_EQ(replacingQuery("https://a.b/p#f?x=1", Items{}), std::nullopt);  // "?" in the fragment
  EXPECT_EQ(replacingQuery("https://a.b/p", Items{}), std::nullopt);
}

}  // namespace
}  // namespace kelvo::url

namespace kelvo::url {
namespace {

// The path is literal, so its "%" is escaped to "%25", and dot segments are left alone. The flag
// marks a folder, which gets a closing slash unless it has one.
TEST(Url, FileUrlOfAPath) {
  const std::tuple<std::string, bool, std::string> cases[] = {
      {"/Users/me/My File (1).txt", false, "file:///Users/me/My%20File%20(1).txt"},
      {"/Users/me/Folder", true, "file:///Users/me/Folder/"},
      {"/Users/me/Folder/", true, "file:///Users/me/Folder/"},
      {"/", true, "file:///"},
      {"/a?b#c%d", false, "file:///a%3Fb%23c%25d"},
      {"/caf\u00E9/\xff", false, "file:///caf%C3%A9/%FF"},
      {"/a/../b/./c", false, "file:///a/../b/./c"},
  };
  for (const auto& [path, folder, expected] : cases) {
    EXPECT_EQ(fileURL(path, folder), expected) << path;
  }
  // Never "file://" + a relative text, which would name a host.
  const std::string relative = fileURL("docs/a", false);
  // The text in front of a relative path is left open, so the checks look at the start and the end
  // alone.
  EXPECT_TRUE(relative.starts_with("file:///")) << relative;
  EXPECT_TRUE(relative.ends_with("/docs/a")) << relative;
  EXPECT_EQ(filePath(fileURL("/x y/\u00E9", false)), "/x y/\u00E9");
}

}  // namespace
}  // namespace kelvo::url

namespace kelvo::url {
namespace {

// Exactly one slash joins the two, whether or not the link ends in one. The component is a name,
// so its "?" and "#" are escaped, while the link's own query and fragment move behind it.
TEST(Url, AppendsAPathComponent) {
  struct Case {
    const char* link;
    const char* component;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"https://h.example/app/", "latest-mac.yml", "https://h.example/app/latest-mac.yml"},
      {"https://h.example/app", "latest-mac.yml", "https://h.example/app/latest-mac.yml"},
      {"https://h.example", "x", "https://h.example/x"},
      {"https://h.example/a?q=1#f", "x", "https://h.example/a/x?q=1#f"},
      {"https://h.example/", "a b?#", "https://h.example/a%20b%3F%23"},
      {"https://h.example/%zz", "x", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(appendingPathComponent(c.link, c.component), c.expected) << c.link;
  }
}

}  // namespace
}  // namespace kelvo::url
