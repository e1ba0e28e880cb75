/*
 * Judges whether one path may be cleaned up under a given scope. A path is refused at the first
 * test it fails: its form and existence, then the system and home folders, then the scope's roots,
 * and last the scope's own rule. All folder comparisons use resolved paths, so the candidate's
 * parent, the home and the roots go through link resolution first. An allowed path also yields the
 * identity of its parent folder.
 */
#include "Health/CleanupSafety.h"

#include "Platform/Text.h"

namespace kelvo {

namespace {

std::vector<std::string> nonEmptyPieces(const std::string& path) {
  std::vector<std::string> out;
  std::size_t i = 0;
  // Repeated and trailing slashes give no piece: "/a//b/" yields "a" and "b".
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j > i) out.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

std::string parentOf(const std::string& path) {
  std::string parent = files::parentPath(path);
  return parent;
}

}  // namespace

const std::vector<std::string>& CleanupSafety::systemPrefixes() {
  // Matched with everything below them, so "/Applications/Utilities" stays closed even to a scope
  // that allows "/Applications". "/Library" is the one at the top of the disk, not the one in a
  // home.
  static const std::vector<std::string> table{"/System",
                                              "/usr",
                                              "/bin",
                                              "/sbin",
                                              "/Library",
                                              "/etc",
                                              "/private/etc",
                                              "/private/var/db",
                                              "/private/var/root",
                                              "/var/db",
                                              "/var/root",
                                              "/cores",
                                              "/dev",
                                              "/opt",
                                              "/Network",
                                              "/Applications/Utilities"};
  return table;
}

const std::vector<std::string>& CleanupSafety::exactRefusals() {
  // Matched by equality only, since what lies inside may be cleaned. Both spellings of the
  // temporary folder are needed: "/tmp" is a link and keeps its name when given itself, while
  // "/tmp/x" becomes "/private/tmp/x".
  static const std::vector<std::string> table{"/",        "/Applications", "/Users",
                                              "/private", "/private/var",  "/var",
                                              "/Volumes", "/tmp",          "/private/tmp"};
  return table;
}

const std::vector<std::string>& CleanupSafety::homeFolders() {
  static const std::vector<std::string> table{
      "Library",      "Documents", "Desktop", "Downloads", "Pictures", "Movies", "Music",
      "Applications", "Public",    ".Trash",  "Developer", ".ssh",     ".config"};
  return table;
}

std::optional<std::string> CleanupSafety::canonical(const std::string& path,
                                                    const files::FileSystem& fileSystem) {
  if (!path.starts_with('/')) return std::nullopt;
  return fileSystem.realPath(path).value;
}

std::string CleanupSafety::canonicalRoot(const std::string& path, const std::string& home,
                                         const files::FileSystem& fileSystem) {
  // A root that does not exist has no real path, so its nearest resolvable ancestor is resolved
  // and the missing names are added back. With "/Users/me/Library/Logs" absent, the result is the
  // real path of "/Users/me/Library" plus "Logs". Left unresolved, a root under a linked folder
  // would not match resolved candidates.
  if (auto real = canonical(path, fileSystem)) return *real;
  std::string standard = files::standardForm(path, home);
  std::string parent = files::parentPath(standard);
  // The recursion stops at the top, where a path is its own parent.
  if (parent == standard || parent.empty()) return standard;
  return files::join(canonicalRoot(parent, home, fileSystem), files::lastPathComponent(standard));
}

CleanupVerdict CleanupSafety::check(const std::string& path, const CleanupScope& scope,
                                    const std::string& home, const files::FileSystem& fileSystem,
                                    const QuarantineSource& quarantine) {
  return checkWithParent(path, scope, home, fileSystem, quarantine).first;
}

// The second value is set only for an allowed path. Device and inode identify the parent folder
// itself, even if its path later leads elsewhere.
std::pair<CleanupVerdict, std::optional<CheckedParent>> CleanupSafety::checkWithParent(
    const std::string& path, const CleanupScope& scope, const std::string& home,
    const files::FileSystem& fileSystem, const QuarantineSource& quarantine) {
  auto refuse = [](std::string reason) {
    return std::pair{CleanupVerdict::refused(std::move(reason)), std::optional<CheckedParent>{}};
  };
  if (!path.starts_with('/')) return refuse("Not an absolute path");
  auto pieces = nonEmptyPieces(path);
  for (const auto& piece : pieces) {
    // The last name is joined on without being resolved, so "/Users/me/Library/Caches/.." would
    // look like something inside Caches while meaning Library.
    if (piece == "..") return refuse("Path contains ..");
  }
  // "/" and "//" have no pieces at all.
  if (pieces.empty()) return refuse("System folder");
  std::string name = files::lastPathComponent(path);
  if (name.empty() || name == ".") return refuse("Doesn't exist");

  std::string parent = parentOf(path);
  if (!parent.starts_with('/')) return refuse("Doesn't exist");
  auto realParent = fileSystem.realPath(parent);
  if (!realParent.ok()) return refuse("Doesn't exist");
  auto parentInfo = fileSystem.linkStat(*realParent.value);
  if (!parentInfo.ok()) return refuse("Doesn't exist");
  // Only the parent is resolved: a link is judged where it lies, never where it points.
  std::string resolved = files::join(*realParent.value, name);
  // The path counts as existing if either call succeeds, so a link whose target is gone can still
  // be judged.
  if (!fileSystem.linkStat(resolved).ok() && !fileSystem.readLink(resolved).ok()) {
    return refuse("Doesn't exist");
  }

  for (const auto& exact : exactRefusals()) {
    if (resolved == exact) return refuse("System folder");
  }
  for (const auto& prefix : systemPrefixes()) {
    if (files::liesIn(resolved, prefix)) return refuse("System folder");
  }
  std::string homeRoot = canonicalRoot(home, home, fileSystem);
  if (resolved == homeRoot) return refuse("Your home folder");
  // The arguments are reversed on purpose: this asks whether the home lies in the candidate. With
  // a home at "/Volumes/Data/me", "/Volumes/Data" is refused.
  if (files::liesIn(homeRoot, resolved)) return refuse("Contains your home folder");
  for (const auto& folder : homeFolders()) {
    // Equality only: the folder itself is kept, while its contents go on to the scope's tests.
    if (resolved == files::join(homeRoot, folder)) return refuse("A main folder in your home");
  }

  std::optional<std::string> matched;
  // The first root that contains the path wins, and the rules below measure from it, so order
  // matters when one root lies within another.
  for (const auto& root : scope.allowedRoots) {
    std::string canonicalized = canonicalRoot(root, home, fileSystem);
    if (files::liesIn(resolved, canonicalized)) {
      matched = canonicalized;
      break;
    }
  }
  if (!matched) return refuse("Outside " + scope.id + "'s folders");
  if (resolved == *matched) return refuse("The category folder itself");
  // Exclusions come after the match, so they can carve a folder out of an allowed root.
  for (const auto& root : scope.excludedRoots) {
    if (files::liesIn(resolved, canonicalRoot(root, home, fileSystem))) {
      return refuse("Excluded folder");
    }
  }

  if (const auto* named = std::get_if<CleanupScope::Named>(&scope.rule)) {
    // The name is compared case-sensitively, unlike the extensions and agents below.
    if (name != named->name) return refuse("Not a " + named->name + " folder");
  } else if (const auto* ext = std::get_if<CleanupScope::PathExtension>(&scope.rule)) {
    std::string wanted = text::lowercased(ext->extension);
    if (text::lowercased(files::pathExtension(resolved)) != wanted) {
      return refuse("Not a ." + ext->extension);
    }
    // Only the part below the matched root is examined, so the root's own folders cannot trigger
    // the nesting test. The min keeps substr within the string.
    auto below = nonEmptyPieces(resolved.substr(std::min(matched->size(), resolved.size())));
    // The last piece is the candidate itself and is left out. For
    // "/Applications/A.app/Contents/B.app" the loop meets "A.app" and refuses;
    // "/Applications/Tools/B.app" passes.
    for (std::size_t i = 0; i + 1 < below.size(); ++i) {
      if (text::lowercased(files::pathExtension(below[i])) == wanted) {
        return refuse("Inside another ." + ext->extension);
      }
    }
  } else if (const auto* by = std::get_if<CleanupScope::DownloadedBy>(&scope.rule)) {
    // The origin is checked only under the downloads root; a path matched by another allowed root
    // needs no such proof.
    if (*matched == canonicalRoot(by->downloadsRoot, home, fileSystem)) {
      if (files::parentPath(resolved) != *matched) return refuse("Not downloaded by this app");
      // Without a quarantine record the origin is unknown, and `listed` stays false, so the file
      // is refused.
      auto source = quarantine.agent(resolved);
      bool listed = false;
      if (source) {
        std::string who = text::lowercased(source->name);
        for (const auto& agent : by->agents) listed = listed || text::lowercased(agent) == who;
      }
      if (!listed) return refuse("Not downloaded by this app");
    }
  } else if (std::holds_alternative<CleanupScope::BundleIDNamed>(scope.rule)) {
    // The entry's name must yield a bundle identifier that is not protected, and the entry must
    // sit directly in the root, so nothing deeper inside a leftover is taken on its own.
    auto id = LeftoverDetector::bundleID(name);
    if (!id || LeftoverDetector::isProtected(*id)) return refuse("Not an app's leftover");
    if (files::parentPath(resolved) != *matched) return refuse("Not directly in the folder");
  }
  return {CleanupVerdict::allowed(),
          CheckedParent{*realParent.value, parentInfo.value->device, parentInfo.value->inode}};
}

}  // namespace kelvo
