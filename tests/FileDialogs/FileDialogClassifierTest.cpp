/*
 * Tests how a window's accessibility facts are judged to be an open panel, a save panel or
 * neither. A signature first needs a fitting role. After that the window's own identifier counts
 * most, then the identifiers of elements inside it, and last the buttons, labels and controls. An
 * identifier is never enough without some control to back it up. The main test collects its rows
 * by altering a few base signatures one fact at a time, so each row shows what that single fact
 * changes, and then classifies them all in one loop.
 */
#include "FileDialogs/FileDialogClassifier.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using KindFileDialogClassifier = FileDialogKind;

// A window with a browser and both buttons, which is enough to count as a panel without any
// identifier. The button title is then left to decide between open and save.
DialogSignature browserPanel(std::optional<std::string> button) {
  DialogSignature s;
  s.role = "AXWindow";
  s.hasDefaultButton = true;
  s.hasCancelButton = true;
  s.browsers = 1;
  s.defaultButtonTitle = std::move(button);
  return s;
}

// The small form of a save sheet, without a file browser. The label, the text field and the pop-up
// are all required, as the later rows that take one away show.
DialogSignature compactSave() {
  DialogSignature s;
  s.role = "AXSheet";
  s.hasDefaultButton = true;
  s.hasCancelButton = true;
  s.labels = {"save as:"};
  s.textFields = 1;
  s.popUpButtons = 1;
  return s;
}

