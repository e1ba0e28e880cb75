/*
 * Pins the wording, raw values and derived texts of the share model, all in memory with no file or
 * JSON involved. Where a rule has several outcomes, a table runs every row through the same check,
 * so a new case is a new row. Comparisons are exact, down to a leading space, so a change of
 * wording in the model must be matched here.
 */
#include "Sharing/ShareModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

const std::string kScript =
    "#!/bin/bash\n# @raycast.schemaVersion 1\n# @raycast.title Deploy site\necho hi\n";

TEST(ShareModel, ErrorMessages) {
  struct Case {
    ShareError error;
    const char* message;
  };
  // 9223372036854775807 is the largest signed 64-bit value; a version held as a double would print
  // rounded.
  const Case cases[] = {
      {ShareError::tooLarge("This file"), "This file is too large to import."},
      {ShareError::tooLarge("This link"), "This link is too large to import."},
      {ShareError::tooLarge("This script"), "This script is too large to import."},
      {ShareError::newerVersion(3),
       "This was made by a newer Kelvo (format 3). Update Kelvo to open it."},
      {ShareError::newerVersion(9223372036854775807),
       "This was made by a newer Kelvo (format 9223372036854775807). Update Kelvo to open it."},
      {ShareError::invalid("file.title", "longer than 80 characters"),
       "Not a valid Kelvo item (file.title: longer than 80 characters)."},
      {ShareError::notAnKelvoFile(), "This isn't an Kelvo share file."},
      {ShareError::badLink(), "This isn't a valid Kelvo link."},
      {ShareError::empty(), "There is nothing to import."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_STREQ(c.error.what(), c.message);
  }
  // Equality takes in the details, not just the kind of error, so tests may compare whole errors
  // by path and problem.
  EXPECT_EQ(ShareError::invalid("a", "b"), ShareError::invalid("a", "b"));
  EXPECT_NE(ShareError::invalid("a", "b"), ShareError::invalid("a", "c"));
  EXPECT_NE(ShareError::newerVersion(2), ShareError::newerVersion(3));
}

TEST(ShareModel, RawValuesAreExact) {
  // Matching is strict: a capital or a leading space gives no value.
  EXPECT_EQ(actionOutputFormatFromString("markdown"), ActionOutputFormat::markdown);
  EXPECT_EQ(actionOutputFormatFromString("Markdown"), std::nullopt);
  EXPECT_EQ(actionOutputFormatFromString(" json"), std::nullopt);
  // The raw value is hyphenated, unlike the enumerator, so the C++ name must not parse.
  EXPECT_EQ(shareKindFromString("claude-action"), ShareKind::claudeAction);
  EXPECT_EQ(shareKindFromString("claudeAction"), std::nullopt);
  // A round trip over allCases, so a kind added there is covered at once.
  for (ShareKind kind : ShareKindInfo::allCases) {
    EXPECT_EQ(shareKindFromString(toString(kind)), kind);
  }
  EXPECT_EQ(label(ShareKind::snippetPack), "Snippet pack");
  EXPECT_EQ(icon(ShareKind::windowLayout), "rectangle.split.2x1");
  EXPECT_EQ(SharedAction::iconChoices.front(), "sparkles");
  EXPECT_EQ(SharedAction::iconChoices.back(), "ladybug");
}

TEST(ShareModel, EffectiveInstruction) {
  struct Case {
    std::string instruction;
    ActionOutputFormat format;
    std::string effective;
  };
  // A format's sentence is joined on with one space. An empty instruction keeps that space, so csv
  // gives " Output only CSV with a header row."; plain adds nothing, not even the space.
  const Case cases[] = {
      {"Fix it.", ActionOutputFormat::plain, "Fix it."},
      {"", ActionOutputFormat::plain, ""},
      {"Fix it.", ActionOutputFormat::json, "Fix it. Output only valid JSON."},
      {"Sum up.", ActionOutputFormat::list, "Sum up. Format the result as a short bulleted list."},
      {"", ActionOutputFormat::csv, " Output only CSV with a header row."},
  };
  for (const Case& c : cases) {
    SharedAction action{"t", c.instruction, c.format, {}, "sparkles", {}, {}};
    EXPECT_EQ(action.effectiveInstruction(), c.effective);
  }
}

TEST(ShareModel, HotkeysMatchTheWholeText) {
  struct Case {
    const char* text;
    bool valid;
  };
  // A hotkey is one to four modifiers and then exactly one key. Repeats count, so four Command
  // signs pass and five fail. F12 is one key, but F21 and AB are not.
  const Case cases[] = {
      {"\u2303\u2325F", true},      // Control-Option-F
      {"\u2318\u21E7Space", true},  // Command-Shift-Space
      {"\u2325F12", true},          // Option-F12
      {"\u2318/", true},            // Command-slash
      {"\u2318\\", true},           // Command-backslash
      {"\u2318\u2318\u2318\u2318A", true},
      {"F", false},                                // no modifier
      {"\u2318\u2318\u2318\u2318\u2318A", false},  // five modifiers
      {"\u2318F21", false},
      {"\u2318AB", false},
      {"\u2318", false},
      {"", false},
      // ICU's "$" matches before a final line terminator; none may follow the key.
      {"\u2303\u2325F\u2028", false},
      {"\u2303\u2325F\u2029", false},
      {"\u2303\u2325F\n", false},
      {"\u2303\u2325F\r\n", false},
      {"\u2303\u2325F\u0085", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SharedAction::isValidHotkey(c.text), c.valid) << c.text;
}

TEST(ShareModel, TitlesOfItemsAndDocuments) {
  const ShareItem snippet{SharedSnippet{"Greeting", std::nullopt, "Hello"}};
  const ShareItem script{SharedScript{"deploy.sh", kScript}};
  // With no title line in its source, the script itself reports no title, and only the item falls
  // back to the file name.
  const ShareItem bareScript{SharedScript{"tidy.sh", "#!/bin/sh\necho tidy\n"}};
  EXPECT_EQ(script.title(), "Deploy site");
  EXPECT_EQ(std::get<SharedScript>(script.value).title(), "Deploy site");
  EXPECT_EQ(bareScript.title(), "tidy.sh");
  EXPECT_EQ(std::get<SharedScript>(bareScript.value).title(), std::nullopt);
  EXPECT_TRUE(script.isCode());
  EXPECT_FALSE(snippet.isCode());
  EXPECT_EQ(snippet.kind(), ShareKind::snippet);
  EXPECT_EQ(script.kind(), ShareKind::scriptCommand);
  SharedWorkspace desk;
  desk.name = "Desk";
  EXPECT_EQ(ShareItem{desk}.kind(), ShareKind::workspace);

  struct Case {
    std::optional<std::string> title;
    std::vector<ShareItem> items;
    const char* shown;
  };
  // A title that is set and not empty wins. Otherwise a single item lends its own title, here
  // Greeting or tidy.sh, while two items or none are shown as a count.
  const Case cases[] = {
      {"Team set-up", {snippet, script}, "Team set-up"},
      {std::nullopt, {snippet, script}, "2 items"},
      {std::nullopt, {}, "0 items"},
      {"", {snippet}, "Greeting"},
      {std::nullopt, {bareScript}, "tidy.sh"},
  };
  for (const Case& c : cases) {
    ShareDocument document{1, c.title, std::nullopt, std::nullopt, c.items};
    EXPECT_EQ(document.displayTitle(), c.shown);
  }
}

}  // namespace
}  // namespace kelvo
