/*
 * Brings folder paths into one canonical form and derives from it the names to show, the folder of
 * a document and whether a folder is worth suggesting. `normalize` comes first: `folder` calls it
 * itself, while `displayName` and `isSuggestible` compare plain text and so need a path and a home
 * already in that form.
 */
#include "FileDialogs/FolderPaths.h"

#include <array>
#include <string>

#include "Platform/Files.h"
#include "Platform/Text.h"
#include "Platform/Url.h"

namespace kelvo::FolderPaths {
namespace {

// Whether `path` is `folder` or lies below it.
bool isAtOrBelow(std::string_view path, std::string_view folder) {
  // The slash test keeps "/variable" from counting as below "/var". The length is checked first,
  // so the index stays inside the path.
  return path == folder ||
         (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

// Calls `visit` for every non-empty component; stops when it returns true.
template <class Visit>
bool anyComponent(std::string_view path, Visit&& visit) {
  std::size_t start = 0;
  // `start` may equal the size, as after the trailing slash of "/a/"; the component is then empty
  // and is skipped.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view component = path.substr(start, end - start);
    if (!component.empty() && visit(component)) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::optional<std::string> normalize(std::string_view text, std::string_view home) {
  std::string path(text::trimWhitespaceAndNewlines(text));
  // Decoded before standardising, so that the later steps work on a path and not on URL text. When
  // decoding fails the text goes on unchanged, and the checks at the end decide.
  if (path.starts_with("file://")) {
    if (auto decoded = url::filePath(path)) path = std::move(*decoded);
  }
  path = files::standardizedPath(path, home);
  // A NUL would cut the path short where the desktop program hands it to the system, so the
  // folder shown and the folder opened would differ.
  if (!path.starts_with('/') || path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

std::string displayName(std::string_view path, std::string_view home) {
  if (path == home) return "Home";
  if (path.starts_with("/Volumes/")) {
    int components = 0;
    std::string_view name;
    anyComponent(path, [&](std::string_view component) {
      ++components;
      name = component;
      // Returning false keeps the walk going, so the count covers the entire path.
      return false;
    });
    // "/Volumes/Disk" has two components and is shown as "Disk"; "/Volumes/Disk/Photos" has three
    // and takes its last component like other folders.
    if (components == 2) return std::string(name);
  }
  std::string last = files::lastPathComponent(path);
  return last.empty() ? std::string(path) : last;
}

std::string abbreviated(std::string_view path, std::string_view home, bool parentOnly) {
  return files::abbreviatedPath(parentOnly ? files::parentPath(path) : std::string(path), home);
}

std::optional<std::string> folder(std::string_view document,
                                  const std::function<bool(const std::string&)>& isDirectory,
                                  std::string_view home) {
  auto path = normalize(document, home);
  if (!path) return std::nullopt;
  // Without a test, or when it says no, the path is taken for a document and its parent is
  // returned.
  if (isDirectory && isDirectory(*path)) return path;
  return files::parentPath(*path);
}

bool isSuggestible(std::string_view path, std::string_view home) {
  if (path == "/") return false;
  // Both strings are named variables because `roots` holds only views of them and they must
  // outlive the loop.
  const std::string homeLibrary = std::string(home) + "/Library";
  const std::string homeTrash = std::string(home) + "/.Trash";
  const std::array<std::string_view, 11> roots = {
      "/System", "/private", "/usr",           "/bin",      "/sbin",   "/var",
      "/dev",    "/cores",   "/Library/Apple", homeLibrary, homeTrash,
  };
  for (std::string_view root : roots) {
    if (isAtOrBelow(path, root)) return false;
  }
  // Looks at each component, not just the last, so a folder deep inside an app bundle or a hidden
  // folder is refused too. `front` is valid because empty components are not visited.
  return !anyComponent(path, [](std::string_view component) {
    return component.front() == '.' || component.ends_with(".app") ||
           component.ends_with(".bundle") || component.ends_with(".photoslibrary");
  });
}

}  // namespace kelvo::FolderPaths
