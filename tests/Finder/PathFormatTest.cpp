/*
 * Checks how paths are turned into text for copying: plain, with a tilde, as a file URL, as a
 * Markdown link, as a bare name or quoted for a shell. Tables fix the exact output for chosen
 * paths. For quoting and URLs, bash, python3 and gio then act as independent readers that must get
 * the original path back, so those tests need these programs on the machine. Random paths for bash
 * and python3 come from one seeded generator, and results travel separated by NUL bytes, which no
 * path can contain.
 */
#include "Finder/PathFormat.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using PathFormatter::displayName;
using PathFormatter::one;
using PathFormatter::shellQuoted;
using PathFormatter::tilde;
using PathFormatter::trimmed;

TEST(PathFormat, NamesItsFormsWithTitlesAndKeywords) {
  // This stops the test on a wrong count, so the index into allCases below cannot run past its
  // end.
  ASSERT_EQ(PathFormats::allCases.size(), 6U);
  const std::tuple<PathFormat, std::string, std::string, std::string> cases[] = {
      {PathFormat::posix, "posix", "Path", "Copied path"},
      {PathFormat::tilde, "tilde", "~ Path", "Copied path"},
      {PathFormat::fileURL, "fileURL", "File URL", "Copied file URL"},
      {PathFormat::markdown, "markdown", "Markdown link", "Copied Markdown link"},
      {PathFormat::name, "name", "Name", "Copied name"},
      {PathFormat::shell, "shell", "Shell-quoted path", "Copied path for Terminal"},
  };
  // Walks allCases in step with the table, so the table must list the forms in the same order.
  std::size_t i = 0;
  for (const auto& [format, id, t, copied] : cases) {
    EXPECT_EQ(PathFormats::allCases[i++], format);
    EXPECT_EQ(toString(format), id);
    EXPECT_EQ(pathFormatFromString(id), format);
    EXPECT_EQ(title(format), t);
    EXPECT_EQ(copiedTitle(format), copied);
  }
  EXPECT_EQ(pathFormatFromString("Posix"), std::nullopt);
  EXPECT_EQ(pathFormatFromString("fileurl"), std::nullopt);
  EXPECT_EQ(pathFormatFromString(""), std::nullopt);
  EXPECT_EQ(keywords(PathFormat::fileURL),
            (std::vector<std::string_view>{"url", "file url", "file://", "link"}));
  EXPECT_EQ(keywords(PathFormat::markdown),
            (std::vector<std::string_view>{"markdown", "md", "link"}));
  EXPECT_EQ(keywords(PathFormat::shell),
            (std::vector<std::string_view>{"shell", "terminal", "quoted", "escaped"}));
  EXPECT_EQ(keywords(PathFormat::name).size(), 3U);
  EXPECT_EQ(keywords(PathFormat::posix).size(), 4U);
  EXPECT_EQ(keywords(PathFormat::tilde).front(), "tilde");
}

TEST(PathFormatter, TrimsTildesAndNames) {
  EXPECT_EQ(trimmed("/"), "/");
  EXPECT_EQ(trimmed("///"), "/");
  EXPECT_EQ(trimmed("/a//"), "/a");
  EXPECT_EQ(trimmed(""), "");
  // A home matches only up to a whole path component: "/Users/meg/a" starts with the letters of
  // "/Users/me" but goes on with "g", so it stays. A home of "/" or "" shortens nothing. The
  // comparison is on bytes, so a home that is not valid UTF-8 still works.
  const std::tuple<std::string, std::string, std::string> tildes[] = {
      {"/Users/me", "/Users/me/", "~"},
      {"/Users/me/Documents/a.txt", "/Users/me/", "~/Documents/a.txt"},
      {"/Users/meg/a", "/Users/me/", "/Users/meg/a"},
      {"/Users/me/a", "/", "/Users/me/a"},
      {"/Users/me/a", "", "/Users/me/a"},
      {"/Users/me/", "/Users/me", "~/"},  // the path itself is not trimmed here
      {"/Users/me\xff/a", "/Users/me\xff", "~/a"},
  };
  for (const auto& [path, home, expected] : tildes) {
    EXPECT_EQ(tilde(path, home), expected) << path << " home " << home;
  }
  EXPECT_EQ(displayName("/"), "/");
  EXPECT_EQ(displayName("/Users/me/Folder/"), "Folder");
  EXPECT_EQ(displayName("a.txt"), "a.txt");
}

