/*
 * Sorts a file path into a kind by its extension or name, looks up the labels and actions for that
 * kind, and turns raw numbers and origin texts into the words a panel shows. A path first loses
 * its trailing slashes, then is matched against constant sets, and the resulting kind indexes
 * tables laid out in enum order. Origin texts are repaired and trimmed, then tried as web address,
 * mail sender and plain text, in that order. Calls share only constant data, so they may come in
 * any order.
 */
#include "Finder/QuickLookPeek.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "Platform/ByteCount.h"
#include "Platform/Files.h"
#include "Platform/Numeric.h"
#include "Platform/Text.h"
#include "Platform/Url.h"

namespace kelvo {
namespace {

using NameSet = std::set<std::string, std::less<>>;

// Indexed by the enum's numeric value, so the entries must keep the declaration order of PeekKind.
// peekKindFromString compares against these same spellings, so changing one also changes what
// parses.
constexpr std::array<std::string_view, 7> kKindNames = {"image", "pdf",    "video", "audio",
                                                        "text",  "folder", "other"};
constexpr std::array<std::string_view, 7> kKindLabels = {"Image", "PDF",    "Video",   "Audio",
                                                         "Text",  "Folder", "Document"};
// In the declaration order of PeekAction, like the titles below. A new action needs its place in
// both tables and in PeekActions::allCases, which peekActionFromString walks.
constexpr std::array<std::string_view, 10> kActionNames = {
    "copyText", "copyImage",   "blurShare",    "sendLinear",   "sendSlack",
    "convert",  "makeSnippet", "renameClaude", "openTerminal", "openEditor"};
constexpr std::array<std::string_view, 10> kActionTitles = {
    "Copy Text", "Copy Image",   "Blur & Share",       "Send to Linear",   "Send to Slack",
    "Convert",   "Make Snippet", "Rename with Claude", "Open in Terminal", "Open in Editor"};

// Stops at one character, so "/" stays "/" while "/a/b//" becomes "/a/b". The result views the
// caller's bytes and must not outlive them.
std::string_view peekedPathWithoutSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

std::string extensionOf(std::string_view path) {
  return text::lowercased(files::pathExtension(peekedPathWithoutSlashes(path)));
}

std::string lastComponentOf(std::string_view path) {
  return files::lastPathComponent(peekedPathWithoutSlashes(path));
}

std::string trimmedOf(std::string_view text, std::string_view characters) {
  // Once a first character to keep is found, a last one exists too, so the length below cannot
  // underflow.
  const auto first = text.find_first_not_of(characters);
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(characters) - first + 1));
}

// Every ASCII byte a host may hold as written, so that only the bytes of other characters are
// escaped; an escape already written ("%41") stays as it is.
constexpr url::AllowedBytes kHostBytes{"-._~!$&'()*+,;=%:"};

// The site a web address names, or nothing when the text is no http(s) address with a host.
std::optional<std::string> webHost(const std::string& value) {
  const auto parsed = url::parse(value);
  // Scheme and host are optional in a parsed address, so both are tested before they are
  // dereferenced; an empty host leaves no site to name.
  if (!parsed || !parsed->scheme || !parsed->host || parsed->host->empty()) return std::nullopt;
  const std::string scheme = text::lowercased(*parsed->scheme);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string host = *parsed->host;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);  // an IPv6 address reads without its brackets
  }
  return host;
}

}  // namespace

std::string_view toString(PeekKind kind) {
  return kKindNames[static_cast<std::size_t>(kind)];
}

std::optional<PeekKind> peekKindFromString(std::string_view raw) {
  for (PeekKind kind : PeekKinds::allCases) {
    if (toString(kind) == raw) return kind;
  }
  return std::nullopt;
}

std::string_view label(PeekKind kind) {
  return kKindLabels[static_cast<std::size_t>(kind)];
}

