/*
 * Works out which project a path or window title belongs to, and decides which context events are
 * kept and with what text. In ProjectResolver, project() prefers the path over the title, and both
 * routes end in ref(), which refuses names too general for a project. ContextPrivacy::filter drops
 * events of excluded apps and private windows, clears title and path for apps that usesTitle does
 * not accept, and passes other window titles and calendar details through scrub. The lookup tables
 * are built on first use and stay constant.
 */
#include "Context/ContextPrivacy.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <string_view>
#include <vector>

#include "Context/ContextRecords.h"
#include "Platform/Files.h"
#include "Platform/Text.h"
#include "Redactor.h"

namespace kelvo {
namespace {

// Calls `visit` on every non-empty ":"-separated piece of `id` until it returns true.
template <class Visit>
bool anyPiece(std::string_view id, Visit&& visit) {
  std::size_t start = 0;
  while (start <= id.size()) {
    std::size_t end = id.find(':', start);
    if (end == std::string_view::npos) end = id.size();
    // The piece is a view into id, valid as long as id's text. "a::b" visits "a" and "b"; an id
    // without pieces gives false.
    if (end > start && visit(id.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

using StringSet = std::set<std::string, std::less<>>;

// Splits at every occurrence of `separator`, keeping empty pieces.
std::vector<std::string_view> splitAll(std::string_view text, std::string_view separator) {
  // The result has at least one piece, an empty one for empty text, and the pieces are views into
  // text. The separator must not be empty, or find would match at start forever.
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end + separator.size();
  }
}

bool isBlank(char32_t c) {
  return text::isWhitespace(c);
}

// The title's " — " then " – " separated pieces, trimmed of blanks, empty ones dropped.
std::vector<std::string> segments(std::string_view title) {
  std::vector<std::string> out;
  for (auto piece : splitAll(title, " \u2014 ")) {
    for (auto inner : splitAll(piece, " \u2013 ")) {
      auto trimmed = text::trim(inner, isBlank);
      if (!trimmed.empty()) out.emplace_back(trimmed);
    }
  }
  return out;
}

bool isLineTerminator(char32_t c) {
  return (c >= 0x0a && c <= 0x0d) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Removes a trailing bracketed part and the blanks before it, as the pattern
// `\s*\[.*\]` anchored at the very end of the text would: the part starts at the first "["
// after the last line break, and "." never crosses a line break. Linear in the text.
std::string withoutTrailingBrackets(std::string_view text) {
  // "kelvo [SSH: box]" becomes "kelvo" and "a [b] c [d]" becomes "a", since the first "[" counts.
  // Text with a blank after the "]" is returned whole.
  if (text.empty() || text.back() != ']') return std::string(text);
  std::size_t lineStart = 0;
  for (std::size_t offset = 0; offset < text.size();) {
    char32_t c = text::nextCodePoint(text, offset);
    // nextCodePoint has moved offset past c, so the last line starts right after the break.
    if (isLineTerminator(c)) lineStart = offset;
  }
  std::size_t open = text.find('[', lineStart);
  if (open == std::string_view::npos || open + 1 >= text.size()) return std::string(text);
  // Works on code points so that a blank of several bytes is removed whole. Line breaks before the
  // bracket go too.
  std::u32string before = text::toCodePoints(text.substr(0, open));
  while (!before.empty() && text::isWhitespaceOrNewline(before.back())) before.pop_back();
  return text::fromCodePoints(before);
}

bool isPlaceholderLetter(char c) {
  return (c >= 'A' && c <= 'Z') || c == '_';
}

}  // namespace

// ---- Project resolver -------------------------------------------------------------------------

std::string toJSON(const ProjectRef& ref) {
  // The keys must match those read in projectRefFromJSON.
  recordjson::Out out = recordjson::Out::object();
  out["key"] = ref.key;
  out["name"] = ref.name;
  recordjson::putOptional(out, "root", ref.root);
  return recordjson::encode(out);
}

ContextDecoded<ProjectRef> projectRefFromJSON(std::string_view json) {
  return contextrecords::decode<ProjectRef>(json, [](const recordjson::In& value) {
    ProjectRef ref;
    ref.key = recordjson::readString(recordjson::required(value, "key"));
    ref.name = recordjson::readString(recordjson::required(value, "name"));
    if (const auto* root = recordjson::optional(value, "root")) {
      ref.root = recordjson::readString(*root);
    }
    return ref;
  });
}

namespace ProjectResolver {

// Bundle identifiers, matched whole and with case. An entry has two effects: filter keeps the
// app's window titles and paths, and fromTitle reads projects from its titles.
const StringSet& editors() {
  static const StringSet apps = {
      "com.microsoft.VSCode", "com.microsoft.VSCodeInsiders", "com.todesktop.230313mzl4w4u92",
      "dev.zed.Zed",          "com.exafunction.windsurf",     "com.sublimetext.4",
      "com.panic.Nova",       "com.jetbrains.intellij",       "com.google.android.studio",
  };
  return apps;
}

const StringSet& terminals() {
  static const StringSet apps = {"com.apple.Terminal", "com.googlecode.iterm2",
                                 std::string(ghosttyBundleID), "dev.warp.Warp-Stable",
                                 std::string(kittyBundleID)};
  return apps;
}

namespace {

// Compared with a lowercased title part, so entries must be lower case. The forms with "-" are how
// login shells name themselves.
const StringSet& shells() {
  static const StringSet names = {"zsh", "-zsh",  "bash", "-bash", "fish",
                                  "sh",  "login", "ssh",  "tmux"};
  return names;
}

// Folder and window names that say nothing about a project. ref compares its lowercased name, so
// an entry with a capital would never match.
const StringSet& generic() {
  static const StringSet names = {
      "desktop",  "downloads", "documents", "home",    "untitled",   "recents",    "applications",
      "library",  "users",     "welcome",   "new tab", "new window", "start page", "icloud drive",
      "airdrop",  "trash",     "tmp",       "private", "var",        "volumes",    "screenshots",
      "pictures", "movies",    "music",     "code",    "src",        "projects",   "developer",
      "repos",    "github",    "git",       "sources", "source",     "lib",        "app",
      "bin",      "build",     "test",      "tests",   "docs",
  };
  return names;
}

const StringSet& editorNames() {
  static const StringSet names = {"visual studio code", "cursor",       "zed",
                                  "windsurf",           "sublime text", "nova"};
  return names;
}

// Stops at one character so that "/" stays the root instead of becoming empty.
std::string_view withoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

bool isBundle(std::string_view folder) {
  folder = withoutTrailingSlashes(folder);
  return folder.ends_with(".xcodeproj") || folder.ends_with(".xcworkspace");
}

}  // namespace

// Looked up once per process and empty when the lookup fails; ref then skips its comparison.
const std::string& loginName() {
  static const std::string name = [] {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit, hence the fallback size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, so found must be tested as well.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_name) {
      return std::string();
    }
    // Copied because pw_name points into buffer, which ends with this lambda.
    return std::string(found->pw_name);
  }();
  return name;
}

bool usesTitle(std::string_view bundleID) {
  return bundleID == "com.apple.dt.Xcode" || bundleID == "com.apple.finder" ||
         editors().contains(bundleID) || terminals().contains(bundleID);
}

// The common gate for names from paths and titles. " My App " gives the key "my-app" and the name
// "My App"; 40 characters pass and 41 do not.
std::optional<ProjectRef> ref(std::string_view name, std::optional<std::string> root) {
  std::string trimmed(text::trimWhitespaceAndNewlines(name));
  std::string lower = text::lowercased(trimmed);
  // The empty test comes first because front() needs a character.
  if (trimmed.empty() || text::graphemeCount(trimmed) > 40 || trimmed.front() == '.' ||
      generic().contains(lower)) {
    return std::nullopt;
  }
  // Keeps the home folder, usually named after the login, from counting as a project.
  if (!loginName().empty() && lower == text::lowercased(loginName())) return std::nullopt;
  std::string key = lower;
  std::replace(key.begin(), key.end(), ' ', '-');
  return ProjectRef{std::move(key), std::move(trimmed), std::move(root)};
}

// When isFolder is absent, an extension marks a file, except on Xcode bundles. "/w/kelvo/main.cpp"
// gives the project "kelvo" with the root "/w/kelvo".
std::optional<ProjectRef> fromPath(std::string_view path, std::optional<bool> isFolder) {
  std::string folder(withoutTrailingSlashes(files::expandTilde(std::string(path))));
  if (isFolder.has_value()) {
    if (!*isFolder) folder = files::parentPath(folder);
  } else if (!files::pathExtension(folder).empty() && !isBundle(folder)) {
    folder = files::parentPath(folder);
  }
  // The project is the folder that holds the bundle: "/w/App/App.xcodeproj" gives "/w/App".
  if (isBundle(folder)) folder = files::parentPath(folder);
  return ref(files::lastPathComponent(folder), folder);
}

std::optional<ProjectRef> fromTitle(const std::optional<std::string>& bundleID,
                                    const std::optional<std::string>& title) {
  if (!bundleID || !title || title->empty()) return std::nullopt;
  const std::string& app = *bundleID;
  std::vector<std::string> parts = segments(*title);
  if (app == "com.apple.dt.Xcode") {
    if (parts.size() < 2) return std::nullopt;
    return ref(parts.front(), std::nullopt);
  }
  if (editors().contains(app)) {
    // Without dash-separated parts the whole title is split again at " - ". Empty pieces are kept
    // this time; an empty name is refused later by ref.
    if (parts.size() < 2) {
      parts.clear();
      for (auto piece : splitAll(*title, " - ")) parts.emplace_back(text::trim(piece, isBlank));
    }
    if (parts.size() < 2) return std::nullopt;
    std::string cleaned = withoutTrailingBrackets(parts.back());
    // When the title ends in the editor's name, the project stands before it: "main.ts - site -
    // zed" gives "site". Otherwise the last part is the project.
    if (editorNames().contains(text::lowercased(cleaned))) {
      // A file name followed by the editor's name names no project.
      if (parts.size() == 2) return std::nullopt;
      return ref(parts[parts.size() - 2], std::nullopt);
    }
    return ref(cleaned, std::nullopt);
  }
  if (terminals().contains(app)) {
    // The first word that looks like a path decides, even if ref then refuses it. Passing true
    // keeps a folder with a dot in its name from being taken for a file.
    for (auto word : splitAll(*title, " ")) {
      if (word.empty() || !(word.starts_with("~/") || word.starts_with("/"))) continue;
      std::string path(word);
      std::erase(path, ':');
      return fromPath(path, true);
    }
    if (parts.size() < 2 || shells().contains(text::lowercased(parts.front()))) {
      return std::nullopt;
    }
    return ref(parts.front(), std::nullopt);
  }
  if (app == "com.apple.finder") return ref(*title, std::nullopt);
  return std::nullopt;
}

// The path wins because it also gives a root. The title lends its spelling only when the keys
// agree: "My App" with "/w/my-app" yields the name "My App" and that root. A refused path falls
// back to the title.
std::optional<ProjectRef> project(const std::optional<std::string>& bundleID,
                                  const std::optional<std::string>& title,
                                  const std::optional<std::string>& path) {
  auto fromTheTitle = fromTitle(bundleID, title);
  if (path && !path->empty()) {
    if (auto fromThePath = fromPath(*path, std::nullopt)) {
      if (fromTheTitle && fromTheTitle->key == fromThePath->key) {
        fromThePath->name = fromTheTitle->name;
      }
      return fromThePath;
    }
  }
  return fromTheTitle;
}

// Looks in this folder alone; its signature fits root's isRoot, and root does the climbing.
bool hasMarker(const std::string& folder) {
  for (const char* marker : {".git", "Package.swift", "package.json", "Cargo.toml", "go.mod",
                             "pyproject.toml", "Gemfile"}) {
    if (files::exists(files::join(folder, marker))) return true;
  }
  return false;
}

std::optional<std::string> root(std::string_view path, std::string_view home,
                                const std::function<bool(const std::string&)>& isRoot) {
  std::string folder =
      files::pathExtension(path).empty() ? std::string(path) : files::parentPath(path);
  std::size_t homeLength = text::graphemeCount(home);
  while (true) {
    // Compares lengths, not prefixes, so the search ends before home itself. With home
    // "/Users/me", "/Users/me/a/b/c.cpp" tries "/Users/me/a/b", then "/Users/me/a", then gives up.
    if (homeLength >= text::graphemeCount(folder) || folder == "/") return std::nullopt;
    if (isRoot(folder)) return folder;
    std::string up = files::parentPath(folder);
    // A parent equal to the folder means the top is reached; without this test the loop would not
    // end.
    if (up == folder) return std::nullopt;
    folder = std::move(up);
  }
}

}  // namespace ProjectResolver

// ---- Privacy filter ---------------------------------------------------------------------------

std::string ContextPrivacy::scrub(std::string_view text) {
  // Redaction must precede the cut, since a shortened value might no longer be recognized.
  std::string redacted = Redactor::redact(text).text;
  std::string trimmed(text::trimWhitespaceAndNewlines(redacted));
  constexpr std::size_t maxCharacters = 120;
  if (text::graphemeCount(trimmed) <= maxCharacters) return trimmed;
  std::size_t cut = text::graphemePrefix(trimmed, maxCharacters).size();
  // A cut inside a "[KIND]" placeholder moves back to just before it.
  std::size_t open = trimmed.rfind('[', cut == 0 ? 0 : cut - 1);
  if (open != std::string::npos && open < cut) {
    std::size_t close = open + 1;
    while (close < trimmed.size() && isPlaceholderLetter(trimmed[close])) ++close;
    // Applies only when the "]" lies at or past the cut. In plain ASCII the cut is at 120: an
    // "[EMAIL]" opening at 116 closes at 122 and is dropped, while one opening at 113 closes at
    // 119 and stays.
    if (close < trimmed.size() && trimmed[close] == ']' && close > open + 1 && close >= cut) {
      std::string kept(text::trimWhitespaceAndNewlines(std::string_view(trimmed).substr(0, open)));
      return kept + "\u2026";
    }
  }
  return trimmed.substr(0, cut) + "\u2026";
}

// Works on its own copy of the event; nullopt means the event is dropped.
std::optional<ContextEvent> ContextPrivacy::filter(ContextEvent event) const {
  using Kind = ContextEvent::Kind;
  auto excluded = [&] {
    return alwaysExcluded().contains(event.subject) || userExcluded.contains(event.subject);
  };
  // A kind without a case here passes unchanged, so a new kind that carries titles or app names
  // needs its own.
  switch (event.kind) {
    case Kind::appActivated:
    case Kind::appLaunched:
    case Kind::capture:
    case Kind::copy:
      if (excluded()) return std::nullopt;
      return event;
    case Kind::window:
      // The title is tested before scrub, whose cut could remove a mark that isPrivateWindow
      // expects at the end.
      if (excluded() || isPrivateWindow(event.detail)) return std::nullopt;
      if (ProjectResolver::usesTitle(event.subject)) {
        if (event.detail) event.detail = scrub(*event.detail);
      } else {
        event.detail.reset();
        event.path.reset();
      }
      return event;
    case Kind::calendar:
      if (event.detail) event.detail = scrub(*event.detail);
      return event;
    case Kind::action:
      if (!allowsAction(event.subject)) return std::nullopt;
      return event;
    default:
      return event;
  }
}

// Matched exactly and with case. The user's set adds to this list and cannot lift an entry from
// it.
const std::set<std::string>& ContextPrivacy::alwaysExcluded() {
  static const std::set<std::string> apps = {
      "com.1password.1password", "com.agilebits.onepassword7",      "com.agilebits.onepassword-osx",
      "com.bitwarden.desktop",   "com.apple.keychainaccess",        "com.apple.Passwords",
      "com.lastpass.LastPass",   "com.dashlane.dashlanephonefinal", "org.keepassxc.keepassxc",
      "com.apple.SecurityAgent", "com.apple.loginwindow",
  };
  return apps;
}

// An event source without a bundle identifier is allowed.
bool ContextPrivacy::allows(const std::optional<std::string>& bundleID) const {
  if (!bundleID) return true;
  if (alwaysExcluded().contains(*bundleID)) return false;
  return !userExcluded.contains(*bundleID);
}

bool ContextPrivacy::allowsAction(std::string_view actionID) const {
  return !anyPiece(actionID, [&](std::string_view piece) {
    // alwaysExcluded's set has no transparent comparison, so the lookup needs a std::string.
    std::string key(piece);
    return alwaysExcluded().contains(key) || userExcluded.contains(key);
  });
}

// The whole identifier is compared first, which also covers an app name containing ":". Pieces
// must be equal: "open:com.ab" does not mention "com.a".
bool ContextPrivacy::mentions(std::string_view actionID, std::string_view app) {
  if (actionID == app) return true;
  return anyPiece(actionID, [&](std::string_view piece) { return piece == app; });
}

bool ContextPrivacy::isPrivateWindow(const std::optional<std::string>& title) {
  if (!title) return false;
  std::string lower = text::lowercased(*title);
  // Views lower, which must stay alive and unchanged through both loops.
  std::string_view text(lower);
  // Browsers mark such windows with words of their own; these are the marks in use.
  constexpr std::array<std::string_view, 4> inside = {"private browsing", "incognito", "(private)",
                                                      "inprivate"};
  for (auto mark : inside) {
    if (text.find(mark) != std::string_view::npos) return true;
  }
  // These count only at the end: "notes - private" matches and "private notes" does not.
  constexpr std::array<std::string_view, 2> endings = {"\u2014 private", "- private"};
  for (auto mark : endings) {
    if (text.ends_with(mark)) return true;
  }
  return false;
}

}  // namespace kelvo