TEST(PathFormatter, FormsOnePath) {
  // A trailing slash survives only in the file URL, where it marks a folder; the other forms
  // tested with one drop it. Parentheses stay plain in a file URL but become %28 and %29 in a
  // Markdown link, where a bare ")" could end the target early. A percent sign becomes %25, or it
  // would be read back as the start of an escape.
  const std::tuple<std::string, PathFormat, std::string> cases[] = {
      {"/Users/me/Projects/", PathFormat::tilde, "~/Projects"},
      {"/Users/me/Projects/", PathFormat::posix, "/Users/me/Projects"},
      {"/Users/me/My File (1).txt", PathFormat::markdown,
       "[My File (1).txt](file:///Users/me/My%20File%20%281%29.txt)"},
      {"/Users/me/[draft] a].txt", PathFormat::markdown,
       "[\\[draft\\] a\\].txt](file:///Users/me/%5Bdraft%5D%20a%5D.txt)"},
      {"/Users/me/Folder/", PathFormat::fileURL, "file:///Users/me/Folder/"},
      {"/Users/me/Folder", PathFormat::fileURL, "file:///Users/me/Folder"},
      {"/", PathFormat::fileURL, "file:///"},
      {"/a/b?c#d%e f", PathFormat::fileURL, "file:///a/b%3Fc%23d%25e%20f"},
      {"/a/caf\u00E9\xff", PathFormat::fileURL, "file:///a/caf%C3%A9%FF"},
      {"/a/(x)'!", PathFormat::fileURL, "file:///a/(x)'!"},
      {"/Users/me/Folder/", PathFormat::name, "Folder"},
      {"/Users/me/My File.txt", PathFormat::shell, "'/Users/me/My File.txt'"},
      {"/Users/me/Folder/", PathFormat::shell, "/Users/me/Folder"},
  };
  for (const auto& [path, format, expected] : cases) {
    EXPECT_EQ(one(path, format, "/Users/me"), expected) << path << " as " << toString(format);
  }
}

// A name ending in a backslash would escape the closing bracket of the label and break the
// link; the backslash is escaped first, so the escapes of the brackets stay single.
TEST(PathFormatter, MarkdownLabelEscapesBackslashes) {
  EXPECT_EQ(one("/tmp/back\\", PathFormat::markdown, ""), "[back\\\\](file:///tmp/back%5C)");
  // The backslash doubles and the bracket adds one of its own, so three stand before "[". Escaping
  // the brackets first would double their escapes too and leave four, with the bracket bare again.
  EXPECT_EQ(one("/tmp/a\\[b]", PathFormat::markdown, ""),
            "[a\\\\\\[b\\]](file:///tmp/a%5C%5Bb%5D)");
}

TEST(PathFormatter, FormatsASelection) {
  // The empty path must be dropped before formatting, since quoting it would add a stray '' to the
  // shell line. Shell words are joined by spaces so that they read as arguments of one command,
  // the other forms by newlines.
  const std::vector<std::string> paths = {"/a", "", "/b c"};
  EXPECT_EQ(PathFormatter::format(paths, PathFormat::shell, "/home/me"), "/a '/b c'");
  EXPECT_EQ(PathFormatter::format(paths, PathFormat::name, "/home/me"), "a\nb c");
  EXPECT_EQ(PathFormatter::format(paths, PathFormat::fileURL, "/home/me"),
            "file:///a\nfile:///b%20c");
  EXPECT_EQ(PathFormatter::format({}, PathFormat::posix, "/home/me"), "");
  EXPECT_EQ(PathFormatter::format({"", ""}, PathFormat::shell, "/home/me"), "");
}

TEST(PathFormatter, ShellQuotesUnlessEveryByteIsSafe) {
  // Inside single quotes a quote cannot be escaped, so "it's" closes the quotes, adds \' and opens
  // them again. "~/a" is quoted because the shell would otherwise expand the tilde, and empty text
  // becomes '' so that it still counts as a word.
  const std::pair<std::string, std::string> cases[] = {
      {"/Users/me/report-2024_v1.txt", "/Users/me/report-2024_v1.txt"},
      {"a+b,c@d%e:f=g", "a+b,c@d%e:f=g"},
      {"/Users/me/My File.txt", "'/Users/me/My File.txt'"},
      {"it's", "'it'\\''s'"},
      {"caf\u00E9", "'caf\u00E9'"},
      {"cafe\u0301", "'cafe\u0301'"},
      {"~/a", "'~/a'"},
      {"", "''"},
      {"\xff", "'\xff'"},
      {"$(id)", "'$(id)'"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(shellQuoted(text), expected) << text;
}

// Builds paths from pieces that are hard to quote or encode: quotes, expansions, control
// characters and UTF-8 sequences cut short. Every second path starts with "/", the others with
// whatever piece comes first.
std::vector<std::string> randomPaths(std::size_t count) {
  static const std::vector<std::string> pieces = {
      "a",  "Z",     "9",    "/", ".",      "-",       "_",    " ",     "'",        "''", "\"",
      "\n", "$(id)", "`id`", "~", "\u00E9", "e\u0301", "\xff", "\xc3",  "\xe2\x82", "\\", "*",
      "?",  "!",     "#",    "%", "=",      "$HOME",   "\t",   "&",     ";",        "|",  "<",
      ">",  "{",     "}",    "[", "]",      "(",       ")",    "\u6587"};
  std::mt19937 random(43);  // fixed, so a failure can be repeated
  // The standard leaves the algorithm of these distributions to the library, so the same seed
  // gives the same paths only with the same standard library.
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
  // At least one piece keeps each path non-empty, which the call to front() in the URL test relies
  // on.
  std::uniform_int_distribution<int> length(1, 12);
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < count; ++i) {
    std::string path = i % 2 ? "/" : "";
    for (int n = length(random); n > 0; --n) path += pieces[piece(random)];
    paths.push_back(path);
  }
  return paths;
}

// Each part ends at a NUL, and text after the last one is dropped: "a\0b\0" gives two parts, not
// three. Empty parts between two NULs are kept, so the count still matches the input.
std::vector<std::string> splitOnNul(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
    parts.push_back(text.substr(start, end - start));
  }
  return parts;
}

