// Whether the front window or sheet is an Open or Save panel, from a few accessibility facts.
//
// The desktop program reads the facts of the frontmost window into a `DialogSignature` and asks
// `FileDialogClassifier::classify` before it shows the folder shelf beside the panel. Panels are
// recognised by their identifiers first and by their make-up (file browser, buttons, labels)
// second, in several languages.
//
// Plain values and pure functions, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

// The accessibility facts of one window; every field starts empty, and the caller fills what
// it read. `labels` and `identifiers` are compared exactly against lower-case words, so the
// caller passes them lower-cased; `identifier` and `defaultButtonTitle` may be in any case.
struct DialogSignature {
  std::string role;                    // "AXWindow", "AXSheet" …
  std::optional<std::string> subrole;  // carried, not used by the classifier
  std::optional<std::string> identifier;
  bool hasDefaultButton = false;
  bool hasCancelButton = false;
  std::optional<std::string> defaultButtonTitle;
  int browsers = 0;  // column browsers
  int outlines = 0;  // outline (list) views
  int popUpButtons = 0;
  int textFields = 0;
  int searchFields = 0;
  std::vector<std::string> labels;       // static texts, lower-cased
  std::vector<std::string> identifiers;  // element identifiers, lower-cased
  bool operator==(const DialogSignature&) const = default;
};

enum class FileDialogKind { open, save };

std::string_view toString(FileDialogKind kind);
std::optional<FileDialogKind> fileDialogKindFromString(std::string_view raw);
// The shelf's title for the panel: "Open from" or "Save to".
std::string_view verb(FileDialogKind kind);

namespace FileDialogClassifier {

// The kind of file panel the window is, or nothing when it is none.
std::optional<FileDialogKind> classify(const DialogSignature& signature);

}  // namespace FileDialogClassifier

}  // namespace kelvo
