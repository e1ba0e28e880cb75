/*
 * Holds the JSON writer and the validator to each other. Items of every kind are written, their
 * keys compared with a fixed table, and each key dropped in turn to show that the validator
 * notices. Exact strings fix the treatment of absent and empty fields, and random and maximal
 * documents must come back unchanged from compact and pretty output. A field added to an item
 * needs a value in fullItems and its key in the table, or these checks fail to cover it.
 */
#include "Sharing/ShareJSON.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "Sharing/ShareSamples.h"

namespace kelvo {
namespace {

// Expects an object: the result of objectValue() is dereferenced without a check. The set ignores
// order, so a comparison finds missing and surplus keys alike.
std::set<std::string> keysOf(const JSONValue& v) {
  std::set<std::string> keys;
  for (const auto& [key, member] : *v.objectValue()) keys.insert(key);
  return keys;
}

// Items of every kind with every optional field present and no value at its default, so that
// dropping any key changes what the validator reads.
std::vector<ShareItem> fullItems() {
  SharedWorkspace w;
  w.name = "Desk";
  w.displays = {{"Built-in", true, true, 1512, 982, 0, 0},
                {"Studio", false, false, 2560, 1440, -2560, 10}};
  w.windows = {{"com.example.mail", "Mail", 1, 0.25, 0.125, 0.5, 0.75}};
  w.audioOutput = "Speakers";
  w.audioInput = "Mic";
  w.focusOn = true;
  w.apps = {{"com.example.notes", "Notes"}};
  // Each flag is the opposite of its default, where focus alone is off. A dropped flag would fall
  // back to its default and so change the item.
  w.parts = {false, false, false, true, false};
  return {
      ShareItem{SharedAction{"Fix grammar",
                             "Fix the grammar.",
                             ActionOutputFormat::json,
                             {AIInputKind::image},
                             "ladybug",
                             "\u2303\u2325F",
                             {"fix", "grammar"}}},
      ShareItem{SharedSnippet{"Thanks", "thx", "Thanks!\n"}},
      ShareItem{SharedSnippetPack{"Replies", "Team replies", {SharedSnippet{"Hi", "hi", "Hello"}}}},
      ShareItem{SharedLayout{"Left", 0.25, 0.125, 0.5, 0.75, "l"}},
      ShareItem{w},
      ShareItem{SharedScript{"deploy.sh",
                             "#!/bin/bash\n# @raycast.schemaVersion 1\n# @raycast.title Deploy\n"}},
  };
}

// Returns a refusal as a value, so callers can compare it like any other result and treat
// "refused" and "read differently" in one condition.
std::variant<ShareItem, ShareError> readBack(const JSONValue& object) {
  try {
    return ShareValidator::item(ShareReader(*object.objectValue(), "item"));
  } catch (const ShareError& e) {
    return e;
  }
}

TEST(ShareJSON, WritesEachKindWithItsKeys) {
  const std::map<ShareKind, std::set<std::string>> table = {
      {ShareKind::claudeAction,
       {"type", "title", "prompt", "outputFormat", "inputs", "icon", "hotkey", "keywords"}},
      {ShareKind::snippet, {"type", "name", "body", "keyword"}},
      {ShareKind::snippetPack, {"type", "name", "notes", "snippets"}},
      {ShareKind::windowLayout, {"type", "name", "x", "y", "width", "height", "key"}},
      {ShareKind::workspace,
       {"type", "name", "displays", "windows", "audioOutput", "audioInput", "focusOn", "apps",
        "parts"}},
      {ShareKind::scriptCommand, {"type", "fileName", "source"}},
  };
  for (const ShareItem& item : fullItems()) {
    const JSONValue o = ShareJSON::object(item);
    EXPECT_EQ(keysOf(o), table.at(item.kind())) << toString(item.kind());
    EXPECT_EQ(*o["type"]->stringValue(), toString(item.kind()));
  }
  // The indexes here and below rely on the order in fullItems: 4 is the workspace and 2 the
  // snippet pack. The workspace is held in a variable because the pointers taken from it must stay
  // valid across the checks.
  const JSONValue w = ShareJSON::object(fullItems()[4]);
  EXPECT_EQ(keysOf((*w["displays"]->arrayValue())[0]),
            (std::set<std::string>{"name", "builtin", "main", "width", "height", "x", "y"}));
  EXPECT_EQ(keysOf((*w["windows"]->arrayValue())[0]),
            (std::set<std::string>{"bundleID", "appName", "display", "x", "y", "width", "height"}));
  EXPECT_EQ(keysOf((*w["apps"]->arrayValue())[0]), (std::set<std::string>{"bundleID", "name"}));
  EXPECT_EQ(keysOf(*w["parts"]),
            (std::set<std::string>{"displays", "windows", "audio", "focus", "apps"}));
  EXPECT_EQ(keysOf((*ShareJSON::object(fullItems()[2])["snippets"]->arrayValue())[0]),
            (std::set<std::string>{"name", "body", "keyword"}));
}

// Drops each key of the object at `path` in turn (and recursively in nested objects): the
// validator must read a different item or refuse, so no written key goes unread.
void expectEveryKeyRead(const ShareItem& item, const JSONValue& whole, JSONValue& here,
                        const std::string& where) {
  // here is whole itself or an object nested in it, so an edit made through this reference shows
  // up when whole is validated. The accessor gives const access, hence the cast.
  JSONValue::Object& members = const_cast<JSONValue::Object&>(*here.objectValue());
  // The keys are copied first because the loop erases and reinserts members, which would upset an
  // iteration over the map itself.
  std::vector<std::string> keys;
  for (const auto& [key, member] : members) keys.push_back(key);
  for (const std::string& key : keys) {
    JSONValue kept = members.at(key);
    members.erase(key);
    auto result = readBack(whole);
    // Fails just when the validator accepts the object and yields an item equal to the original,
    // as the dropped key then made no difference.
    EXPECT_FALSE(std::holds_alternative<ShareItem>(result) && std::get<ShareItem>(result) == item)
        << where << "." << key << " is written but not read";
    members.insert_or_assign(key, kept);
    // Looked up again after the key is put back, since erasing destroyed the earlier member.
    // Recursing after that point means a single key is missing at any time.
    JSONValue& restored = members.at(key);
    if (restored.isObject()) expectEveryKeyRead(item, whole, restored, where + "." + key);
    if (restored.isArray()) {
      auto& list = const_cast<JSONValue::Array&>(*restored.arrayValue());
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].isObject()) {
          expectEveryKeyRead(item, whole, list[i],
                             where + "." + key + "[" + std::to_string(i) + "]");
        }
      }
    }
  }
}

