/*
 * Answers three questions about a Finder selection or folder: what a new file starts as, which
 * tags its files carry, and which app opens it. Templates and apps live in fixed tables that are
 * searched in order, so table order decides what is offered or picked first. The tag functions
 * share one case-blind membership test and return changed copies, leaving the caller's lists as
 * they were.
 */
#include "Finder/FinderTools.h"

#include <algorithm>

#include "Clipboard/PasteboardPrivacy.h"
#include "Context/ContextPrivacy.h"
#include "Platform/Text.h"

namespace kelvo {

namespace FileTemplates {

const std::vector<FileTemplate>& all() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<FileTemplate> templates = {
      {"txt", "Text", "untitled", "", "doc.plaintext"},
      {"md", "Markdown", "Untitled", "# Untitled\n\n", "text.alignleft"},
      {"swift", "Swift", "Untitled", "import Foundation\n\n", "swift"},
      {"json", "JSON", "untitled", "{\n  \n}\n", "curlybraces"},
  };
  return templates;
}

std::optional<FileTemplate> templateWithID(std::string_view id) {
  // Only the wanted id is lowered, so a template id in the table has to be lower-case to be found.
  const std::string wanted = text::lowercased(id);
  for (const auto& t : all()) {
    if (t.id == wanted) return t;
  }
  return std::nullopt;
}

std::string fileName(const FileTemplate& fileTemplate, const std::set<std::string>& existing) {
  return UniqueFileName::make(fileTemplate.base, fileTemplate.ext(), existing);
}

}  // namespace FileTemplates

namespace ClientTags {
namespace {

bool holds(const std::vector<std::string>& list, std::string_view tag) {
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& t) { return text::equalsIgnoringCase(t, tag); });
}

}  // namespace

TagCoverage coverage(const SelectionTags& tags, std::string_view tag) {
  const auto carrying = static_cast<std::size_t>(
      std::count_if(tags.begin(), tags.end(), [&](const auto& list) { return holds(list, tag); }));
  // Tested before the comparison with the size: for an empty selection both numbers are 0, which
  // would otherwise read as `all`.
  if (carrying == 0) return TagCoverage::none;
  return carrying == tags.size() ? TagCoverage::all : TagCoverage::some;
}

TagToggle toggle(const SelectionTags& tags, std::string_view tag) {
  TagToggle result{true, tags};
  if (coverage(tags, tag) == TagCoverage::all) {
    result.added = false;
    for (auto& list : result.tags) {
      // Removes every spelling: toggling "acme" on {"Acme", "ACME", "Site"} leaves {"Site"}.
      std::erase_if(list, [&](const std::string& t) { return text::equalsIgnoringCase(t, tag); });
    }
    return result;
  }
  // Reached for `none` and `some` alike, so a partly tagged selection is completed first and only
  // a second toggle removes the tag.
  for (auto& list : result.tags) {
    if (!holds(list, tag)) list.emplace_back(tag);
  }
  return result;
}

SelectionTags add(const SelectionTags& tags, const std::vector<std::string>& newTags) {
  SelectionTags result = tags;
  for (auto& list : result) {
    for (const auto& tag : newTags) {
      // Checked against the list as it grows, so new tags {"Acme", "acme"} add only "Acme".
      if (!holds(list, tag)) list.push_back(tag);
    }
  }
  return result;
}

}  // namespace ClientTags

namespace OpenHereApps {

const std::vector<KnownApp>& terminals() {
  static const std::vector<KnownApp> apps = {
      {"Ghostty", std::string(ProjectResolver::ghosttyBundleID)},
      {"iTerm", "com.googlecode.iterm2"},
      {"Warp", "dev.warp.Warp-Stable"},
      {"WezTerm", std::string(ProjectResolver::weztermBundleID)},
      {"Terminal", "com.apple.Terminal"},
  };
  return apps;
}

const std::vector<KnownApp>& editors() {
  static const std::vector<KnownApp> apps = {
      {"Cursor", "com.todesktop.230313mzl4w4u92"},
      {"Visual Studio Code", "com.microsoft.VSCode"},
      {"Zed", "dev.zed.Zed"},
      {"Sublime Text", "com.sublimetext.4"},
      {"Nova", "com.panic.Nova"},
      {"BBEdit", "com.barebones.bbedit"},
      {"Xcode", "com.apple.dt.Xcode"},
  };
  return apps;
}

std::optional<KnownApp> pick(const std::optional<std::string>& preferred,
                             const std::set<std::string>& installed,
                             const std::vector<KnownApp>& apps) {
  // A preferred app that is installed but not in `apps`, such as an editor's id passed with the
  // terminals, falls through to the search below.
  if (preferred && installed.contains(*preferred)) {
    for (const auto& app : apps) {
      if (app.bundleID == *preferred) return app;
    }
  }
  for (const auto& app : apps) {
    if (installed.contains(app.bundleID)) return app;
  }
  return std::nullopt;
}

}  // namespace OpenHereApps

}  // namespace kelvo

std::size_t std::hash<kelvo::KnownApp>::operator()(const kelvo::KnownApp& app) const noexcept {
  const std::size_t name = std::hash<std::string>{}(app.name);
  // The shifts make name and bundle id count differently, so swapping the two texts generally
  // changes the hash.
  return name ^ (std::hash<std::string>{}(app.bundleID) + 0x9e3779b97f4a7c15ULL + (name << 6) +
                 (name >> 2));
}
