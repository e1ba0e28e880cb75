/*
 * Checks how single workspace and script records are read, calling ShareValidator::workspace and
 * ShareValidator::script directly instead of going through a whole document. readItem parses the
 * JSON, gives the record a fixed path and returns either the record or the ShareError, which the
 * tests then compare. The helpers display and window build valid fragments that a test spoils by
 * adding one more member. The last test goes the other way as well: it writes a workspace out with
 * ShareJSON and reads it back.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Sharing/ShareJSON.h"

namespace kelvo {
namespace {

// Holds the three lines that the script checks look for: a #! line first, then the two @raycast
// headers. It is 63 bytes long and is a valid source by itself.
const std::string kHeader = "#!/bin/bash\n# @raycast.schemaVersion 1\n# @raycast.title Deploy\n";

// The record read from `json` by `read` at the path file.items[0], or the error it throws.
template <typename T>
std::variant<T, ShareError> readItem(T (*read)(const ShareReader&), const std::string& json) {
  std::optional<JSONValue> v = JSONValue::parse(json);
  // A fixture that doesn't parse throws a runtime_error, which the handler below doesn't catch. A
  // typo in a test's JSON therefore fails that test and is never taken for the refusal it expects.
  if (!v || !v->isObject()) throw std::runtime_error("bad fixture: " + json);
  try {
    // The reader works on the object inside v, so v is kept in a local that outlives the read.
    return read(ShareReader(*v->objectValue(), "file.items[0]"));
  } catch (const ShareError& e) {
    return e;
  }
}

// Adds the path that readItem uses, so the tables give just the rest, starting with a dot.
ShareError badShareWorkspaceScript(const std::string& path, const std::string& problem) {
  return ShareError::invalid("file.items[0]" + path, problem);
}

// Returns the text quoted and escaped. Script sources hold quotes, line breaks and an escape
// character, which can't stand unescaped in a JSON string.
std::string jsonText(const std::string& text) {
  return JSONValue(text).encoded();
}

// The extra text comes last on purpose: when a key appears twice the later one wins, so `,
// "width": 199` replaces the 1920 without a second helper.
std::string display(const std::string& extra = "") {
  return R"({"builtin": false, "main": false, "width": 1920, "height": 1080, "x": 0, "y": 0)" +
         extra + "}";
}

// Has no display index of its own, so callers add one. A bundleID in the extra text replaces the
// one here in the same way as in display.
std::string window(const std::string& extra) {
  return R"({"bundleID": "com.example.app", "x": 0, "y": 0, "width": 0.5, "height": 0.5)" + extra +
         "}";
}

TEST(ShareWorkspace, DefaultsOfAWorkspaceWithOnlyAName) {
  auto result = readItem(ShareValidator::workspace, R"({"name": "  Desk  ", "extra": [1]})");
  ASSERT_TRUE(std::holds_alternative<SharedWorkspace>(result));
  // Just the name is set, so the comparison below holds the reader's defaults against those of the
  // struct itself.
  SharedWorkspace expected;
  expected.name = "Desk";
  EXPECT_EQ(std::get<SharedWorkspace>(result), expected);
  // Spells out the struct's defaults, so that the reader and the struct can't change together
  // unnoticed. The part that is off is focus: the next test turns on focus alone and gets five
  // times true.
  EXPECT_EQ(expected.parts, (Workspace::Parts{true, true, true, false, true}));
  EXPECT_EQ(expected.focusOn, std::nullopt);
}

// Many numbers sit on the edge of what is allowed: the next test refuses a width of 199 and a
// height of 20001 where 200 and 20000 pass here, and a window x of 1.6 where 1.5 passes for y.
TEST(ShareWorkspace, ReadsAFullWorkspace) {
  auto result =
      readItem(ShareValidator::workspace,
               R"({"name": "Desk", "displays": [{"builtin": true, "main": true, "width": 1512,
            "height": 982, "x": 0, "y": 0}, {"name": " Studio ", "builtin": false, "main": false,
            "width": 200, "height": 20000, "x": -60000, "y": 60000}],
          "windows": [{"bundleID": "com.a", "display": 1, "x": -0.5, "y": 1.5, "width": 2,
            "height": 0.01, "appName": "  "}],
          "apps": [{"bundleID": "com.b"}, {"bundleID": "com.c", "name": "C"}],
          "parts": {"focus": true}, "audioOutput": " Speakers ", "audioInput": "Mic",
          "focusOn": false})");
  // The streamed part runs just when the assertion fails, and then the variant does hold a
  // ShareError, so this get can't throw.
  ASSERT_TRUE(std::holds_alternative<SharedWorkspace>(result))
      << std::get<ShareError>(result).what();
  const SharedWorkspace& w = std::get<SharedWorkspace>(result);
  // A display without a name is called Display.
  EXPECT_EQ(w.displays,
            (std::vector<ShapeDisplay>{{"Display", true, true, 1512, 982, 0, 0},
                                       {"Studio", false, false, 200, 20000, -60000, 60000}}));
  // An appName of nothing but spaces counts as missing, and the bundle id takes its place. The
  // same happens below for the app without a name.
  EXPECT_EQ(w.windows, (std::vector<ShapeWindow>{{"com.a", "com.a", 1, -0.5, 1.5, 2, 0.01}}));
  EXPECT_EQ(w.apps, (std::vector<AppRef>{{"com.b", "com.b"}, {"com.c", "C"}}));
  EXPECT_EQ(w.parts, (Workspace::Parts{true, true, true, true, true}));
  EXPECT_EQ(w.audioOutput, "Speakers");
  EXPECT_EQ(w.audioInput, "Mic");
  // focusOn is optional, so this tells an explicit false from a member that was left out, which
  // the defaults test expects to be nullopt.
  EXPECT_EQ(w.focusOn, false);
}

TEST(ShareWorkspace, RefusesWithThePathOfTheValue) {
  const std::string d = display();
  const std::string main = display(R"(, "main": true)");
  struct Case {
    std::string json;
    ShareError error;
  };
  // Whole numbers are checked for range without wrapping round: -9223372036854775809, one below
  // the smallest 64-bit value, is out of range, and so is 1e300. A window index must be below the
  // number of displays, so 2 is refused with two of them; with no displays at all the error says
  // so instead. Seven displays exceed the limit of 6. Unlike the name, builtin has no default and
  // must be given.
  const Case cases[] = {
      {R"({})", badShareWorkspaceScript(".name", "missing")},
      {R"({"name": "D", "displays": [)" + d + "," + d + "," + d + "," + d + "," + d + "," + d +
           "," + d + "]}",
       badShareWorkspaceScript(".displays", "more than 6 entries")},
      {R"({"name": "D", "displays": [)" + main + "," + main + "]}",
       badShareWorkspaceScript(".displays", "more than one main display")},
      {R"({"name": "D", "displays": [{"main": true, "width": 200, "height": 200, "x": 0,
            "y": 0}]})",
       badShareWorkspaceScript(".displays[0].builtin", "missing")},
      {R"({"name": "D", "displays": [)" + display(R"(, "width": 199)") + "]}",
       badShareWorkspaceScript(".displays[0].width", "out of range")},
      {R"({"name": "D", "displays": [)" + display(R"(, "height": 20001)") + "]}",
       badShareWorkspaceScript(".displays[0].height", "out of range")},
      {R"({"name": "D", "displays": [)" + display(R"(, "x": 1e300)") + "]}",
       badShareWorkspaceScript(".displays[0].x", "out of range")},
      {R"({"name": "D", "displays": [)" + display(R"(, "y": -9223372036854775809)") + "]}",
       badShareWorkspaceScript(".displays[0].y", "out of range")},
      {R"({"name": "D", "displays": [)" + display(R"(, "x": 1.5)") + "]}",
       badShareWorkspaceScript(".displays[0].x", "expected a whole number")},
      {R"({"name": "D", "windows": [)" + window(R"(, "display": 0)") + "]}",
       badShareWorkspaceScript(".windows[0].display", "windows need a display")},
      {R"({"name": "D", "displays": [)" + d + "," + d + R"(], "windows": [)" +
           window(R"(, "display": 2)") + "]}",
       badShareWorkspaceScript(".windows[0].display", "out of range")},
      {R"({"name": "D", "displays": [)" + d + R"(], "windows": [)" +
           window(R"(, "display": 0, "bundleID": "-com.a")") + "]}",
       badShareWorkspaceScript(".windows[0].bundleID", "not a bundle identifier")},
      {R"({"name": "D", "displays": [)" + d + R"(], "windows": [)" +
           window(R"(, "display": 0, "bundleID": "com.a b")") + "]}",
       badShareWorkspaceScript(".windows[0].bundleID", "not a bundle identifier")},
      {R"({"name": "D", "displays": [)" + d + R"(], "windows": [)" +
           window(R"(, "display": 0, "bundleID": ")" + std::string(156, 'a') + "\"") + "]}",
       badShareWorkspaceScript(".windows[0].bundleID", "longer than 155 characters")},
      {R"({"name": "D", "displays": [)" + d + R"(], "windows": [)" +
           window(R"(, "display": 0, "x": 1.6)") + "]}",
       badShareWorkspaceScript(".windows[0].x", "out of range")},
      {R"({"name": "D", "displays": [)" + d + R"(], "windows": [)" +
           window(R"(, "display": 0, "width": 0)") + "]}",
       badShareWorkspaceScript(".windows[0].width", "out of range")},
      // ICU's "$" would match before the final U+2028.
      {R"({"name": "D", "apps": [{"bundleID": "com.example.app\u2028"}]})",
       badShareWorkspaceScript(".apps[0].bundleID", "not a bundle identifier")},
      {R"({"name": "D", "parts": []})", badShareWorkspaceScript(".parts", "expected an object")},
      {R"({"name": "D", "parts": {"audio": 1}})",
       badShareWorkspaceScript(".parts.audio", "expected true or false")},
      {R"({"name": "D", "focusOn": "yes"})",
       badShareWorkspaceScript(".focusOn", "expected true or false")},
  };
  for (const Case& c : cases) {
    auto result = readItem(ShareValidator::workspace, c.json);
    ASSERT_TRUE(std::holds_alternative<ShareError>(result)) << c.json;
    EXPECT_EQ(std::get<ShareError>(result), c.error) << std::get<ShareError>(result).what();
  }
}

TEST(ShareScript, ReadsAPlainScript) {
  // The carriage return, the tab and the blank line at the end must all survive, since the source
  // is compared unchanged. The file name, in contrast, loses its outer spaces.
  const std::string source = kHeader + "echo \"deploying\"\r\n\tdone\n\n";
  auto result = readItem(ShareValidator::script,
                         R"({"fileName": " deploy.sh ", "source": )" + jsonText(source) + "}");
  ASSERT_TRUE(std::holds_alternative<SharedScript>(result));
  EXPECT_EQ(std::get<SharedScript>(result), (SharedScript{"deploy.sh", source}));

  // 16,384 ASCII characters pass both size rules.
  std::string full = kHeader;
  full.resize(16384, '#');
  auto largest =
      readItem(ShareValidator::script, R"({"fileName": "a", "source": )" + jsonText(full) + "}");
  EXPECT_TRUE(std::holds_alternative<SharedScript>(largest));
}

TEST(ShareScript, RefusesWithThePathOfTheValue) {
  // These two helpers keep the other member valid, so that a refusal can come from the member
  // under test alone.
  auto withName = [](const std::string& name) {
    return R"({"fileName": )" + jsonText(name) + R"(, "source": )" + jsonText(kHeader) + "}";
  };
  auto withSource = [](const std::string& source) {
    return R"({"fileName": "deploy.sh", "source": )" + jsonText(source) + "}";
  };
  std::string ascii = kHeader;
  // One character over the 16384 that the test above accepts.
  ascii.resize(16385, '#');
  // With the header this makes 6063 characters but 63 + 18000 = 18063 bytes, which passes the
  // limit on characters and breaks the one of 16384 bytes.
  std::string wide = kHeader;  // 6,000 characters of three bytes each
  for (int i = 0; i < 6000; ++i) wide += "\u20AC";
  struct Case {
    std::string json;
    ShareError error;
  };
  // The separators U+2028 and U+2029 at the end of a name are refused and not trimmed away, while
  // a name of two spaces is trimmed and then counts as empty. The #! must be the very first thing
  // in the source and be followed directly by the path, so a leading line break or a space after
  // it fails. Leaving out either header gives the same message.
  const Case cases[] = {
      {withName(".hidden.sh"), badShareWorkspaceScript(".fileName", "must be a plain file name")},
      {withName("bin/deploy.sh"),
       badShareWorkspaceScript(".fileName", "must be a plain file name")},
      {withName("deploy..sh"), badShareWorkspaceScript(".fileName", "must be a plain file name")},
      {withName("deploy.sh\u2028"),
       badShareWorkspaceScript(".fileName", "must be a plain file name")},
      {withName("deploy.sh\u2029"),
       badShareWorkspaceScript(".fileName", "must be a plain file name")},
      {withName(std::string(65, 'a')),
       badShareWorkspaceScript(".fileName", "longer than 64 characters")},
      {withName("  "), badShareWorkspaceScript(".fileName", "empty")},
      {withSource(ascii), badShareWorkspaceScript(".source", "longer than 16384 characters")},
      {withSource(wide), badShareWorkspaceScript(".source", "larger than 16 KB")},
      {withSource("\n" + kHeader), badShareWorkspaceScript(".source", "must start with a #! line")},
      {withSource("#! /bin/bash\n# @raycast.schemaVersion 1\n# @raycast.title Deploy\n"),
       badShareWorkspaceScript(".source", "must start with a #! line")},
      {withSource(kHeader + "printf '\x1B[31mred'\n"),
       badShareWorkspaceScript(".source", "contains control characters")},
      {withSource("#!/bin/bash\n# @raycast.schemaVersion 1\necho\n"),
       badShareWorkspaceScript(".source", "missing @raycast.title header")},
      {withSource("#!/bin/bash\n# @raycast.title Deploy\necho\n"),
       badShareWorkspaceScript(".source", "missing @raycast.title header")},
      {R"({"fileName": "deploy.sh"})", badShareWorkspaceScript(".source", "missing")},
  };
  for (const Case& c : cases) {
    auto result = readItem(ShareValidator::script, c.json);
    ASSERT_TRUE(std::holds_alternative<ShareError>(result)) << c.json;
    EXPECT_EQ(std::get<ShareError>(result), c.error) << std::get<ShareError>(result).what();
  }
}

// A bundle id may have 155 characters but a name only 120: the name taken from a long id is
// cut, so that the workspace written out again still reads back, unchanged.
TEST(ShareWorkspace, NamesFromLongBundleIDsReadBack) {
  // Exactly 4 + 151 = 155 characters, the longest id that is accepted.
  const std::string id = "com." + std::string(151, 'x');
  auto first = readItem(ShareValidator::workspace,
                        R"({"name": "D", "displays": [)" + display() + R"(], "windows": [)" +
                            window(R"(, "display": 0, "bundleID": ")" + id + "\"") +
                            R"(], "apps": [{"bundleID": ")" + id + R"("}]})");
  ASSERT_TRUE(std::holds_alternative<SharedWorkspace>(first));
  const SharedWorkspace& w = std::get<SharedWorkspace>(first);
  EXPECT_EQ(w.windows[0].appName, id.substr(0, 120));
  EXPECT_EQ(w.apps[0].name, id.substr(0, 120));
  // If the names had kept all 155 characters, this second read would refuse them for passing 120.
  auto again = readItem(ShareValidator::workspace, ShareJSON::object(ShareItem{w}).encoded());
  ASSERT_TRUE(std::holds_alternative<SharedWorkspace>(again)) << std::get<ShareError>(again).what();
  EXPECT_EQ(std::get<SharedWorkspace>(again), w);
}

}  // namespace
}  // namespace kelvo
