#include "FileDialogs/FileDialogClassifier.h"

#include <algorithm>
#include <array>

#include "Platform/Text.h"

namespace kelvo {
namespace {

// Labels of a save panel, matched whole. The French ones have a space before the colon; the
// last two end in a full-width colon.
constexpr std::array<std::string_view, 17> kSaveLabels = {
    "save as:",       "where:",
    "tags:",          "export as:",
    "sichern unter:", "speichern unter:",
    "ort:",           "enregistrer sous :",
    "emplacement :",  "guardar como:",
    "ubicación:",     "salva come:",
    "posizione:",     "名前:",
    "場所:",          "存储为：",
    "位置：",
};

// Beginnings of a save panel's default button title.
constexpr std::array<std::string_view, 11> kSaveVerbs = {
    "save",  "export", "sichern", "speichern", "enregistrer", "guardar",
    "salva", "保存",   "存储",    "move",      "create",
};

bool contains(std::string_view text, std::string_view fragment) {
  return text.find(fragment) != std::string_view::npos;
}

bool anyOf(const std::vector<std::string>& items, auto&& test) {
  return std::any_of(items.begin(), items.end(), test);
}

std::optional<FileDialogKind> kindByName(const DialogSignature& s) {
  const std::string identifier = s.identifier ? text::lowercased(*s.identifier) : std::string();
  if (contains(identifier, "open-panel") || contains(identifier, "nsopenpanel")) {
    return FileDialogKind::open;
  }
  if (contains(identifier, "save-panel") || contains(identifier, "nssavepanel")) {
    return FileDialogKind::save;
  }
  // A file-name field or the disclosure button of a compact save panel wins over an Open
  // fragment elsewhere, which in turn wins over a Save fragment.
  if (anyOf(s.identifiers, [](const std::string& id) {
        return id == "saveasnametextfield" || id == "ns_open_save_disclosure_triangle";
      })) {
    return FileDialogKind::save;
  }
  if (anyOf(s.identifiers, [](const std::string& id) {
        return contains(id, "open-panel") || contains(id, "nsopenpanel");
      })) {
    return FileDialogKind::open;
  }
  if (anyOf(s.identifiers, [](const std::string& id) {
        return contains(id, "save-panel") || contains(id, "nssavepanel");
      })) {
    return FileDialogKind::save;
  }
  return std::nullopt;
}

bool startsWithSaveVerb(const std::optional<std::string>& title) {
  if (!title) return false;
  const std::string lower = text::lowercased(*title);
  return std::any_of(kSaveVerbs.begin(), kSaveVerbs.end(),
                     [&](std::string_view verb) { return lower.starts_with(verb); });
}

}  // namespace

std::string_view toString(FileDialogKind kind) {
  return kind == FileDialogKind::open ? "open" : "save";
}

std::optional<FileDialogKind> fileDialogKindFromString(std::string_view raw) {
  if (raw == "open") return FileDialogKind::open;
  if (raw == "save") return FileDialogKind::save;
  return std::nullopt;
}

std::string_view verb(FileDialogKind kind) {
  return kind == FileDialogKind::open ? "Open from" : "Save to";
}

namespace FileDialogClassifier {

std::optional<FileDialogKind> classify(const DialogSignature& s) {
  if (s.role != "AXSheet" && s.role != "AXWindow") return std::nullopt;
  const bool fileView = s.browsers >= 1 || s.outlines >= 2 ||
                        (s.outlines == 1 && (s.popUpButtons >= 1 || s.searchFields >= 1));
  const bool bothButtons = s.hasDefaultButton && s.hasCancelButton;
  const bool saveLabel = anyOf(s.labels, [](const std::string& label) {
    return std::find(kSaveLabels.begin(), kSaveLabels.end(), label) != kSaveLabels.end();
  });

  if (auto named = kindByName(s)) {
    if (fileView || bothButtons || s.textFields >= 1 || s.popUpButtons >= 1) return named;
    return std::nullopt;
  }
  if (!bothButtons) return std::nullopt;
  if (fileView) {
    if (saveLabel || startsWithSaveVerb(s.defaultButtonTitle)) return FileDialogKind::save;
    return FileDialogKind::open;
  }
  // A compact save panel: no browser, but the name field and the folder pop-up.
  if (saveLabel && s.textFields >= 1 && s.popUpButtons >= 1) return FileDialogKind::save;
  return std::nullopt;
}

}  // namespace FileDialogClassifier

}  // namespace kelvo
