/*
 * Feeds handwritten JSON to ShareValidator::document and checks either the document that comes
 * back or the error it throws. Good and bad input take the same route: doc wraps the items in an
 * envelope, validate folds the return and the throw into one variant, and expectError or
 * expectDocument unpacks it. The refusals sit in tables whose rows spell out the path and the
 * wording of the problem, so a changed message in the validator needs its row changed too. Several
 * limits are tried from both sides, such as 50 items read and 51 refused. The tests share nothing
 * but constants and helpers, so their order doesn't matter.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Sharing/ShareJSON.h"

namespace kelvo {
namespace {

// Turns the two ways a read can end, a return or a thrown ShareError, into one value that the
// helpers below can inspect. An exception of another type is not caught here and reaches the test
// framework, so it can't pass for an expected refusal.
std::variant<ShareDocument, ShareError> validate(std::string_view bytes) {
  try {
    return ShareValidator::document(bytes);
  } catch (const ShareError& e) {
    return e;
  }
}

// A document around the given items (a JSON list's inside) and extra envelope members.
std::string doc(const std::string& items, const std::string& envelope = "") {
  // The envelope text lands right after the version, so it has to bring its own leading comma, as
  // in `, "author": 7`. The items go into the list as they stand: several need commas between
  // them, and an empty string gives an empty list.
  return R"({"format": "kelvo-share", "version": 1)" + envelope + R"(, "items": [)" + items + "]}";
}

// A valid item with no optional members. Tests about the envelope use it so that the item can't be
// what gets refused.
const std::string kSnippet = R"({"type": "snippet", "name": "Hi", "body": "Hello"})";

ShareError badShareValidator(const std::string& path, const std::string& problem) {
  return ShareError::invalid(path, problem);
}

// A failed ASSERT returns from this helper and not from the test that called it, so a loop over a
// table still goes on to its next row.
void expectError(const std::string& bytes, const ShareError& error) {
  auto result = validate(bytes);
  // The input is cut to 300 bytes in the output because some tests pass 100,000 bytes or more.
  ASSERT_TRUE(std::holds_alternative<ShareError>(result)) << bytes.substr(0, 300);
  EXPECT_EQ(std::get<ShareError>(result), error) << std::get<ShareError>(result).what() << "\n"
                                                 << bytes.substr(0, 300);
}

// ASSERT macros need a function that returns void, so a refusal is recorded with ADD_FAILURE
// instead. The caller then keeps running with an empty document.
ShareDocument expectDocument(const std::string& bytes) {
  auto result = validate(bytes);
  if (auto* e = std::get_if<ShareError>(&result)) {
    ADD_FAILURE() << e->what() << "\n" << bytes.substr(0, 300);
    return {};
  }
  return std::get<ShareDocument>(result);
}

// Puts a comma before every element but the first, so the result fits straight between JSON
// brackets: three times k gives k,k,k, and a count of 0 gives an empty string.
std::string repeated(const std::string& element, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += (i ? "," : "") + element;
  return out;
}

TEST(ShareValidator, Envelope) {
  const std::string snippetItems = kSnippet;
  // Two rows pin an order of checks. The long title is 80 letters plus a trailing space, 81
  // characters, and is refused although trimming would leave 80: length is counted before
  // trimming. In the last row entry 1 has an unknown type, yet the error names entry 2, which is a
  // number, so the entries are checked for being objects before any is read by its type.
  struct Case {
    std::string bytes;
    ShareError error;
  };
  // A missing, differently cased or non-text format means the bytes are no share file at all, and
  // the error has no path. Once the format fits, errors name the member. Versions too large for 64
  // bits are reported as the largest signed value, so 1e300 and 9223372036854775808 both give
  // 9223372036854775807, while -1e300 is out of range like 0 and -1. The stray bytes \xFF and \xC3
  // are joined on from ordinary literals because a raw string would keep the backslash.
  const Case cases[] = {
      {"not json", ShareError::notAnKelvoFile()},
      {"[1]", ShareError::notAnKelvoFile()},
      {R"("kelvo-share")", ShareError::notAnKelvoFile()},
      {R"({"version": 1, "items": [])" + kSnippet + "]}", ShareError::notAnKelvoFile()},
      {R"({"format": "Kelvo-Share", "version": 1})", ShareError::notAnKelvoFile()},
      {R"({"format": null, "version": 1})", ShareError::notAnKelvoFile()},
      {R"({"format": ["kelvo-share"], "version": 1})", ShareError::notAnKelvoFile()},
      // Bytes that are not UTF-8, even inside a text the parser would repair.
      {doc(R"({"type": "snippet", "name": "Hi)" + std::string("\xFF") + R"(", "body": "x"})"),
       ShareError::notAnKelvoFile()},
      {doc(kSnippet, R"(, "title": "caf)" + std::string("\xC3") + "\"  "),
       ShareError::notAnKelvoFile()},
      {std::string("\xEF\xBB\xBF") + doc(kSnippet), ShareError::notAnKelvoFile()},
      {R"({"format": "kelvo-share", "items": []})",
       badShareValidator("file.version", "expected a whole number")},
      {R"({"format": "kelvo-share", "version": null})",
       badShareValidator("file.version", "expected a whole number")},
      {R"({"format": "kelvo-share", "version": "1"})",
       badShareValidator("file.version", "expected a whole number")},
      {R"({"format": "kelvo-share", "version": true})",
       badShareValidator("file.version", "expected a whole number")},
      {R"({"format": "kelvo-share", "version": 1.5})",
       badShareValidator("file.version", "expected a whole number")},
      {R"({"format": "kelvo-share", "version": 0})",
       badShareValidator("file.version", "out of range")},
      {R"({"format": "kelvo-share", "version": -1})",
       badShareValidator("file.version", "out of range")},
      {R"({"format": "kelvo-share", "version": -1e300})",
       badShareValidator("file.version", "out of range")},
      // A newer version wins over anything else that is wrong.
      {R"({"format": "kelvo-share", "version": 2, "items": 7})", ShareError::newerVersion(2)},
      {R"({"format": "kelvo-share", "version": 2e0})", ShareError::newerVersion(2)},
      {R"({"format": "kelvo-share", "version": 1e300})",
       ShareError::newerVersion(9223372036854775807)},
      {R"({"format": "kelvo-share", "version": 9223372036854775808})",
       ShareError::newerVersion(9223372036854775807)},
      {R"({"format": "kelvo-share", "version": 1})", badShareValidator("file.items", "missing")},
      {doc(""), badShareValidator("file.items", "needs at least 1")},
      {doc(repeated(kSnippet, 51)), badShareValidator("file.items", "more than 50 entries")},
      {doc(kSnippet, R"(, "title": ")" + std::string(80, 'T') + R"( ")"),
       badShareValidator("file.title", "longer than 80 characters")},
      {doc(kSnippet, R"(, "author": 7)"), badShareValidator("file.author", "expected text")},
      {doc(kSnippet, R"(, "created": ")" + std::string(41, '1') + "\""),
       badShareValidator("file.created", "longer than 40 characters")},
      {doc(kSnippet + R"(, {"type": "nope"}, 3)"),
       badShareValidator("file.items[2]", "expected an object")},
  };
  for (const Case& c : cases) expectError(c.bytes, c.error);

  // The accepted side of the limit: the table above has 51 entries refused.
  EXPECT_EQ(expectDocument(doc(repeated(kSnippet, 50))).items.size(), 50u);
  // A version written as 1.0 counts as a whole number and reads as 1. The title loses its outer
  // spaces, an author of nothing but spaces becomes absent instead of empty, and the unknown
  // member comment is skipped.
  const ShareDocument one = expectDocument(
      R"({"format": "kelvo-share", "version": 1.0, "title": "  Team  ", "author": "   ",
          "created": "2026-12-15T07:00:00Z", "comment": "ignored", "items": [)" +
      kSnippet + "," + kSnippet + "]}");
  // The initializer is positional, so its values must follow the order in which ShareDocument
  // declares its members. The nullopt after the title is the blank author.
  EXPECT_EQ(one, (ShareDocument{1,
                                "Team",
                                std::nullopt,
                                "2026-12-15T07:00:00Z",
                                {ShareItem{SharedSnippet{"Hi", std::nullopt, "Hello"}},
                                 ShareItem{SharedSnippet{"Hi", std::nullopt, "Hello"}}}}));
  // The last of two equal keys wins, as the parser settles it.
  EXPECT_EQ(expectDocument(doc(kSnippet, R"(, "title": "A", "title": "B")")).title, "B");
  // A lone surrogate escape reads as U+FFFD.
  EXPECT_EQ(expectDocument(doc(kSnippet, R"(, "title": "a\ud800b")")).title, "a\uFFFDb");
}

TEST(ShareValidator, SizeAndNesting) {
  // Exactly the cap: padded with white space inside the object.
  std::string atCap = doc(kSnippet);
  // Index 1 is just past the opening brace. The number of spaces is worked out from the current
  // size, so the total stays at 512 * 1024 = 524288 bytes even if kSnippet changes.
  atCap.insert(1, 524288 - atCap.size(), ' ');
  ASSERT_EQ(atCap.size(), 524288u);
  EXPECT_EQ(expectDocument(atCap).items.size(), 1u);
  // One space more makes 524289 bytes. White space before a JSON object is legal, so nothing but
  // the size can cause this refusal.
  expectError(" " + atCap, ShareError::tooLarge("This file"));
  // Deep nesting is a parse failure, not a stack overflow.
  expectError(std::string(100000, '['), ShareError::notAnKelvoFile());
  // The 600 brackets are balanced and sit under a member the reader doesn't know, so depth is the
  // one thing wrong. Unknown members are skipped when a document is read, but they still have to
  // get through the parser.
  expectError(doc(kSnippet, R"(, "deep": )" + std::string(600, '[') + std::string(600, ']')),
              ShareError::notAnKelvoFile());
}

TEST(ShareValidator, ItemsAndTheirKinds) {
  // One character over the limit of 32, and an unknown type as well. The expected error is the
  // length, so the length is checked before the type is looked up.
  const std::string longType(33, 't');
  struct Case {
    std::string item;
    ShareError error;
  };
  // Names are compared with case: Snippet, JSON and Text are all refused. Three inputs fail on the
  // count of 2 although one of them is a repeat, so the count comes before repeats are dropped. A
  // no-break space in a keyword counts as a space. A layout that runs off the bottom is reported
  // under width too, just as one that runs off the right: 0.5 + 0.5002 = 1.0002 is too much either
  // way.
  const Case cases[] = {
      {R"({"name": "x"})", badShareValidator("file.items[0].type", "missing")},
      {R"({"type": "Snippet"})", badShareValidator("file.items[0].type", "unknown item type")},
      {R"({"type": "claudeAction"})", badShareValidator("file.items[0].type", "unknown item type")},
      {R"({"type": ")" + longType + "\"}",
       badShareValidator("file.items[0].type", "longer than 32 characters")},
      // Actions.
      {R"({"type": "claude-action", "prompt": "p"})",
       badShareValidator("file.items[0].title", "missing")},
      {R"({"type": "claude-action", "title": "t"})",
       badShareValidator("file.items[0].prompt", "missing")},
      {R"({"type": "claude-action", "title": "t", "prompt": "p", "outputFormat": "JSON"})",
       badShareValidator("file.items[0].outputFormat", "unknown format")},
      {R"({"type": "claude-action", "title": "t", "prompt": "p", "inputs": ["text", "image", "text"]})",
       badShareValidator("file.items[0].inputs", "more than 2 entries")},
      {R"({"type": "claude-action", "title": "t", "prompt": "p", "inputs": ["Text"]})",
       badShareValidator("file.items[0].inputs", "must be text or image")},
      {R"({"type": "claude-action", "title": "t", "prompt": "p", "icon": "Doc.text"})",
       badShareValidator("file.items[0].icon", "not a symbol name")},
      {R"({"type": "claude-action", "title": "t", "prompt": "p", "icon": ".doc"})",
       badShareValidator("file.items[0].icon", "not a symbol name")},
      {R"({"type": "claude-action", "title": "t", "prompt": "p", "icon": "sparkles\u2028"})",
       badShareValidator("file.items[0].icon", "not a symbol name")},
      {R"({"type": "claude-action", "title": "t", "prompt": "p", "hotkey": "F5"})",
       badShareValidator("file.items[0].hotkey", "not a shortcut like \u2303\u2325F")},
      {R"({"type": "claude-action", "title": "t", "prompt": "p", "hotkey": "\u2318\u2318\u2318\u2318\u2318A"})",
       badShareValidator("file.items[0].hotkey", "not a shortcut like \u2303\u2325F")},
      {R"({"type": "claude-action", "title": "t", "prompt": "p", "hotkey": "\u2318F21"})",
       badShareValidator("file.items[0].hotkey", "not a shortcut like \u2303\u2325F")},
      {R"({"type": "claude-action", "title": "t", "prompt": "p", "hotkey": "\u2303\u2325F\u2028"})",
       badShareValidator("file.items[0].hotkey", "not a shortcut like \u2303\u2325F")},
      {R"({"type": "claude-action", "title": "t", "prompt": "p", "keywords": [)" +
           repeated("\"k\"", 11) + "]}",
       badShareValidator("file.items[0].keywords", "more than 10 entries")},
      // Snippets and packs.
      {R"({"type": "snippet", "name": "n", "body": "b", "keyword": "two words"})",
       badShareValidator("file.items[0].keyword", "can't contain spaces")},
      {R"({"type": "snippet", "name": "n", "body": "b", "keyword": "a\u00A0b"})",
       badShareValidator("file.items[0].keyword", "can't contain spaces")},
      {R"({"type": "snippet-pack", "name": "p", "snippets": [)" +
           repeated(R"({"name": "n", "body": "b"})", 201) + "]}",
       badShareValidator("file.items[0].snippets", "more than 200 entries")},
      {R"({"type": "snippet-pack", "name": "p", "snippets": []})",
       badShareValidator("file.items[0].snippets", "needs at least 1")},
      {R"({"type": "snippet-pack", "name": "p", "snippets": [{"name": "n", "body": "b"}, {"name": "n"}]})",
       badShareValidator("file.items[0].snippets[1].body", "missing")},
      // Layouts.
      {R"({"type": "window-layout", "name": "l", "x": 0.5, "y": 0, "width": 0.5002, "height": 1})",
       badShareValidator("file.items[0].width", "extends past the screen")},
      {R"({"type": "window-layout", "name": "l", "x": 0, "y": 0.5, "width": 1, "height": 0.5002})",
       badShareValidator("file.items[0].width", "extends past the screen")},
      {R"({"type": "window-layout", "name": "l", "x": 0, "y": 0, "width": 0.04, "height": 1})",
       badShareValidator("file.items[0].width", "out of range")},
      {R"({"type": "window-layout", "name": "l", "x": 0, "y": 0, "width": 1, "height": 1, "key": "ab"})",
       badShareValidator("file.items[0].key", "longer than 1 characters")},
      {R"({"type": "window-layout", "name": "l", "x": 0, "y": 0, "width": 1, "height": 1, "key": "!"})",
       badShareValidator("file.items[0].key", "not a leader key")},
      {R"({"type": "window-layout", "name": "l", "x": true, "y": 0, "width": 1, "height": 1})",
       badShareValidator("file.items[0].x", "expected a number")},
  };
  // The item is alone in its list, which is why the expected paths start with file.items[0].
  for (const Case& c : cases) expectError(doc(c.item), c.error);

  struct Good {
    std::string item;
    ShareItem read;
  };
  // Left-out members get defaults: plain output, text input and the sparkles icon; an empty inputs
  // list also means text. Type, keyword and inputs are trimmed, but a snippet body and a pack's
  // notes keep their white space. The inputs "image" and " image" become one entry, while the
  // keywords " a " and "a" stay two. Layout edges have a little slack, since 0.5 + 0.5001 = 1.0001
  // is read, and the key Q is stored as q.
  const Good good[] = {
      {R"({"type": "  snippet  ", "name": "n", "body": "  b\n", "keyword": "  kw  ",
           "comment": "extra keys are ignored"})",
       ShareItem{SharedSnippet{"n", "kw", "  b\n"}}},
      {R"({"type": "claude-action", "title": "t", "prompt": "p"})",
       ShareItem{SharedAction{"t",
                              "p",
                              ActionOutputFormat::plain,
                              {AIInputKind::text},
                              "sparkles",
                              std::nullopt,
                              {}}}},
      {R"({"type": "claude-action", "title": "t", "prompt": "p", "inputs": ["image", " image"],
           "icon": "doc.text", "hotkey": "\u2318\u21E7Space", "outputFormat": "json",
           "keywords": [" a ", "a"]})",
       ShareItem{SharedAction{"t",
                              "p",
                              ActionOutputFormat::json,
                              {AIInputKind::image},
                              "doc.text",
                              "\u2318\u21E7Space",
                              {"a", "a"}}}},
      {R"({"type": "claude-action", "title": "t", "prompt": "p", "inputs": []})",
       ShareItem{SharedAction{"t",
                              "p",
                              ActionOutputFormat::plain,
                              {AIInputKind::text},
                              "sparkles",
                              std::nullopt,
                              {}}}},
      {R"({"type": "window-layout", "name": "l", "x": 0.5, "y": 0.5, "width": 0.5001,
           "height": 0.5001, "key": "Q"})",
       ShareItem{SharedLayout{"l", 0.5, 0.5, 0.5001, 0.5001, "q"}}},
      {R"({"type": "snippet-pack", "name": "p", "notes": "\n n \n",
           "snippets": [{"type": "ignored", "name": "n", "body": "b"}]})",
       ShareItem{SharedSnippetPack{"p", "\n n \n", {SharedSnippet{"n", std::nullopt, "b"}}}}},
  };
  for (const Good& g : good) {
    const ShareDocument d = expectDocument(doc(g.item));
    // Stops the test before items[0] is touched if the read failed and left the list empty.
    ASSERT_EQ(d.items.size(), 1u) << g.item;
    EXPECT_EQ(d.items[0], g.read) << g.item;
  }
  // A pack of 200 snippets is read.
  EXPECT_EQ(std::get<SharedSnippetPack>(
                expectDocument(doc(R"({"type": "snippet-pack", "name": "p", "snippets": [)" +
                                   repeated(R"({"name": "n", "body": "b"})", 200) + "]}"))
                    .items[0]
                    .value)
                .snippets.size(),
            200u);
}

// Errors deep inside a document name the whole path of the value.
TEST(ShareValidator, PathsReachIntoNestedLists) {
  // The display is valid and the window refers to it by index 0, so the space in "com.a b" is the
  // first thing wrong in this item.
  const std::string workspace =
      R"({"type": "workspace", "name": "Desk", "displays": [{"builtin": true, "main": true,
          "width": 1512, "height": 982, "x": 0, "y": 0}], "windows": [{"bundleID": "com.a b",
          "display": 0, "x": 0, "y": 0, "width": 1, "height": 1}]})";
  // Two valid snippets come first, so the workspace has index 2 in the path.
  expectError(doc(kSnippet + "," + kSnippet + "," + workspace),
              badShareValidator("file.items[2].windows[0].bundleID", "not a bundle identifier"));
  // Indexes count from 0 at both levels: the second item's second snippet is items[1].snippets[1].
  // Its keyword is a number, and it isn't converted to text.
  expectError(doc(kSnippet + R"(, {"type": "snippet-pack", "name": "p", "snippets": [{"name": "n",
                  "body": "b"}, {"name": "n", "body": "b", "keyword": 5}]})"),
              badShareValidator("file.items[1].snippets[1].keyword", "expected text"));
  // An object inside an item adds its name with a dot and no index. The text "yes" is not accepted
  // for a boolean.
  expectError(doc(R"({"type": "workspace", "name": "D", "parts": {"focus": "yes"}})"),
              badShareValidator("file.items[0].parts.focus", "expected true or false"));
}

}  // namespace
}  // namespace kelvo
