/*
 * Finds what removed apps left behind by comparing names and paths with what is still there.
 * candidates lists the Library folders, reduces each entry name to a bundle identifier, and keeps
 * the entry's path only if the identifier is neither protected nor owned and the entry has been
 * quiet long enough. Ownership is answered by an InstalledIndex built once from the installed
 * identifiers, in lower case like the texts it is asked about. Launch agents take another path:
 * find reads each property list, gets its program, and reports the agent when nothing exists
 * there. Doubtful or unreadable input leaves an entry out.
 */
#include "Health/LeftoverDetector.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cerrno>

#include "Platform/Text.h"

namespace kelvo {

namespace {

constexpr double kSecondsPerDay = 86'400;
// A launch agent's property list is a few hundred bytes; anything far larger is not one.
constexpr std::uint64_t kMaxAgentBytes = 1 << 20;

// Empty pieces are kept: "a..b" gives "a", "" and "b", and an empty text gives one empty piece.
// bundleID depends on that to reject doubled dots. The views point into `text`, which must outlive
// them.
std::vector<std::string_view> pieces(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (true) {
    std::size_t j = text.find('.', i);
    if (j == std::string_view::npos) {
      out.push_back(text.substr(i));
      return out;
    }
    out.push_back(text.substr(i, j - i));
    i = j + 1;
  }
}

// The code points of `piece`, or nothing when it is not valid UTF-8.
std::optional<std::vector<UChar32>> codePoints(std::string_view piece) {
  std::vector<UChar32> out;
  int32_t i = 0;
  auto length = static_cast<int32_t>(piece.size());
  while (i < length) {
    UChar32 c;
    // U8_NEXT moves `i` past the bytes it reads and sets `c` below zero for a malformed sequence.
    U8_NEXT(piece.data(), i, length, c);
    if (c < 0) return std::nullopt;
    out.push_back(c);
  }
  return out;
}

// The first two non-empty pieces: "com.acme.editor" gives "com.acme". An id with fewer than two
// comes back unchanged, so "acme" is its own vendor.
std::string vendorOf(std::string_view id) {
  std::string vendor;
  int taken = 0;
  for (auto piece : pieces(id)) {
    if (piece.empty()) continue;
    if (taken == 2) break;
    if (taken == 1) vendor += '.';
    vendor += piece;
    ++taken;
  }
  return taken < 2 ? std::string(id) : vendor;
}

bool stripSuffix(std::string& name, std::string_view suffix) {
  if (!name.ends_with(suffix)) return false;
  name.resize(name.size() - suffix.size());
  return true;
}

}  // namespace

const std::vector<std::string>& LeftoverDetector::folders() {
  // Built on first use and kept for the life of the program, so the returned reference stays
  // valid. The order here is the order of the results.
  static const std::vector<std::string> table{
      "Application Support", "Caches", "Preferences", "Containers", "Saved Application State",
      "HTTPStorages",        "WebKit", "Logs",        "Cookies"};
  return table;
}

const std::vector<std::string>& LeftoverDetector::protectedPrefixes() {
  // Compared with a lower-cased id, so entries must be lower case. An entry without a closing dot
  // also covers longer words: "com.segment" protects "com.segmentation.tool" too.
  static const std::vector<std::string> table{"com.apple.",
                                              "apple.",
                                              "group.",
                                              "app.kelvo",
                                              "org.sparkle-project",
                                              "com.crashlytics",
                                              "io.sentry",
                                              "com.google.keystone",
                                              "com.google.softwareupdate",
                                              "com.microsoft.autoupdate",
                                              "org.cups",
                                              "org.swift",
                                              "com.plausiblelabs",
                                              "com.segment",
                                              "com.amplitude",
                                              "com.rollbar",
                                              "com.openssh",
                                              "org.mozilla.updater"};
  return table;
}

const std::set<std::string, std::less<>>& LeftoverDetector::hostingNamespaces() {
  // Namespaces shared by unrelated developers. Entries must have the two-piece lower-case form
  // vendorOf returns, since they are looked up whole.
  static const std::set<std::string, std::less<>> table{
      "com.github", "io.github", "com.gitlab", "org.electron", "com.electron", "com.example"};
  return table;
}

std::optional<std::string> LeftoverDetector::bundleID(std::string_view entry) {
  std::string name(entry);
  // The endings are tried once each, in this order, so "com.acme.editor.plist" becomes
  // "com.acme.editor" before its pieces are counted.
  stripSuffix(name, ".plist");
  stripSuffix(name, ".savedState");
  stripSuffix(name, ".binarycookies");
  if (name.ends_with(".localized")) return std::nullopt;
  if (name.find(' ') != std::string::npos || name.find('/') != std::string::npos) {
    return std::nullopt;
  }
  auto parts = pieces(name);
  // Two pieces, as in "com.acme" or "notes.txt", are too little to tell an identifier from an
  // ordinary file name.
  if (parts.size() < 3) return std::nullopt;
  std::vector<std::vector<UChar32>> decoded;
  for (auto part : parts) {
    if (part.empty()) return std::nullopt;
    auto points = codePoints(part);
    if (!points) return std::nullopt;
    for (UChar32 c : *points) {
      // Letters and digits of other scripts pass too, which is why the piece is decoded to code
      // points rather than tested byte by byte.
      if (!(u_isalpha(c) || u_isdigit(c) || c == '-' || c == '_')) return std::nullopt;
    }
    decoded.push_back(std::move(*points));
  }
  const auto& first = decoded.front();
  // Counted in code points. Together with the lower-case test this asks for something like a
  // reversed domain: "com" and "org" pass, "Com", "a" and "backup" do not.
  if (first.size() < 2 || first.size() > 5) return std::nullopt;
  for (UChar32 c : first) {
    if (!text::isLowercase(static_cast<char32_t>(c))) return std::nullopt;
  }
  const auto& last = decoded.back();
  // A long last piece of nothing but hex digits and dashes, such as a 36-character UUID, is taken
  // as machine-made and names no app.
  if (last.size() >= 32) {
    bool generated = true;
    for (UChar32 c : last) {
      bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      if (!hex && c != '-') {
        generated = false;
        break;
      }
    }
    if (generated) return std::nullopt;
  }
  return name;
}

bool LeftoverDetector::isProtected(std::string_view id) {
  std::string lower = text::lowercased(id);
  for (const auto& prefix : protectedPrefixes()) {
    if (lower.starts_with(prefix)) return true;
  }
  // Catches the text anywhere, beyond the prefix "com.apple.": "abc.com.apple.notes" is protected,
  // and so is "com.appleton.tool".
  return lower.find("com.apple") != std::string::npos;
}

InstalledIndex::InstalledIndex(const std::set<std::string>& installed) {
  for (const auto& id : installed) {
    std::string lower = text::lowercased(id);
    // "com.acme.editor.pro" adds "com", "com.acme" and "com.acme.editor"; the full id goes only
    // into ids_.
    for (std::size_t dot = lower.find('.'); dot != std::string::npos;
         dot = lower.find('.', dot + 1)) {
      namespaces_.insert(lower.substr(0, dot));
    }
    vendors_.insert(vendorOf(lower));
    // Moved last, because the steps above still read `lower`.
    ids_.insert(std::move(lower));
  }
}

bool InstalledIndex::owns(std::string_view id) const {
  std::string lower = text::lowercased(id);
  if (ids_.contains(lower)) return true;
  // A companion of an installed app ("<installed>.helper").
  for (std::size_t dot = lower.find('.'); dot != std::string::npos;
       dot = lower.find('.', dot + 1)) {
    // With "com.acme.editor" installed, "com.acme.editor.helper" is found at its third dot. The
    // sets' transparent comparison allows the look-up without making a string for each prefix.
    if (ids_.contains(std::string_view(lower).substr(0, dot))) return true;
  }
  // Named after an installed app's namespace.
  if (namespaces_.contains(lower)) return true;
  // The widest match comes last: with "com.acme.editor" installed, "com.acme.viewer" is owned too.
  // Under a shared namespace that would be wrong, since one installed "com.github" app says
  // nothing about another, so there only the closer matches above count.
  std::string vendor = vendorOf(lower);
  if (LeftoverDetector::hostingNamespaces().contains(vendor)) return false;
  return vendors_.contains(vendor);
}

bool LeftoverDetector::isOwned(std::string_view id, const std::set<std::string>& installed) {
  // Builds a whole index for one question; for many ids, make one InstalledIndex and ask it
  // repeatedly, as candidates does.
  return InstalledIndex(installed).owns(id);
}

std::vector<std::string> LeftoverDetector::candidates(const std::string& library,
                                                      const std::set<std::string>& installed,
                                                      double now, std::int64_t quietDays,
                                                      const files::FileSystem& fileSystem) {
  InstalledIndex index(installed);
  // In seconds, the unit `now` and the modification times must share: 30 days make 2,592,000.
  double quiet = static_cast<double>(quietDays) * kSecondsPerDay;
  std::vector<std::string> kept;
  for (const auto& folder : folders()) {
    std::string location = files::join(library, folder);
    auto entries = fileSystem.list(location);
    if (!entries.ok()) continue;
    for (const auto& entry : *entries.value) {
      auto id = bundleID(entry.name);
      if (!id || isProtected(*id) || index.owns(*id)) continue;
      // An age exactly equal to the quiet time is enough to be kept. An entry without a
      // modification time is not held back, and one dated in the future has a negative age and is
      // skipped when quietDays is positive.
      if (entry.modified && now - *entry.modified < quiet) continue;
      // The path uses the entry's full name, not the identifier, which has lost endings such as
      // ".plist".
      kept.push_back(files::join(location, entry.name));
    }
  }
  return kept;
}

std::optional<std::string> OrphanedLaunchAgents::program(const plist::Dictionary& plist) {
  if (auto found = plist.find("Program"); found != plist.end()) {
    if (const std::string* text = found->second.text()) {
      if (text->starts_with('/')) return *text;
      // A text under Program settles the matter even when it is relative; the arguments are
      // consulted only if Program is missing or not a text.
      return std::nullopt;
    }
  }
  if (auto found = plist.find("ProgramArguments"); found != plist.end()) {
    const plist::Array* list = found->second.array();
    if (list == nullptr || list->empty()) return std::nullopt;
    // One element that is not a text discards the list. This also guarantees that the first
    // element has a text to dereference below.
    for (const auto& element : *list) {
      if (element.text() == nullptr) return std::nullopt;
    }
    const std::string& first = *list->front().text();
    if (first.starts_with('/')) return first;
  }
  return std::nullopt;
}

std::vector<OrphanedLaunchAgents::Agent> OrphanedLaunchAgents::find(
    const std::string& folder, const files::FileSystem& fileSystem) {
  std::vector<Agent> agents;
  auto entries = fileSystem.list(folder);
  if (!entries.ok()) return agents;
  for (const auto& entry : *entries.value) {
    if (files::pathExtension(entry.name) != "plist") continue;
    std::string url = files::join(folder, entry.name);
    auto bytes = fileSystem.readFile(url, kMaxAgentBytes);
    if (!bytes.ok()) continue;
    auto value = plist::parse(*bytes.value);
    if (!value || value->dictionary() == nullptr) continue;
    const plist::Value* label = value->find("Label");
    if (label == nullptr || label->text() == nullptr) continue;
    // The system's own agents are left out whether or not their program exists.
    if (text::lowercased(*label->text()).starts_with("com.apple.")) continue;
    auto path = program(*value->dictionary());
    if (!path) continue;
    // Only "nothing there" makes an agent orphaned: a program we may not examine
    // (EACCES) may well be running, and offering its agent would break it.
    auto there = fileSystem.linkStat(*path);
    // ENOTDIR counts as gone as well: a parent in the path is a plain file, so no program can lie
    // beneath it.
    if (there.ok() || (there.error != ENOENT && there.error != ENOTDIR)) continue;
    agents.push_back({url, *label->text(), *path});
  }
  return agents;
}

}  // namespace kelvo