TEST(FileDialogClassifier, ClassifiesPanels) {
  struct Case {
    const char* what;
    DialogSignature signature;
    std::optional<KindFileDialogClassifier> expected;
  };
  std::vector<Case> cases;
  // Takes the signature by value, so a change never reaches the base that other rows still use.
  auto with = [](DialogSignature s, auto&& change) {
    change(s);
    return s;
  };

  // These rows have the identifier, the browser and both buttons, so only the role can be the
  // reason for refusal. The role is compared with its letter case, which is why "axwindow" fails.
  for (const char* role : {"AXDialog", "AXPanel", "", "axwindow"}) {
    cases.push_back({role,
                     with(browserPanel("Open"),
                          [&](auto& s) {
                            s.role = role;
                            s.identifier = "NSOpenPanel";
                          }),
                     std::nullopt});
  }
  // A window with an open panel's identifier but no controls is refused. Any one of a browser, a
  // text field, a pop-up or the pair of buttons is enough to confirm it, as the next rows show one
  // by one.
  DialogSignature named;
  named.role = "AXWindow";
  named.identifier = "NSOpenPanel";
  cases.push_back({"named, nothing else", named, std::nullopt});
  cases.push_back({"named with a browser", with(named, [](auto& s) { s.browsers = 1; }),
                   KindFileDialogClassifier::open});
  cases.push_back({"named with a text field", with(named, [](auto& s) { s.textFields = 1; }),
                   KindFileDialogClassifier::open});
  cases.push_back({"named with a pop-up", with(named, [](auto& s) { s.popUpButtons = 1; }),
                   KindFileDialogClassifier::open});
  cases.push_back({"named with both buttons",
                   with(named, [](auto& s) { s.hasDefaultButton = s.hasCancelButton = true; }),
                   KindFileDialogClassifier::open});
  cases.push_back({"save panel identifier",
                   with(named,
                        [](auto& s) {
                          // The window's identifier matches inside a longer text and in any letter
                          // case, unlike the identifiers of elements further down.
                          s.identifier = "com.app.Save-Panel.1";
                          s.textFields = 1;
                        }),
                   KindFileDialogClassifier::save});
  cases.push_back({"NSSavePanel",
                   with(named,
                        [](auto& s) {
                          s.identifier = "NSSavePanel";
                          s.browsers = 1;
                        }),
                   KindFileDialogClassifier::save});
  // The identifier wins over a save label and a save button.
  cases.push_back({"open identifier over save facts",
                   with(browserPanel("Save"),
                        [](auto& s) {
                          s.identifier = "open-panel";
                          s.labels = {"where:"};
                        }),
                   KindFileDialogClassifier::open});

  // No window identifier here, only those of elements inside it. A save panel's name field or
  // disclosure triangle outranks an open fragment, and an open fragment outranks a save fragment.
  DialogSignature elements;
  elements.role = "AXSheet";
  elements.identifiers = {"x-open-panel-y", "saveasnametextfield"};
  cases.push_back({"name field over open fragment, no make-up", elements, std::nullopt});
  // Lambdas without captures convert to plain function pointers, which lets four different ones
  // share a vector. Each adds one kind of support, and any of them has to be enough.
  for (auto change : std::vector<void (*)(DialogSignature&)>{
           [](DialogSignature& s) { s.browsers = 1; },
           [](DialogSignature& s) { s.hasDefaultButton = s.hasCancelButton = true; },
           [](DialogSignature& s) { s.textFields = 1; },
           [](DialogSignature& s) { s.popUpButtons = 1; }}) {
    cases.push_back(
        {"name field over open fragment", with(elements, change), KindFileDialogClassifier::save});
  }
  cases.push_back({"disclosure triangle",
                   with(elements,
                        [](auto& s) {
                          s.identifiers = {"nsopenpanel", "ns_open_save_disclosure_triangle"};
                          s.textFields = 1;
                        }),
                   KindFileDialogClassifier::save});
  cases.push_back({"open fragment over save fragment",
                   with(elements,
                        [](auto& s) {
                          // The save fragment comes first in the list and still loses, so rank
                          // decides and not the order of the elements.
                          s.identifiers = {"nssavepanel-view", "the-nsopenpanel"};
                          s.textFields = 1;
                        }),
                   KindFileDialogClassifier::open});
  cases.push_back({"save fragment alone",
                   with(elements,
                        [](auto& s) {
                          s.identifiers = {"a", "nssavepanel-view"};
                          s.textFields = 1;
                        }),
                   KindFileDialogClassifier::save});
  cases.push_back({"element identifiers are matched as given",
                   with(elements,
                        [](auto& s) {
                          // The same name in lower case matched above, so whoever fills this list
                          // has to lower-case it first. One text field without buttons gives no
                          // other ground for a verdict.
                          s.identifiers = {"SaveAsNameTextField"};
                          s.textFields = 1;
                        }),
                   std::nullopt});

  // From here on no identifier helps. A browser with both buttons makes it a panel, and it counts
  // as open unless the button title or a label speaks for saving.
  cases.push_back({"browser, Open", browserPanel("Open"), KindFileDialogClassifier::open});
  cases.push_back({"browser, Save", browserPanel("Save"), KindFileDialogClassifier::save});
  cases.push_back(
      {"browser, no title", browserPanel(std::nullopt), KindFileDialogClassifier::open});
  // Save words are known in several languages and match in any letter case, as SAVE shows.
  for (const char* title : {"Save As\u2026", "Export", "Speichern", "Move", "Create New", "SAVE",
                            "保存する", "Enregistrer"}) {
    cases.push_back({title, browserPanel(title), KindFileDialogClassifier::save});
  }
  // Titles that are no save word fall back to open, the empty one included. Titles are not
  // trimmed, so the leading space in " Save" is enough to prevent a match.
  for (const char* title : {"Open", "Choose", "Import", " Save", ""}) {
    cases.push_back({title, browserPanel(title), KindFileDialogClassifier::open});
  }
  cases.push_back({"browser, label where:",
                   with(browserPanel("Open"),
                        [](auto& s) {
                          // One matching label among several is enough, and it outweighs the Open
                          // button.
                          s.labels = {"name", "where:"};
                        }),
                   KindFileDialogClassifier::save});
  // The Choose button alone would mean open, so the label has to be what turns these into save.
  // The colon and the space before it belong to the text that is matched.
  for (const char* label : {"enregistrer sous :", "位置：", "名前:", "ubicación:"}) {
    cases.push_back({label, with(browserPanel("Choose"), [&](auto& s) { s.labels = {label}; }),
                     KindFileDialogClassifier::save});
  }
  // Near misses of the save labels: not lower-cased, no space before the French colon, an
  // ASCII colon where a full-width one belongs, and a label that only starts with one.
  for (const char* label : {"Save As:", "enregistrer sous:", "位置:", "where: now"}) {
    cases.push_back({label, with(browserPanel("Choose"), [&](auto& s) { s.labels = {label}; }),
                     KindFileDialogClassifier::open});
  }
  cases.push_back({"browser without cancel",
                   with(browserPanel("Open"), [](auto& s) { s.hasCancelButton = false; }),
                   std::nullopt});
  // Two outlines count as much as a browser. A single outline needs a search field or a pop-up
  // beside it, and the row with an outline alone is refused despite its Save button.
  cases.push_back({"two outlines",
                   with(browserPanel("Open"),
                        [](auto& s) {
                          s.browsers = 0;
                          s.outlines = 2;
                        }),
                   KindFileDialogClassifier::open});
  cases.push_back({"outline and search field",
                   with(browserPanel("Save"),
                        [](auto& s) {
                          s.browsers = 0;
                          s.outlines = 1;
                          s.searchFields = 1;
                        }),
                   KindFileDialogClassifier::save});
  cases.push_back({"outline and pop-up",
                   with(browserPanel("Save"),
                        [](auto& s) {
                          s.browsers = 0;
                          s.outlines = 1;
                          s.popUpButtons = 1;
                        }),
                   KindFileDialogClassifier::save});
  cases.push_back({"outline alone",
                   with(browserPanel("Save"),
                        [](auto& s) {
                          s.browsers = 0;
                          s.outlines = 1;
                        }),
                   std::nullopt});
  cases.push_back({"negative counts",
                   with(browserPanel("Save"),
                        [](auto& s) {
                          // Counts below zero mean that nothing is there. A test for non-zero in
                          // place of a lower bound would accept this signature as a panel.
                          s.browsers = -1;
                          s.outlines = -3;
                        }),
                   std::nullopt});
  cases.push_back({"compact save", compactSave(), KindFileDialogClassifier::save});
  cases.push_back({"compact save without pop-up",
                   with(compactSave(), [](auto& s) { s.popUpButtons = 0; }), std::nullopt});
  cases.push_back({"compact save without text field",
                   with(compactSave(), [](auto& s) { s.textFields = 0; }), std::nullopt});
  cases.push_back({"compact save without label",
                   with(compactSave(), [](auto& s) { s.labels.clear(); }), std::nullopt});
  // A default signature has no role, so it has to come out as no panel and not fall through to
  // open.
  cases.push_back({"empty signature", DialogSignature{}, std::nullopt});

  for (const Case& c : cases) {
    EXPECT_EQ(FileDialogClassifier::classify(c.signature), c.expected) << c.what;
  }
}

// toString and fileDialogKindFromString undo each other for both kinds, and reading is
// case-sensitive. The phrases from verb are separate texts and not what the parser reads.
TEST(FileDialogClassifier, KindTexts) {
  EXPECT_EQ(toString(KindFileDialogClassifier::open), "open");
  EXPECT_EQ(toString(KindFileDialogClassifier::save), "save");
  EXPECT_EQ(verb(KindFileDialogClassifier::open), "Open from");
  EXPECT_EQ(verb(KindFileDialogClassifier::save), "Save to");
  EXPECT_EQ(fileDialogKindFromString("open"), KindFileDialogClassifier::open);
  EXPECT_EQ(fileDialogKindFromString("save"), KindFileDialogClassifier::save);
  EXPECT_EQ(fileDialogKindFromString("Open"), std::nullopt);
  EXPECT_EQ(fileDialogKindFromString(""), std::nullopt);
}

}  // namespace
}  // namespace kelvo
