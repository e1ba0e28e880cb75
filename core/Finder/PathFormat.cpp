/*
 * Turns selected paths into the text that is copied. A selection is formatted path by path and
 * joined; each path is trimmed of trailing slashes, then handed to the branch for its form. The
 * names, titles and search words of the forms sit in tables indexed by the enum's value, so their
 * order is tied to the order of the enum.
 */
#include "Finder/PathFormat.h"

#include "Platform/Files.h"
#include "Platform/ShellQuote.h"
#include "Platform/Url.h"

namespace kelvo {
namespace {

struct FormatInfo {
  PathFormat format;
  std::string_view id;
  std::string_view title;
  std::string_view copiedTitle;
};

// Entries must stand in enum order, because `info` indexes by the enum's value and does not
// compare `format`. A new form needs its entry at the same position here and in `keywords`.
constexpr std::array<FormatInfo, 6> kInfo = {{
    {PathFormat::posix, "posix", "Path", "Copied path"},
    {PathFormat::tilde, "tilde", "~ Path", "Copied path"},
    {PathFormat::fileURL, "fileURL", "File URL", "Copied file URL"},
    {PathFormat::markdown, "markdown", "Markdown link", "Copied Markdown link"},
    {PathFormat::name, "name", "Name", "Copied name"},
    {PathFormat::shell, "shell", "Shell-quoted path", "Copied path for Terminal"},
}};

const FormatInfo& info(PathFormat format) {
  return kInfo[static_cast<std::size_t>(format)];
}

// Anything outside ASCII (and every byte that is not UTF-8) is quoted, as is "~", which a
// shell would expand at the start of a word.
constexpr shell::BareCharacters kShellBare{"/._-+,@%:=", false, true};

// One pass over the input: replacement text is not scanned again, so a backslash can safely become
// two.
std::string replaceAll(std::string_view text, char from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == from) {
      out += to;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string_view toString(PathFormat format) {
  return info(format).id;
}

std::optional<PathFormat> pathFormatFromString(std::string_view text) {
  for (const auto& i : kInfo) {
    if (i.id == text) return i.format;
  }
  return std::nullopt;
}

std::string_view title(PathFormat format) {
  return info(format).title;
}

std::string_view copiedTitle(PathFormat format) {
  return info(format).copiedTitle;
}

const std::vector<std::string_view>& keywords(PathFormat format) {
  // Same order as the enum, like `kInfo`.
  static const std::array<std::vector<std::string_view>, 6> words = {{
      {"path", "posix", "full path", "absolute"},
      {"tilde", "home", "relative", "short path"},
      {"url", "file url", "file://", "link"},
      {"markdown", "md", "link"},
      {"name", "file name", "filename"},
      {"shell", "terminal", "quoted", "escaped"},
  }};
  return words[static_cast<std::size_t>(format)];
}

namespace PathFormatter {

std::string format(const std::vector<std::string>& paths, PathFormat format,
                   std::string_view home) {
  const std::string_view separator = format == PathFormat::shell ? " " : "\n";
  std::string out;
  bool first = true;
  for (const auto& path : paths) {
    // Skipped before the separator is written, so {"", "/a", "", "/b"} gives "/a" and "/b" with
    // one line feed between them and none in front.
    if (path.empty()) continue;
    if (!first) out += separator;
    out += one(path, format, home);
    first = false;
  }
  return out;
}

std::string one(std::string_view path, PathFormat format, std::string_view home) {
  // Read from the untrimmed path, since trimming removes the slash that marks a folder: "/tmp/"
  // becomes "/tmp" but its file URL is still asked for as a folder's.
  const bool isFolder = path.size() >= 2 && path.back() == '/';
  const std::string t = trimmed(path);
  switch (format) {
    case PathFormat::posix:
      return t;
    case PathFormat::tilde:
      return tilde(t, home);
    case PathFormat::fileURL:
      return url::fileURL(t, isFolder);
    case PathFormat::markdown: {
      // The backslash first, so that the escapes written for the brackets stay single.
      std::string label = replaceAll(displayName(t), '\\', "\\\\");
      // An unescaped bracket in a file name could end the label early; "a[1]" is written as
      // "a\[1\]".
      label = replaceAll(label, '[', "\\[");
      label = replaceAll(label, ']', "\\]");
      // Round brackets delimit the address in Markdown, so they are percent-escaped, which leaves
      // the URL pointing at the same file.
      std::string address = replaceAll(url::fileURL(t, isFolder), '(', "%28");
      address = replaceAll(address, ')', "%29");
      return "[" + label + "](" + address + ")";
    }
    case PathFormat::name:
      return displayName(t);
    case PathFormat::shell:
      return shellQuoted(t);
  }
  // Reached only by a value outside the enum, which then gives the plain trimmed path.
  return t;
}

// Stops at one byte, so "/" and "///" both give "/", and an empty path stays empty.
std::string trimmed(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

std::string tilde(std::string_view path, std::string_view home) {
  return files::abbreviatedPath(path, home);
}

std::string displayName(std::string_view path) {
  const std::string t = trimmed(path);
  // The root has no last component, so it is answered before the lookup.
  if (t == "/") return "/";
  return files::lastPathComponent(t);
}

std::string shellQuoted(std::string_view text) {
  return shell::quoted(text, kShellBare);
}

}  // namespace PathFormatter

}  // namespace kelvo
