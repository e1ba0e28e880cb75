// The forms in which the paths of items selected in the Finder are copied: the plain path,
// the path with the home folder as "~", a file URL, a Markdown link, the bare name, or a word
// quoted for a shell.
//
// Pure functions of their arguments (the home folder is one), safe from any thread. Paths keep
// their exact bytes, whether or not they are UTF-8: the file URL escapes them and the shell
// word quotes them, so either gives the very same bytes back.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

enum class PathFormat { posix, tilde, fileURL, markdown, name, shell };

namespace PathFormats {

inline constexpr std::array<PathFormat, 6> allCases = {PathFormat::posix,   PathFormat::tilde,
                                                       PathFormat::fileURL, PathFormat::markdown,
                                                       PathFormat::name,    PathFormat::shell};

}  // namespace PathFormats

// The raw value, also the id: "posix", "tilde", "fileURL", "markdown", "name", "shell".
std::string_view toString(PathFormat format);
// The format of exactly one of those six texts (letter case matters), or nothing.
std::optional<PathFormat> pathFormatFromString(std::string_view text);

// What a list of choices calls the form ("Path", "~ Path", …).
std::string_view title(PathFormat format);
// The confirmation shown after copying ("Copied path", "Copied file URL", …).
std::string_view copiedTitle(PathFormat format);
// The lower-case words under which a search finds the form, in order.
const std::vector<std::string_view>& keywords(PathFormat format);

namespace PathFormatter {

// The text to copy for a selection: each non-empty path in `format`, joined by one space for
// `shell` and by a line feed otherwise; no paths give "".
std::string format(const std::vector<std::string>& paths, PathFormat format, std::string_view home);

// One path in one form. A path of two or more bytes ending in "/" names a folder; trailing
// "/" are trimmed before the path is formed.
std::string one(std::string_view path, PathFormat format, std::string_view home);

// The path without trailing "/" ("/" stays "/").
std::string trimmed(std::string_view path);

// The path with the home folder written "~" when it is the home folder or lies under it;
// unchanged otherwise, or when the home folder is empty or "/".
std::string tilde(std::string_view path, std::string_view home);

// The last component of the trimmed path; "/" for the root.
std::string displayName(std::string_view path);

// The text as one shell word: unchanged when it is not empty and every byte is an ASCII
// letter, digit or one of "/._-+,@%:="; otherwise in single quotes ("''" for the empty text).
std::string shellQuoted(std::string_view text);

}  // namespace PathFormatter

}  // namespace kelvo