// One bash run prints every quoted word back; each must give its path byte for byte.
TEST(PathFormatterOutside, BashReadsEveryShellWordBackExactly) {
  const auto paths = randomPaths(1000);
  std::string script;
  // The path is an argument to %s and not the format itself, so a percent sign or backslash in it
  // prints unchanged. NUL ends each word because the paths may contain newlines. The whole script
  // is a single argument of bash, so a much larger count could exceed the system's limit on
  // argument length.
  for (const auto& path : paths) script += "printf '%s\\0' " + shellQuoted(path) + "\n";
  auto result = test::run({"bash", "-c", script});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto printed = splitOnNul(result.out);
  ASSERT_EQ(printed.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(printed[i], paths[i]) << "quoted as " << shellQuoted(paths[i]);
  }
}

// One python run decodes the path part of every file URL; each must give its path back.
TEST(PathFormatterOutside, FileUrlsDecodeToTheirPathBytes) {
  auto paths = randomPaths(1000);
  for (auto& path : paths) {
    // A relative path would be resolved to an absolute one and could not come back as it was.
    if (path.front() != '/') path.insert(0, "/");
  }
  std::string input;
  // The NUL is added as a char; a "\0" literal would count as an empty string and add nothing.
  for (const auto& path : paths) input += one(path, PathFormat::fileURL, "") + '\0';
  test::RunOptions options;
  options.input = input;
  // Decoding as ASCII fails on a raw byte that was not escaped, and the assert catches a "?" or
  // "#" left bare, which would split the path. The [:-1] drops the empty piece after the last NUL.
  auto result = test::run(
      {"python3", "-c",
       "import sys, urllib.parse\n"
       "for u in sys.stdin.buffer.read().split(b'\\0')[:-1]:\n"
       "    s = urllib.parse.urlsplit(u.decode('ascii'))\n"
       "    assert s.scheme == 'file' and s.netloc == '' and not s.query and not s.fragment, u\n"
       "    sys.stdout.buffer.write(urllib.parse.unquote_to_bytes(s.path) + b'\\0')\n"},
      options);
  ASSERT_EQ(result.status, 0) << result.err;
  const auto decoded = splitOnNul(result.out);
  ASSERT_EQ(decoded.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // Trailing "/" mark a folder, whose URL ends in one "/".
    std::string expected = trimmed(paths[i]);
    // "/a//" trims to "/a" and gets one slash back, while "///" trims to "/" and must not become
    // "//".
    if (paths[i].size() >= 2 && paths[i].back() == '/' && expected != "/") expected += '/';
    EXPECT_EQ(decoded[i], expected) << one(paths[i], PathFormat::fileURL, "");
  }
}

// Real files with such names: one gio run must find each by its URL.
TEST(PathFormatterOutside, GioFindsRealFilesByTheirUrls) {
  test::TempDir dir;
  const std::vector<std::string> names = {
      "My File (1).txt", "it's",      "new\nline",    "$(id)",          "`id`",
      "~home",           "caf\u00E9", "cafe\u0301",   "\xff\xfe bytes", "50% off?#frag",
      "back\\slash",     "[x]",       "\u6587\u4EF6", "a;b&c=d"};
  std::vector<std::string> argv = {"gio", "info", "-a", "standard::name"};
  for (const auto& name : names) {
    const std::string path = dir.file(name);
    // The temporary stream closes at the end of the statement, so the file is complete before gio
    // runs. The name with raw bytes needs a file system that accepts names that are not UTF-8.
    std::ofstream(path) << "x";
    argv.push_back(one(path, PathFormat::fileURL, ""));
  }
  argv.push_back(one(dir.path() + "/", PathFormat::fileURL, ""));
  auto result = test::run(argv);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  std::size_t found = 0;
  // Counts the lines that start with "uri: ", one for each file found. With the 14 names and the
  // folder itself, 15 are expected.
  for (std::size_t at = 0; (at = result.out.find("\nuri: ", at)) != std::string::npos; ++at) {
    ++found;
  }
  EXPECT_EQ(found, names.size() + 1);
}

// The working directory is not known in advance, so only the start and the end of the URL are
// checked.
TEST(PathFormatter, RelativePathsGiveAbsoluteUrls) {
  const std::string url = one("rel/a b", PathFormat::fileURL, "");
  EXPECT_TRUE(url.starts_with("file:///")) << url;
  EXPECT_TRUE(url.ends_with("/rel/a%20b")) << url;
}

}  // namespace
}  // namespace kelvo