TEST(ShareJSON, TheValidatorReadsEveryWrittenKey) {
  for (const ShareItem& item : fullItems()) {
    JSONValue o = ShareJSON::object(item);
    // The complete object must read back as the item first. Otherwise every later comparison would
    // differ anyway and the key checks would prove nothing.
    ASSERT_EQ(readBack(o), (std::variant<ShareItem, ShareError>(item)));
    // The same object is passed twice: once as the text to validate and once as the place where
    // the recursion starts.
    expectEveryKeyRead(item, o, o, std::string(toString(item.kind())));
  }
}

TEST(ShareJSON, OptionalFieldsAndEmptyLists) {
  // Absent optional fields are left out and not written as null, while an empty list of items is
  // still written.
  const ShareDocument bare{1, std::nullopt, std::nullopt, std::nullopt, {}};
  EXPECT_EQ(ShareJSON::object(bare).encoded(),
            R"({"format":"kelvo-share","items":[],"version":1})");

  const SharedAction plain{"t", "p", ActionOutputFormat::plain, {}, "sparkles", std::nullopt, {}};
  EXPECT_EQ(
      ShareJSON::object(ShareItem{plain}).encoded(),
      R"({"icon":"sparkles","inputs":[],"outputFormat":"plain","prompt":"p","title":"t","type":"claude-action"})");
  // An empty list of inputs reads back as text alone.
  auto back = readBack(ShareJSON::object(ShareItem{plain}));
  ASSERT_TRUE(std::holds_alternative<ShareItem>(back));
  EXPECT_EQ(std::get<SharedAction>(std::get<ShareItem>(back).value).inputs,
            std::vector<AIInputKind>{AIInputKind::text});

  SharedWorkspace w;
  w.name = "D";
  EXPECT_EQ(
      ShareJSON::object(ShareItem{w}).encoded(),
      R"({"apps":[],"displays":[],"name":"D","parts":{"apps":true,"audio":true,"displays":true,"focus":false,"windows":true},"type":"workspace","windows":[]})");
  // focusOn has three states: unset leaves the key out, as above, but false must be written.
  w.focusOn = false;
  EXPECT_EQ(*ShareJSON::object(ShareItem{w})["focusOn"], JSONValue(false));

  const SharedSnippetPack pack{"p", std::nullopt, {SharedSnippet{"n", std::nullopt, "b"}}};
  EXPECT_EQ(ShareJSON::object(ShareItem{pack}).encoded(),
            R"({"name":"p","snippets":[{"body":"b","name":"n"}],"type":"snippet-pack"})");
  // Texts are written as held, without trimming; checking is the validator's.
  EXPECT_EQ(*ShareJSON::object(ShareItem{SharedSnippet{" n ", std::nullopt, "b"}})["name"],
            JSONValue(" n "));
}

