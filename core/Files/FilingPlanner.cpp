/*
 * Turns a classified download and its filing rule into one source-to-target step through a chain
 * of early exits, where a failed check yields no plan. The destination template is resolved first,
 * then the folder is checked, then base name and extension are chosen, and only then is a free
 * name sought, so `exists` is not consulted for a refused folder. The action is read off the
 * finished target last, because the collision step may have changed the name.
 */
#include "Files/FilingPlanner.h"

#include <algorithm>
#include <array>
#include <utility>

#include "Files/DestinationTemplate.h"
#include "Naming.h"
#include "Platform/Files.h"
#include "Platform/Text.h"

namespace kelvo {
namespace {

// Both conversions read this table, so a written name reads back as the same action. An action
// left out of it would be written as "move".
constexpr std::array<std::pair<FilingPlan::Action, std::string_view>, 4> actionNames = {{
    {FilingPlan::Action::move, "move"},
    {FilingPlan::Action::rename, "rename"},
    {FilingPlan::Action::moveAndRename, "moveAndRename"},
    {FilingPlan::Action::openInstaller, "openInstaller"},
}};

// Empty parts are skipped, so "/a//b/" gives "a" and "b". Setting `start` one past the end after
// the last part is what ends the loop.
std::vector<std::string> nameParts(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) out.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

// The last path component without the text after its last dot.
std::string baseName(std::string_view path) {
  std::string last = files::lastPathComponent(path);
  // `rfind` gives npos for a name without a dot, and `erase` would throw on that, hence the
  // extension test first.
  if (!files::pathExtension(last).empty()) last.erase(last.rfind('.'));
  return last;
}

// A proposed base that would name another folder, or no file at all, is no name.
bool usableBase(std::string_view base) {
  return base.find('/') == std::string_view::npos && base.find('\0') == std::string_view::npos &&
         base != "." && base != "..";
}

}  // namespace

std::string_view toString(FilingPlan::Action action) {
  for (const auto& [value, name] : actionNames) {
    if (value == action) return name;
  }
  return "move";
}

std::optional<FilingPlan::Action> filingActionFromString(std::string_view raw) {
  for (const auto& [value, name] : actionNames) {
    if (name == raw) return value;
  }
  return std::nullopt;
}

std::vector<std::string> FilingPlan::route(std::string_view home) const {
  return route(files::parentPath(target), home);
}

std::vector<std::string> FilingPlan::route(std::string_view folder, std::string_view home) {
  const std::string h = files::standardizedPath(home);
  const std::string f = files::standardizedPath(folder, h);
  // The size test keeps `f[h.size()]` in range, and the slash test keeps "/home/annex" from
  // counting as below "/home/ann".
  if (f.size() > h.size() + 1 && f.starts_with(h) && f[h.size()] == '/') {
    std::vector<std::string> names = nameParts(std::string_view(f).substr(h.size() + 1));
    if (names.size() >= 2 && (names.front() == "Documents" || names.front() == "Desktop")) {
      names.erase(names.begin());
    }
    // Counted after the drop above: "Documents/A/B/C/D" below home becomes B, C, D.
    if (names.size() > 3) names.erase(names.begin(), names.end() - 3);
    return names;
  }
  return {files::lastPathComponent(f)};
}

std::optional<FilingPlan> FilingPlanner::plan(const std::string& source, DownloadKind kind,
                                              const std::optional<FilingRule>& rule,
                                              const std::optional<std::string>& cleanBase,
                                              const FilingTokens& tokens, std::string_view home,
                                              const calendar::TimeZone& timeZone,
                                              const Exists& exists) {
  if (!rule || !rule->enabled || rule->kind != kind) return std::nullopt;
  // A download whose path the journal could not store as text stays where it is.
  if (!source.starts_with('/') || !text::isValidUTF8(source)) return std::nullopt;

  const std::string sourceFolder = files::parentPath(source);
  const std::string sourceBase = baseName(source);
  const std::string sourceExtension = files::pathExtension(source);

  const std::optional<std::string> resolved =
      DestinationTemplate::resolve(rule->destination, tokens, home, timeZone);
  // This exit comes before the folder and name checks because the file is not moved. For other
  // kinds an unresolved template falls back to the source folder, where only a rename can result.
  if (kind == DownloadKind::installer && !resolved) {
    return FilingPlan(source, source, FilingPlan::Action::openInstaller, DownloadKind::installer);
  }
  const std::string folder = resolved ? *resolved : sourceFolder;
  if (!FilingSafety::allows(folder, home)) return std::nullopt;

  const bool renaming = rule->rename && cleanBase && !cleanBase->empty();
  // An unusable name cancels the whole plan, including a move that could have kept the old name.
  if (renaming && !usableBase(*cleanBase)) return std::nullopt;
  const std::string newBase = renaming ? *cleanBase : sourceBase;
  const bool stays = files::standardizedPath(folder) == files::standardizedPath(sourceFolder);

  std::string extension = sourceExtension;
  // An unchanged base keeps its extension as written, so a moved "Scan.PDF" stays "Scan.PDF"; a
  // new base gets it lowercased, as in "Invoice.pdf".
  if (newBase == sourceBase) {
    if (stays) return std::nullopt;
  } else {
    extension = text::lowercased(sourceExtension);
  }

  std::string target = CollisionResolver::availableURL(folder, newBase, extension, source, exists);
  if (files::standardizedPath(target) == files::standardizedPath(source)) return std::nullopt;
  // The folder and the new base did not come from `source`, so its earlier UTF-8 check does not
  // cover them.
  if (!text::isValidUTF8(target)) return std::nullopt;

  FilingPlan::Action action = FilingPlan::Action::moveAndRename;
  if (stays) {
    action = FilingPlan::Action::rename;
  } else if (files::lastPathComponent(target) == files::lastPathComponent(source)) {
    // The final name is compared, not the rule's wish: a collision that alters the name makes this
    // `moveAndRename` even when the rule does not rename.
    action = FilingPlan::Action::move;
  }
  return FilingPlan(source, std::move(target), action, kind);
}

std::vector<std::string> FilingPlanner::missingFolders(const std::string& folder,
                                                       const Exists& exists) {
  std::string current = files::standardizedPath(folder);
  std::vector<std::string> missing;
  // Only an absolute path walks up to "/"; a relative one has no root to stop at.
  if (!current.starts_with('/')) return missing;
  while (current != "/" && !exists(current)) {
    missing.push_back(current);
    current = files::parentPath(current);
  }
  // The walk collects innermost first: with only "/a" present, "/a/b/c" gives "/a/b/c", "/a/b".
  // Reversing lets each parent be made before its child.
  std::reverse(missing.begin(), missing.end());
  return missing;
}

}  // namespace kelvo
