/*
 * Supplies the names, titles and messages of the share records. A document with no title of its
 * own asks its single item, which picks the answer by the type it holds, and a script looks in its
 * own source. Errors are built only through the static functions, which share one private
 * constructor. A new kind needs a case in each switch here and the same position in the list of
 * kinds and in the item's variant.
 */
#include "Sharing/ShareModel.h"

#include <utility>

#include "Launcher/ScriptCommand.h"

namespace kelvo {

// These texts are what share files contain, so changing one would stop files already written from
// being recognized. The return after the switch serves only values outside the enumeration.
std::string_view toString(ShareKind kind) {
  switch (kind) {
    case ShareKind::claudeAction:
      return "claude-action";
    case ShareKind::snippet:
      return "snippet";
    case ShareKind::snippetPack:
      return "snippet-pack";
    case ShareKind::windowLayout:
      return "window-layout";
    case ShareKind::workspace:
      return "workspace";
    case ShareKind::scriptCommand:
      return "script-command";
  }
  return "snippet";
}

// Searches the output of toString, so the two directions cannot disagree. A kind left out of
// allCases would be written but never recognized.
std::optional<ShareKind> shareKindFromString(std::string_view raw) {
  for (ShareKind kind : ShareKindInfo::allCases) {
    if (toString(kind) == raw) return kind;
  }
  return std::nullopt;
}

std::string_view label(ShareKind kind) {
  switch (kind) {
    case ShareKind::claudeAction:
      return "Claude action";
    case ShareKind::snippet:
      return "Snippet";
    case ShareKind::snippetPack:
      return "Snippet pack";
    case ShareKind::windowLayout:
      return "Window layout";
    case ShareKind::workspace:
      return "Workspace";
    case ShareKind::scriptCommand:
      return "Script command";
  }
  return "Snippet";
}

std::string_view icon(ShareKind kind) {
  switch (kind) {
    case ShareKind::claudeAction:
      return "sparkles";
    case ShareKind::snippet:
      return "text.quote";
    case ShareKind::snippetPack:
      return "text.badge.star";
    case ShareKind::windowLayout:
      return "rectangle.split.2x1";
    case ShareKind::workspace:
      return "macwindow.on.rectangle";
    case ShareKind::scriptCommand:
      return "terminal";
  }
  return "text.quote";
}

// Parses the source anew at each call and keeps no result.
std::optional<std::string> SharedScript::title() const {
  std::optional<ScriptCommand> command = ScriptCommand::parse(source, fileName);
  if (!command) return std::nullopt;
  return std::move(command->title);
}

ShareKind ShareItem::kind() const {
  // The variant's alternatives are declared in the order of the kinds.
  return ShareKindInfo::allCases[value.index()];
}

std::string ShareItem::title() const {
  // One overload for each alternative, so a type added to the variant does not compile until it
  // has a title here.
  struct Title {
    std::string operator()(const SharedAction& a) const { return a.title; }
    std::string operator()(const SharedSnippet& s) const { return s.name; }
    std::string operator()(const SharedSnippetPack& p) const { return p.name; }
    std::string operator()(const SharedLayout& l) const { return l.name; }
    std::string operator()(const SharedWorkspace& w) const { return w.name; }
    std::string operator()(const SharedScript& s) const {
      std::optional<std::string> declared = s.title();
      return declared ? std::move(*declared) : s.fileName;
    }
  };
  return std::visit(Title{}, value);
}

std::string ShareDocument::displayTitle() const {
  // An empty title counts as absent: "" with three items gives "3 items".
  if (title && !title->empty()) return *title;
  if (items.size() == 1) return items.front().title();
  return std::to_string(items.size()) + " items";
}

// The message is built once, so what() can return a pointer without allocating; the pointer lasts
// as long as the error. The body must read the members, because the parameters have been moved
// from. For example, invalid("file.title", "missing") reads "Not a valid Kelvo item (file.title:
// missing)."
ShareError::ShareError(Case kind, std::string subject, std::string problem, std::int64_t version)
    : kind_(kind), subject_(std::move(subject)), problem_(std::move(problem)), version_(version) {
  switch (kind_) {
    case Case::tooLarge:
      message_ = subject_ + " is too large to import.";
      break;
    case Case::newerVersion:
      message_ = "This was made by a newer Kelvo (format " + std::to_string(version_) +
                 "). Update Kelvo to open it.";
      break;
    case Case::invalid:
      message_ = "Not a valid Kelvo item (" + subject_ + ": " + problem_ + ").";
      break;
    case Case::notAnKelvoFile:
      message_ = "This isn't an Kelvo share file.";
      break;
    case Case::badLink:
      message_ = "This isn't a valid Kelvo link.";
      break;
    case Case::empty:
      message_ = "There is nothing to import.";
      break;
  }
}

// Each of these functions leaves the fields its case does not use empty or zero. Equality compares
// those fields too, so two errors of the same case and details are equal.
ShareError ShareError::tooLarge(std::string subject) {
  return ShareError(Case::tooLarge, std::move(subject), {}, 0);
}
ShareError ShareError::newerVersion(std::int64_t version) {
  return ShareError(Case::newerVersion, {}, {}, version);
}
ShareError ShareError::invalid(std::string path, std::string problem) {
  return ShareError(Case::invalid, std::move(path), std::move(problem), 0);
}
ShareError ShareError::notAnKelvoFile() {
  return ShareError(Case::notAnKelvoFile, {}, {}, 0);
}
ShareError ShareError::badLink() {
  return ShareError(Case::badLink, {}, {}, 0);
}
ShareError ShareError::empty() {
  return ShareError(Case::empty, {}, {}, 0);
}

}  // namespace kelvo
