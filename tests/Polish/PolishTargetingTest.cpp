/*
 * Checks how Kelvo decides what text to polish and whether the result may still be put back.
 * decide turns a probe of the focused field into a selection, a whole field, the keyboard route or
 * a refusal, and decideCopied does the same for copied text with fewer outcomes. drift then
 * compares the field before and after the work, and preservingEdges fits the reply into the old
 * text's outer whitespace. The length limit is also checked against a node script, so node must be
 * on the path.
 */
#include "Polish/PolishTargeting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Assist/OracleSupport.h"
#include "Platform/Text.h"

namespace kelvo {
namespace {

using std::nullopt;
namespace T = PolishTargetCase;

PolishTarget refused(PolishRefusal r) {
  return T::Refuse{r};
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out.append(piece);
  return out;
}

TEST(PolishTargeting, Decides) {
  // The expected selection carries this range unchanged, which shows that decide passes it
  // through.
  const PolishTextRange range{3, 5};
  const std::string pm = "com.1password.1password";
  struct Row {
    const char* name;
    PolishFieldProbe probe;
    bool excluded;
    PolishTarget expected;
  };
  // The order of the checks matters, so several rows meet two conditions at once: a password
  // manager that is also excluded reports passwordManager, and a password field in an excluded app
  // reports excludedApp. A secret field is refused even with a selection, by its role, its subrole
  // or its label. After the refusals a non-blank selection wins over the role, even on a button. A
  // blank one is ignored together with its range, and the field's value is returned with its
  // whitespace intact.
  const std::vector<Row> rows = {
      {"empty probe", {}, false, T::Keyboard{}},
      // Refusals in order: password manager, Leave alone list, secret field.
      {"password manager also excluded",
       {.bundleID = pm},
       true,
       refused(PolishRefusal::passwordManager)},
      {"manager name compared exactly",
       {.bundleID = "COM.1PASSWORD.1PASSWORD"},
       false,
       T::Keyboard{}},
      {"password field in excluded app",
       {.role = "AXSecureTextField"},
       true,
       refused(PolishRefusal::excludedApp)},
      {"secret field with a selection",
       {.role = "AXTextField", .label = "Password", .value = "x", .selectedText = "hunter2"},
       false,
       refused(PolishRefusal::secureField)},
      {"secure subrole",
       {.role = "AXTextField", .subrole = "AXSecureTextField"},
       false,
       refused(PolishRefusal::secureField)},
      // Selections, whatever the role; the range passes through, absent included.
      {"selection with range",
       {.role = "AXTextArea", .value = "abc", .selectedText = " hi ", .selectedRange = range},
       false,
       T::Selection{" hi ", range}},
      {"selection on a button",
       {.role = "AXButton", .selectedText = "hi"},
       false,
       T::Selection{"hi", nullopt}},
      {"selection without role", {.selectedText = "hi"}, false, T::Selection{"hi", nullopt}},
      {"blank selection falls through",
       {.role = "AXTextArea",
        .value = "  whole\n",
        .selectedText = " \n\t ",
        .selectedRange = range},
       false,
       T::WholeField{"  whole\n"}},
      // Whole fields, keyboard and not-text roles.
      {"text area with value",
       {.role = "AXTextArea", .value = "draft"},
       false,
       T::WholeField{"draft"}},
      {"combo box", {.role = "AXComboBox", .value = "x"}, false, T::WholeField{"x"}},
      {"blank value", {.role = "AXTextArea", .value = " \n "}, false, T::Keyboard{}},
      {"no value", {.role = "AXTextField"}, false, T::Keyboard{}},
      {"value without role", {.value = "text"}, false, T::Keyboard{}},
      {"web area", {.role = "AXWebArea", .value = "text"}, false, T::Keyboard{}},
      {"group", {.role = "AXGroup"}, false, T::Keyboard{}},
      {"button", {.role = "AXButton"}, false, refused(PolishRefusal::notText)},
      {"slider with value",
       {.role = "AXSlider", .value = "50"},
       false,
       refused(PolishRefusal::notText)},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(PolishTargeting::decide(row.probe, row.excluded), row.expected) << row.name;
  }
}

TEST(PolishTargeting, LengthLimitCountsCharacters) {
  // Each piece is an e with a combining accent: two code points and three bytes, but one character
  // to the reader. The text is 36,000 bytes long and still exactly at the limit of 12,000, so a
  // count of bytes or code points would refuse it.
  const std::string limit = repeated("e\u0301", 12000);
  const std::string over = limit + "x";
  EXPECT_EQ(PolishTargeting::decide({.selectedText = limit}, false),
            (PolishTarget{T::Selection{limit, nullopt}}));
  // Too long even when the field's whole value is short.
  EXPECT_EQ(PolishTargeting::decide({.role = "AXTextArea", .value = "short", .selectedText = over},
                                    false),
            refused(PolishRefusal::tooLong));
  EXPECT_EQ(PolishTargeting::decide({.role = "AXTextArea", .value = over}, false),
            refused(PolishRefusal::tooLong));
  // Copied text has the same limit and gives a WholeField when it fits.
  EXPECT_EQ(PolishTargeting::decideCopied(over), refused(PolishRefusal::tooLong));
  EXPECT_EQ(PolishTargeting::decideCopied(limit), (PolishTarget{T::WholeField{limit}}));
  // 12,000 ASCII characters are 12,000 bytes.
  const std::string ascii = std::string(12000, 'a');
  EXPECT_EQ(PolishTargeting::decideCopied(ascii), (PolishTarget{T::WholeField{ascii}}));
  EXPECT_EQ(PolishTargeting::decideCopied(ascii + "a"), refused(PolishRefusal::tooLong));
}

TEST(PolishTargeting, LengthLimitAgreesWithTheJavaScriptSegmenter) {
  const std::vector<nlohmann::json> rows = test::oracleLines(
      {"node", std::string(KELVO_SOURCE_DIR) + "/tests/Polish/oracles/segments.mjs"});
  // Without a fixed row count, a script that printed nothing would let the loop below pass without
  // checking anything.
  ASSERT_EQ(rows.size(), 12u);
  for (const nlohmann::json& row : rows) {
    const std::string text = row["text"];
    const std::size_t count = row["count"];
    // The counter is checked by itself first, so a failure here points to the counting and not to
    // the decision that uses it.
    EXPECT_EQ(text::graphemeCount(text), count);
    const PolishTarget expected = count <= 12000 ? PolishTarget{T::Selection{text, nullopt}}
                                                 : refused(PolishRefusal::tooLong);
    EXPECT_EQ(PolishTargeting::decide({.selectedText = text}, false), expected) << count;
    EXPECT_EQ(PolishTargeting::decide({.role = "AXTextArea", .value = text}, false),
              count <= 12000 ? PolishTarget{T::WholeField{text}} : refused(PolishRefusal::tooLong))
        << count;
  }
}

TEST(PolishTargeting, DecidesCopiedText) {
  // Absent and blank copies are refused as empty, where decide answers a blank field with the
  // keyboard route. Spaces around a real word are kept.
  EXPECT_EQ(PolishTargeting::decideCopied(nullopt), refused(PolishRefusal::empty));
  EXPECT_EQ(PolishTargeting::decideCopied(" \r\n\t"), refused(PolishRefusal::empty));
  EXPECT_EQ(PolishTargeting::decideCopied(" word "), (PolishTarget{T::WholeField{" word "}}));
}

TEST(PolishTargeting, Drift) {
  struct Row {
    std::optional<bool> same;
    std::optional<std::string> read, now;
    std::optional<PolishDrift> expected;
  };
  // A field known to be different decides the result first, even when the texts are equal or
  // absent. If it is unknown whether the field is the same, the texts are still compared, exactly,
  // so one added space counts as an edit. With either text absent there is nothing to compare and
  // no drift is reported.
  const std::vector<Row> rows = {
      {false, "a", "a", PolishDrift::movedField},
      {false, nullopt, nullopt, PolishDrift::movedField},
      {nullopt, "a", "b", PolishDrift::editedMeanwhile},
      {true, "a", "a ", PolishDrift::editedMeanwhile},
      {true, nullopt, "b", nullopt},
      {true, "a", nullopt, nullopt},
      {true, "a", "a", nullopt},
      {nullopt, "a", "a", nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(PolishTargeting::drift(row.same, row.read, row.now), row.expected)
        << row.same.value_or(2) << " " << row.read.value_or("-") << " " << row.now.value_or("-");
  }
}

TEST(PolishTargeting, PreservesEdges) {
  // The outer whitespace comes from the old text and the reply's own is trimmed away: two spaces
  // and a newline after "old text" follow "new text" as well. Line endings, U+2028, the no-break
  // space U+00A0 and the wide space U+3000 count as whitespace too. An empty reply leaves just the
  // old edges, here one newline.
  const std::vector<std::tuple<std::string, std::string, std::string>> rows = {
      {"\n  old text  \n", "  new text ", "\n  new text  \n"},
      {"old", "  new\n", "new"},
      {"\r\n\r\nold\r\n", "new", "\r\n\r\nnew\r\n"},
      {"\told \u2028", "new", "\tnew \u2028"},
      {"\u00A0old\u3000", "\u3000new\u00A0", "\u00A0new\u3000"},
      {"old\n", "", "\n"},
  };
  for (const auto& [old, reply, expected] : rows) {
    EXPECT_EQ(PolishTargeting::preservingEdges(old, reply), expected) << old;
  }
}

TEST(PolishTargeting, RefusalsAndDriftsHaveSentences) {
  // The sentences are compared in full, so any change of wording has to be made here too.
  EXPECT_EQ(message(PolishRefusal::secureField),
            "Kelvo never touches password, PIN or code fields.");
  EXPECT_EQ(message(PolishRefusal::passwordManager), "Kelvo leaves password managers alone.");
  EXPECT_EQ(message(PolishRefusal::excludedApp), "This app is on Kelvo's Leave alone list.");
  EXPECT_EQ(message(PolishRefusal::empty), "Nothing to polish here.");
  EXPECT_EQ(message(PolishRefusal::tooLong),
            "That's too long to polish in one go. Select a part of it.");
  EXPECT_EQ(message(PolishRefusal::notText), "Click into a text box first.");
  EXPECT_EQ(message(PolishRefusal::privacyMode), "Privacy mode is on, so nothing is sent.");
  EXPECT_EQ(message(PolishDrift::movedField),
            "You moved to another field, so Kelvo left the text alone.");
  EXPECT_EQ(message(PolishDrift::editedMeanwhile),
            "You changed the text while Kelvo worked, so it left it alone.");
  // Names are read back with exact letter case, and an unknown name gives nullopt instead of a
  // default refusal.
  EXPECT_EQ(polishRefusalFromString("tooLong"), PolishRefusal::tooLong);
  EXPECT_EQ(polishRefusalFromString("toolong"), nullopt);
  EXPECT_EQ(toString(PolishDrift::editedMeanwhile), "editedMeanwhile");
}

}  // namespace
}  // namespace kelvo
