// Runs arbitrary window titles and document paths through the privacy filter and the project
// resolver: a kept title has at most 121 characters, and a project's key is its name
// lower-cased with blanks turned into "-".
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Context/ContextPrivacy.h"
#include "Platform/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static constexpr std::array<const char*, 7> apps = {
      "com.apple.dt.Xcode",    "com.microsoft.VSCode", "com.apple.Terminal", "com.apple.finder",
      "com.mitchellh.ghostty", "com.apple.Safari",     "com.apple.Passwords"};
  std::string app = apps[data[0] % apps.size()];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Title and path are separated by the first NUL.
  auto split = rest.find('\0');
  std::string title(rest.substr(0, split));
  std::optional<std::string> path;
  if (split != std::string_view::npos) path = std::string(rest.substr(split + 1));
  title = kelvo::text::repairUTF8(title);
  if (path) path = kelvo::text::repairUTF8(*path);

  kelvo::ContextEvent event;
  event.kind = kelvo::ContextEvent::Kind::window;
  event.subject = app;
  event.detail = title;
  event.path = path;
  auto kept = kelvo::ContextPrivacy{}.filter(event);
  if (kept && kept->detail && kelvo::text::graphemeCount(*kept->detail) > 121) std::abort();

  auto project = kelvo::ProjectResolver::project(app, title, path);
  if (project) {
    std::string key = kelvo::text::lowercased(project->name);
    std::replace(key.begin(), key.end(), ' ', '-');
    if (key != project->key) std::abort();
  }
  return 0;
}