namespace PeekKinds {

const NameSet& imageExtensions() {
  // Built on the first call and constant afterwards; C++ runs the initialisation once even when
  // threads race to it. The sets below work the same way.
  static const NameSet set = {"png",  "jpg", "jpeg", "heic", "heif",
                              "tiff", "tif", "gif",  "webp", "bmp"};
  return set;
}

const NameSet& videoExtensions() {
  static const NameSet set = {"mov", "mp4", "m4v", "avi", "mkv", "webm"};
  return set;
}

const NameSet& audioExtensions() {
  static const NameSet set = {"mp3", "m4a", "wav", "aiff", "aif", "flac", "aac", "caf"};
  return set;
}

const NameSet& proseExtensions() {
  static const NameSet set = {"txt", "md", "markdown", "text", "rtf"};
  return set;
}

const NameSet& packageExtensions() {
  // Consulted only for directories: a plain file ending in "key" skips this set, matches none of
  // the others and ends as other.
  static const NameSet set = {"app",    "key",       "pages",      "numbers",   "rtfd",
                              "bundle", "framework", "playground", "xcodeproj", "photoslibrary"};
  return set;
}

const NameSet& codeExtensions() {
  static const NameSet set = {
      "swift", "json", "js",   "mjs",  "cjs",   "ts",   "tsx",   "jsx", "py",   "rb",      "go",
      "rs",    "c",    "h",    "cc",   "cpp",   "hpp",  "m",     "mm",  "java", "kt",      "kts",
      "sh",    "zsh",  "bash", "fish", "yml",   "yaml", "toml",  "xml", "html", "htm",     "css",
      "scss",  "csv",  "tsv",  "log",  "plist", "ini",  "conf",  "cfg", "sql",  "graphql", "lua",
      "php",   "pl",   "r",    "dart", "scala", "vue",  "svelte"};
  return set;
}

const NameSet& wellKnownTextNames() {
  static const NameSet set = {"Makefile", "Dockerfile", "README", "LICENSE",      "Gemfile",
                              "Podfile",  ".gitignore", ".zshrc", ".editorconfig"};
  return set;
}

PeekKind of(std::string_view path, bool isDirectory) {
  const std::string ext = extensionOf(path);
  // Must come first, so that a folder named "photos.png" is a folder and not an image. "Tool.app"
  // passes on and, matching no later set, ends as other.
  if (isDirectory && !packageExtensions().contains(ext)) return PeekKind::folder;
  if (imageExtensions().contains(ext)) return PeekKind::image;
  if (ext == "pdf") return PeekKind::pdf;
  if (videoExtensions().contains(ext)) return PeekKind::video;
  if (audioExtensions().contains(ext)) return PeekKind::audio;
  if (proseExtensions().contains(ext) || codeExtensions().contains(ext)) return PeekKind::text;
  // The name keeps its case here, unlike the extension, so "Makefile" is text but "makefile" is
  // other.
  if (wellKnownTextNames().contains(lastComponentOf(path))) return PeekKind::text;
  return PeekKind::other;
}

bool isCode(std::string_view path) {
  const std::string ext = extensionOf(path);
  if (codeExtensions().contains(ext)) return true;
  // An extension outside the code set, such as "md", means prose. With no extension every name but
  // "README" gives true, even that of a file which is not text, so the answer is meaningful only
  // for files of kind text.
  if (!ext.empty()) return false;
  return lastComponentOf(path) != "README";
}

}  // namespace PeekKinds

std::string_view toString(PeekAction action) {
  return kActionNames[static_cast<std::size_t>(action)];
}

std::optional<PeekAction> peekActionFromString(std::string_view raw) {
  for (PeekAction action : PeekActions::allCases) {
    if (toString(action) == raw) return action;
  }
  return std::nullopt;
}

std::string_view title(PeekAction action) {
  return kActionTitles[static_cast<std::size_t>(action)];
}

namespace PeekActions {

const std::vector<PeekAction>& available(PeekKind kind) {
  using A = PeekAction;
  // One row per kind in the declaration order of PeekKind, each row in display order. The array is
  // static, so the returned reference stays valid after the call.
  static const std::array<std::vector<PeekAction>, 7> byKind = {{
      {A::copyText, A::copyImage, A::blurShare, A::sendLinear, A::sendSlack, A::convert,
       A::renameClaude},
      {A::copyText, A::sendLinear, A::sendSlack},
      {A::convert},
      {},
      {A::copyText, A::makeSnippet, A::sendLinear, A::sendSlack, A::openEditor},
      {A::openTerminal, A::openEditor},
      {},
  }};
  return byKind[static_cast<std::size_t>(kind)];
}

}  // namespace PeekActions

