/*
 * Finds what an app left behind in a Library folder and builds the scopes that limit its removal.
 * The folder table pairs each place with a naming rule: the search by identifier lists those
 * folders and tests each entry under its folder's rule, while the search by app name looks in
 * three folders for an entry with the whole name. Names are compared in lower case, but the paths
 * returned keep the case as listed. The uninstall scope is built from the same table, so a new row
 * widens both the search and what may be removed.
 */
#include "Health/AppLeftovers.h"

#include "Platform/Text.h"

namespace kelvo::AppLeftovers {

namespace {

// Empty pieces are kept: "com..app" gives "com", "" and "app", which is how isSafeBundleID notices
// a stray dot. The views point into `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (true) {
    std::size_t j = text.find('.', i);
    out.push_back(text.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
    if (j == std::string_view::npos) return out;
    i = j + 1;
  }
}

std::size_t nonEmptyPieces(std::string_view text) {
  std::size_t n = 0;
  for (auto piece : split(text)) n += piece.empty() ? 0 : 1;
  return n;
}

std::size_t codePoints(std::string_view text) {
  std::size_t n = 0;
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so the two bytes of
  // "é" count once.
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

}  // namespace

const std::vector<std::pair<std::string, Match>>& locations() {
  static const std::vector<std::pair<std::string, Match>> table{
      {"Application Support", Match::exact},
      {"Caches", Match::exact},
      {"Containers", Match::exact},
      {"Group Containers", Match::groupSuffix},
      {"Preferences", Match::plist},
      {"Preferences/ByHost", Match::byHost},
      {"Saved Application State", Match::savedState},
      {"Logs", Match::exact},
      {"HTTPStorages", Match::exactOrSuffixed},
      {"WebKit", Match::exact},
      {"Cookies", Match::cookies},
      {"LaunchAgents", Match::launchAgent},
      {"Application Scripts", Match::exact}};
  return table;
}

const std::set<std::string, std::less<>>& sharedVendorFolders() {
  // Entries must be lower case, because findByName looks up names already lowercased.
  static const std::set<std::string, std::less<>> names{
      "google",        "microsoft",         "adobe",    "apple",
      "mozilla",       "jetbrains",         "electron", "com.apple",
      "crashreporter", "diagnosticreports", "cloudkit", "kelvo"};
  return names;
}

bool isSafeBundleID(std::string_view bundleID) {
  auto pieces = split(bundleID);
  if (pieces.size() < 2) return false;
  for (auto piece : pieces) {
    if (piece.empty()) return false;
  }
  if (text::lowercased(bundleID).starts_with("com.apple.")) return false;
  return bundleID.find_first_of("/* ") == std::string_view::npos;
}

bool matches(std::string_view entry, std::string_view bundleID, Match rule) {
  std::string name = text::lowercased(entry);
  std::string id = text::lowercased(bundleID);
  std::size_t n = nonEmptyPieces(id);
  switch (rule) {
    case Match::exact:
      return name == id;
    case Match::exactOrSuffixed:
      return name == id || name == id + ".binarycookies";
    case Match::groupSuffix:
      // For "com.acme.app", "group.com.acme.app" has four pieces and matches, while
      // ".com.acme.app" has only three and does not. An identifier of two pieces never matches
      // here.
      return n >= 3 && name.ends_with("." + id) && nonEmptyPieces(name) > 3;
    case Match::plist:
      return name == id + ".plist";
    case Match::byHost: {
      if (name == id + ".plist") return true;
      std::string head = id + ".";
      if (!name.starts_with(head) || !name.ends_with(".plist")) return false;
      // Keeps the subtraction below from wrapping round; 6 is the length of ".plist".
      if (name.size() < head.size() + 6) return false;
      std::string_view middle(name.data() + head.size(), name.size() - head.size() - 6);
      // One piece may stand between: "com.acme.app.1234.plist" matches, but
      // "com.acme.app.helper.1234.plist" has a dot in its middle and is left alone.
      return middle.find('.') == std::string_view::npos;
    }
    case Match::savedState:
      return name == id + ".savedstate";
    case Match::cookies:
      return name == id + ".binarycookies";
    case Match::launchAgent:
      if (name == id + ".plist") return true;
      // Without the three-piece minimum, "com.acme" would claim "com.acme.other.plist".
      return n >= 3 && name.starts_with(id + ".") && name.ends_with(".plist");
  }
  return false;
}

std::vector<std::string> find(std::string_view bundleID, const std::string& library,
                              const files::FileSystem& fileSystem) {
  std::vector<std::string> found;
  if (!isSafeBundleID(bundleID)) return found;
  for (const auto& [folder, rule] : locations()) {
    std::string location = files::join(library, folder);
    auto entries = fileSystem.list(location);
    // A folder that cannot be listed is passed over, so one failure does not lose the finds from
    // the others.
    if (!entries.ok()) continue;
    for (const auto& entry : *entries.value) {
      if (matches(entry.name, bundleID, rule)) found.push_back(files::join(location, entry.name));
    }
  }
  return found;
}

std::vector<std::string> findByName(const std::vector<std::string>& names,
                                    const std::string& library,
                                    const files::FileSystem& fileSystem) {
  std::set<std::string, std::less<>> wanted;
  for (const auto& name : names) {
    std::string lower = text::lowercased(name);
    // Short names and shared folder names are too likely to hit something else: "Abc" has three
    // characters and is dropped, as is "Adobe".
    if (codePoints(lower) < 4 || sharedVendorFolders().contains(lower)) continue;
    wanted.insert(std::move(lower));
  }
  std::vector<std::string> found;
  if (wanted.empty()) return found;
  for (const char* folder : {"Application Support", "Caches", "Logs"}) {
    std::string location = files::join(library, folder);
    auto entries = fileSystem.list(location);
    if (!entries.ok()) continue;
    for (const auto& entry : *entries.value) {
      if (wanted.contains(text::lowercased(entry.name))) {
        found.push_back(files::join(location, entry.name));
      }
    }
  }
  return found;
}

CleanupScope scope(const std::string& home) {
  std::vector<std::string> roots{"/Applications", files::join(home, "Applications")};
  for (const auto& [folder, rule] : locations()) {
    // The paths from find fall under these roots only if its `library` argument is the Library
    // folder of this same home.
    roots.push_back(files::join(files::join(home, "Library"), folder));
  }
  return {"Uninstall", std::move(roots), CleanupScope::Any{}, {}};
}

CleanupScope appScope(const std::string& home) {
  return {"Applications",
          {"/Applications", files::join(home, "Applications")},
          CleanupScope::PathExtension{"app"},
          {}};
}

}  // namespace kelvo::AppLeftovers
