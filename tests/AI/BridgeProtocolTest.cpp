/*
 * Pins the text that client and server exchange: kind names, one-line JSON for requests and
 * replies, error sentences and the paths in the data folder. Encoding is compared byte by byte,
 * while decoding runs through tables in which nullopt stands for a line that is rejected. Decoding
 * is lenient about optional members and strict about the ones that decide meaning, which are a
 * string kind in a request and a boolean ok in a reply. The last test changes the process
 * environment and puts it back.
 */
#include "AI/BridgeProtocol.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kelvo {
namespace {

TEST(BridgeProtocolTest, KindsHaveTheirWireNames) {
  const std::pair<BridgeKind, const char*> names[] = {
      {BridgeKind::ping, "ping"},
      {BridgeKind::frontmostContext, "frontmost_context"},
      {BridgeKind::pasteSnippet, "paste_snippet"},
      {BridgeKind::applyWindowLayout, "apply_window_layout"},
      {BridgeKind::hook, "hook"},
  };
  // Has to stop the test on a mismatch, because the loop below indexes both lists with one counter
  // and would read past the end of the shorter table. It also makes a newly added kind fail here
  // until its wire name is listed.
  ASSERT_EQ(std::size(names), allBridgeKinds.size());
  for (std::size_t i = 0; i < allBridgeKinds.size(); ++i) {
    EXPECT_EQ(allBridgeKinds[i], names[i].first);
    EXPECT_EQ(toString(names[i].first), names[i].second);
    EXPECT_EQ(bridgeKindFromString(names[i].second), names[i].first);
  }
  // Names match by exact case, and an unknown or empty name gives no kind instead of a default
  // one.
  EXPECT_EQ(bridgeKindFromString("PING"), std::nullopt);
  EXPECT_EQ(bridgeKindFromString(""), std::nullopt);
}

TEST(BridgeProtocolTest, LinesAreCompactWithSortedKeys) {
  BridgeRequest request("r1", BridgeKind::pasteSnippet,
                        JSONValue::object({{"snippet", "a/b"}, {"values", nullptr}}));
  // A null argument is written out as null; it is not treated as a missing member.
  EXPECT_EQ(request.line(),
            R"({"args":{"snippet":"a/b","values":null},"id":"r1","kind":"paste_snippet"})");
  // A failure still carries an empty result object, whereas the success below has no error member
  // at all.
  EXPECT_EQ(BridgeResponse::failure("", "Kelvo Bridge is busy.").line(),
            R"({"error":"Kelvo Bridge is busy.","id":"","ok":false,"result":{}})");
  EXPECT_EQ(BridgeResponse::success("x", JSONValue::object({{"n", 3}})).line(),
            R"({"id":"x","ok":true,"result":{"n":3}})");
  // A line never holds a raw line feed.
  EXPECT_EQ(BridgeResponse::failure("a\nb", "c\nd").line().find('\n'), std::string::npos);
}

TEST(BridgeProtocolTest, DecodesRequestLines) {
  struct Case {
    const char* line;
    std::optional<BridgeRequest> request;
  };
  // What absent args decode to. An explicit null stays null, so the two can be told apart after
  // decoding.
  const JSONValue empty = JSONValue::object({});
  const Case cases[] = {
      {R"({"id":"1","kind":"ping","args":{"a":1}})",
       BridgeRequest("1", "ping", JSONValue::object({{"a", 1}}))},
      {R"({"kind":"hook","args":{}})", BridgeRequest("", "hook", empty)},
      {R"({"id":7,"kind":"hook"})", BridgeRequest("", "hook", empty)},
      {R"({"id":null,"kind":"hook","args":null})", BridgeRequest("", "hook", nullptr)},
      {R"({"id":"u","kind":"PING","extra":true})", BridgeRequest("u", "PING", empty)},
      {R"({"id":"1"})", std::nullopt},
      {R"({"id":"1","kind":3})", std::nullopt},
      {R"([{"kind":"ping"}])", std::nullopt},
      {"null", std::nullopt},
      {"", std::nullopt},
      {"not json", std::nullopt},
      {R"({"kind":"ping"} {})", std::nullopt},
  };
  // An id that is missing, null or a number becomes the empty string and the request survives; a
  // missing or non-string kind rejects the line, as does a second JSON value after the first.
  for (const auto& c : cases) {
    EXPECT_EQ(BridgeRequest::decode(c.line), c.request) << c.line;
  }
  auto upper = BridgeRequest::decode(R"({"kind":"PING"})");
  ASSERT_TRUE(upper);
  // An unknown kind still decodes and keeps its text; it merely has no enum value. The server
  // relies on this to hand unknown kinds to its handler.
  EXPECT_EQ(upper->bridgeKind(), std::nullopt);
  EXPECT_EQ(BridgeRequest::decode(R"({"kind":"hook"})")->bridgeKind(), BridgeKind::hook);
}

TEST(BridgeProtocolTest, DecodesReplyLines) {
  struct Case {
    const char* line;
    std::optional<BridgeResponse> reply;
  };
  const JSONValue empty = JSONValue::object({});
  const Case cases[] = {
      {R"({"id":"1","ok":true,"result":[1]})",
       BridgeResponse{"1", true, JSONValue::array({1}), std::nullopt}},
      {R"({"ok":false,"error":"No."})", BridgeResponse{"", false, empty, "No."}},
      {R"({"ok":false,"error":null,"result":"s"})", BridgeResponse{"", false, "s", std::nullopt}},
      // A refusal whose sentence is of another type cannot be told from a reply of another
      // kind; an accepted reply's is ignored.
      {R"({"ok":false,"error":5})", std::nullopt},
      {R"({"ok":false,"error":{"text":"No."}})", std::nullopt},
      {R"({"ok":true,"error":5})", BridgeResponse{"", true, empty, std::nullopt}},
      {R"({"ok":1})", std::nullopt},
      {R"({"ok":"true"})", std::nullopt},
      {R"({"id":"1"})", std::nullopt},
      {"[]", std::nullopt},
      {"null", std::nullopt},
      {"", std::nullopt},
  };
  // The ok member must be a real boolean: 1 and "true" are both rejected. A missing id becomes
  // empty and a missing result becomes an empty object.
  for (const auto& c : cases) {
    EXPECT_EQ(BridgeResponse::decode(c.line), c.reply) << c.line;
  }
  // A null error is dropped and not written back.
  auto reply = BridgeResponse::decode(R"({"ok":false,"error":null})");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->line(), R"({"id":"","ok":false,"result":{}})");
}

