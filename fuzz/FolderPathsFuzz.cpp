// Normalises arbitrary bytes as a folder path read from a file panel, and names the result.
// A canonical path is absolute, has no empty, "." or ".." component and no trailing "/"; it
// agrees with a plain component-by-component resolution; normalising it again gives it back
// unless it ends in white space (which the first step trims).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "FileDialogs/FolderPaths.h"
#include "Platform/Text.h"

namespace {

// "." dropped, ".." taking the component before it away (none above the root).
std::string resolved(std::string_view path) {
  std::vector<std::string_view> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view component = path.substr(start, end - start);
    if (component == "..") {
      if (!components.empty()) components.pop_back();
    } else if (!component.empty() && component != ".") {
      components.push_back(component);
    }
    start = end + 1;
  }
  if (components.empty()) return "/";
  std::string out;
  for (std::string_view component : components) {
    out.push_back('/');
    out.append(component);
  }
  return out;
}

bool isCanonical(std::string_view path) {
  return resolved(path) == path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo;
  const std::string home = "/Users/ann";
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto normal = FolderPaths::normalize(text, home);
  if (normal) {
    if (!isCanonical(*normal) || normal->find('\0') != std::string::npos) std::abort();
    if (normal->size() > text.size() + home.size()) std::abort();
    if (text::trimWhitespaceAndNewlines(*normal) == *normal &&
        FolderPaths::normalize(*normal, home) != normal) {
      std::abort();
    }
    (void)FolderPaths::displayName(*normal, home);
    (void)FolderPaths::abbreviated(*normal, home, true);
    (void)FolderPaths::isSuggestible(*normal, home);
  }
  // A plain absolute path is resolved component by component, whatever its bytes.
  const std::string_view trimmed = text::trimWhitespaceAndNewlines(text);
  if (trimmed.starts_with('/') && trimmed.find('\0') == std::string_view::npos &&
      normal != resolved(trimmed)) {
    std::abort();
  }
  auto parent = FolderPaths::folder(
      text, [](const std::string&) { return false; }, home);
  if (parent.has_value() != normal.has_value()) std::abort();
  if (parent && !isCanonical(*parent)) std::abort();
  return 0;
}