// Random valid documents of all six kinds, with values at their limits, survive the serializer,
// the compact and the pretty writers and the validator unchanged.
TEST(ShareJSON, RandomDocumentsRoundTrip) {
  // The fixed seed makes each run use the same documents, so a failure can be repeated.
  test::ShareSamples samples(20261215);
  int checked = 0;
  for (int round = 0; round < 80; ++round) {
    const ShareDocument document = samples.document();
    const JSONValue object = ShareJSON::object(document);
    const std::string compact = object.encoded();
    // A random document can grow past the size limit and would then be refused rightly, so it is
    // skipped. The count at the end requires at least 71 of the 80 rounds to have been checked, so
    // skipping cannot hollow out the test.
    if (compact.size() > ShareLimits::maxJSONBytes) continue;
    ++checked;
    for (const std::string& bytes :
         {compact, object.prettyString({.spaceBeforeColon = true}), object.prettyString()}) {
      try {
        // Errors are caught for each form of the text, so one refusal is reported with its bytes
        // and the loop goes on.
        EXPECT_EQ(ShareValidator::document(bytes), document) << bytes.substr(0, 2000);
      } catch (const ShareError& e) {
        ADD_FAILURE() << e.what() << "\n" << bytes.substr(0, 2000);
      }
    }
  }
  EXPECT_GT(checked, 70);
}

TEST(ShareJSON, TheMaximalDocumentIsValid) {
  const ShareDocument document = test::maximalShareDocument();
  const std::string compact = ShareJSON::object(document).encoded();
  EXPECT_EQ(document.items.size(), ShareLimits::maxItems);
  EXPECT_LE(compact.size(), ShareLimits::maxJSONBytes);
  // The lower bound keeps the sample honest: a document under three quarters of the limit would
  // pass without testing anything near it.
  EXPECT_GT(compact.size(), ShareLimits::maxJSONBytes * 3 / 4);
  EXPECT_EQ(ShareValidator::document(compact), document);

  const ShareDocument fileSized = test::maximalShareDocument(true);
  // The second document is measured in its pretty form, whose added whitespace counts towards the
  // separate limit for files.
  const std::string file = ShareJSON::object(fileSized).prettyString({.spaceBeforeColon = true});
  EXPECT_EQ(fileSized.items.size(), ShareLimits::maxItems);
  EXPECT_LE(file.size(), ShareLimits::maxFileBytes);
  EXPECT_GT(file.size(), ShareLimits::maxFileBytes * 3 / 4);
  EXPECT_EQ(ShareValidator::document(file), fileSized);
}

}  // namespace
}  // namespace kelvo