TEST(BridgeProtocolTest, DeepNestingIsNoRequest) {
  const int depths[] = {100, 512, 513, 100'000};
  for (int depth : depths) {
    // Balanced arrays, so depth is the sole reason to reject the line: a depth of 2 gives [[]],
    // which with the surrounding object makes three levels.
    std::string args = std::string(depth, '[') + std::string(depth, ']');
    std::string line = R"({"kind":"ping","args":)" + args + "}";
    // The object around the arrays is one level too.
    bool fits = depth + 1 <= JSONValue::maxDepth;
    EXPECT_EQ(BridgeRequest::decode(line).has_value(), fits) << depth;
    // Unclosed brackets are invalid at every depth. The large count checks that the parser gives
    // up with no value instead of exhausting the stack.
    EXPECT_FALSE(BridgeRequest::decode(std::string(depth, '[')).has_value()) << depth;
  }
}

TEST(BridgeProtocolTest, ErrorsDescribeThemselves) {
  const std::pair<BridgeError, const char*> cases[] = {
      {BridgeError::io("write"), "Bridge I/O error: write"},
      {BridgeError::notRunning(),
       "Kelvo isn't running, or Kelvo Bridge is turned off in Settings \u2192 AI."},
      {BridgeError::pathTooLong(), "The socket path is too long."},
      {BridgeError::timeout(), "Kelvo didn't answer in time."},
      {BridgeError::badReply(), "Kelvo sent a reply kelvo-mcp couldn't read."},
      {BridgeError::tooLarge(), "The message is too large for Kelvo Bridge."},
      {BridgeError::unsafeFolder(),
       "Kelvo's data folder is readable by other users, so Kelvo Bridge stays off."},
      {BridgeError::noReply(),
       "Kelvo closed the connection without answering, so whether it carried out the request "
       "is unknown."},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_STREQ(error.what(), text);
    EXPECT_EQ(error.description(), text);
  }
  // Equality covers the detail text as well as the code, so tests that compare io errors also
  // check their wording.
  EXPECT_EQ(BridgeError::io("read"), BridgeError::io("read"));
  EXPECT_NE(BridgeError::io("read"), BridgeError::io("write"));
  EXPECT_NE(BridgeError::timeout(), BridgeError::badReply());
}

TEST(BridgeProtocolTest, PathsLiveInTheDataFolder) {
  EXPECT_EQ(BridgePaths::socket("/d/Kelvo"), "/d/Kelvo/bridge.sock");
  // A trailing slash on the folder is not doubled in the result.
  EXPECT_EQ(BridgePaths::config("/d/Kelvo/"), "/d/Kelvo/bridge.json");
  const char* old = std::getenv("XDG_DATA_HOME");
  // Copied before setenv runs, since the pointer from getenv may no longer be valid once the
  // environment changes.
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("XDG_DATA_HOME", "/xdg/data", 1);
  EXPECT_EQ(BridgePaths::defaultDataDir(), "/xdg/data/Kelvo");
  // Unset and empty are different states, so a variable that was absent is removed again; later
  // tests in this process then see the environment they started with.
  if (saved) {
    ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
}

}  // namespace
}  // namespace kelvo