std::optional<WhereFrom> WhereFrom::describe(const std::vector<std::string>& values) {
  std::vector<std::string> kept;
  for (const auto& value : values) {
    std::string repaired = text::repairUTF8(value);
    std::string trimmed(text::trimWhitespaceAndNewlines(repaired));
    // Blank texts are dropped here, so they do not count as positions below and kept.front() at
    // the end is sure to exist.
    if (!trimmed.empty()) kept.push_back(std::move(trimmed));
  }
  if (kept.empty()) return std::nullopt;

  // A download records the file's own address first and the page it was found on second; the
  // page names the site the user knows.
  std::vector<std::pair<const std::string*, std::string>> web;
  for (const auto& value : kept) {
    // Stores a pointer into kept, which must not change from here on: a growing vector would move
    // its strings.
    if (auto host = webHost(value)) web.emplace_back(&value, std::move(*host));
  }
  if (!web.empty()) {
    const auto& [address, host] = web.size() >= 2 ? web[1] : web[0];
    // Percent-encoded, so that a letter of another script that looks like a Latin one shows
    // as the escape it is ("%d0%b0pple.com", never "аpple.com").
    std::string site = text::lowercased(url::percentEncode(host, kHostBytes));
    // A host that is only "www." keeps it, so the label never reads blank.
    if (site.starts_with("www.") && site.size() > 4) site.erase(0, 4);
    // Only the label is lower-cased and shortened; the link keeps the whole address as trimmed.
    return WhereFrom{std::move(site), *address};
  }

  // A "message:" link may itself contain "@", so it is ruled out here and looked for separately
  // below.
  const auto mail = std::find_if(kept.begin(), kept.end(), [](const std::string& value) {
    return value.find('@') != std::string::npos && !value.starts_with("message:");
  });
  if (mail != kept.end()) {
    const std::string_view beforeAngle = std::string_view(*mail).substr(0, mail->find('<'));
    std::string name = trimmedOf(text::trimWhitespace(beforeAngle), "\"");
    if (name.empty()) name = trimmedOf(*mail, "<> ");
    std::optional<std::string> link;
    const auto message = std::find_if(kept.begin(), kept.end(), [](const std::string& value) {
      return value.starts_with("message:");
    });
    if (message != kept.end()) link = *message;
    return WhereFrom{"Mail from " + name, link};
  }

  const std::string& first = kept.front();
  // 39 characters and the ellipsis make 40, so a cut text is no longer than the longest uncut one.
  if (text::graphemeCount(first) > 40) {
    return WhereFrom{std::string(text::graphemePrefix(first, 39)) + "\u2026", std::nullopt};
  }
  return WhereFrom{first, std::nullopt};
}

namespace PeekNavigator {

std::int64_t step(std::int64_t index, std::int64_t delta, std::int64_t count) {
  // Needed before the clamp, whose behaviour is undefined when the upper bound, here count − 1,
  // lies below 0.
  if (count <= 0) return 0;
  return std::clamp<std::int64_t>(numeric::addSaturating(index, delta), 0, count - 1);
}

IndexRange window(std::int64_t index, std::int64_t count, std::int64_t size) {
  if (size >= count || size <= 0) return {0, std::max<std::int64_t>(count, 0)};
  // Here 0 < size < count, so count − size and start + size stay in range.
  const std::int64_t start =
      std::clamp<std::int64_t>(numeric::subtractSaturating(index, size / 2), 0, count - size);
  // With 12 files and size 5, index 5 starts at 5 − 2 = 3 and shows 3 up to 8; index 11 would
  // start at 9, is held to 7 and shows 7 up to 12.
  return {start, start + size};
}

}  // namespace PeekNavigator

namespace PeekFacts {

std::string size(std::int64_t bytes) {
  return bytecount::text(bytes, bytecount::Style::file);
}

std::optional<std::string> dimensions(std::int64_t width, std::int64_t height) {
  if (width < 1 || height < 1) return std::nullopt;
  return std::to_string(width) + " \u00D7 " + std::to_string(height);
}

std::optional<std::string> pages(std::int64_t count) {
  if (count < 1) return std::nullopt;
  return count == 1 ? "1 page" : std::to_string(count) + " pages";
}

std::optional<std::string> duration(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return std::nullopt;
  const auto whole = numeric::checked<std::int64_t>(std::round(seconds));
  if (!whole) return std::nullopt;
  char buffer[64];
  // The test uses the rounded value, so 3599.6 becomes 3600 and reads "1:00:00", not "60:00". For
  // 3725 the hour form gives 1, then 62 % 60 = 2, then 5: "1:02:05".
  if (*whole < 3600) {
    std::snprintf(buffer, sizeof buffer, "%" PRId64 ":%02" PRId64, *whole / 60, *whole % 60);
  } else {
    std::snprintf(buffer, sizeof buffer, "%" PRId64 ":%02" PRId64 ":%02" PRId64, *whole / 3600,
                  *whole / 60 % 60, *whole % 60);
  }
  return std::string(buffer);
}

// Unlike pages, this has words for every count, zero included, as an empty folder is a fair
// answer.
std::string items(std::int64_t count) {
  return count == 1 ? "1 item" : std::to_string(count) + " items";
}

std::optional<std::string> position(std::int64_t index, std::int64_t count) {
  // An index outside the files would read "0 of 2" or "13 of 12"; inside them, index + 1
  // cannot overflow.
  if (count < 2 || index < 0 || index >= count) return std::nullopt;
  return std::to_string(index + 1) + " of " + std::to_string(count);
}

}  // namespace PeekFacts

}  // namespace kelvo
