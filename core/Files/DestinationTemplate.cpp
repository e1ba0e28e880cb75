/*
 * Builds a destination folder from a template and, separately, judges whether a folder may receive
 * files. `resolve` expands the home prefix first and only then walks the path piece by piece,
 * filling tokens from a table whose client and vendor values have been through `folderName`.
 * `allows` standardises both paths and holds the pieces below home against the refusal lists.
 * `resolve` does not call `allows`, so a caller that needs the refusals has to ask for them
 * itself.
 */
#include "Files/DestinationTemplate.h"

#include <cstdio>
#include <vector>

#include "Platform/Files.h"
#include "Platform/Text.h"

namespace kelvo {
namespace {

constexpr std::size_t maxFolderNameCharacters = 80;

// Empty components vanish, so "/a//b/" gives "a" and "b". The views point into `path`, which has
// to outlive them.
std::vector<std::string_view> pieces(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

std::string twoOrFourDigits(const char* format, int value) {
  char buffer[16];
  // `snprintf` returns a negative length on failure; the empty text this gives makes `resolve`
  // drop the piece.
  int length = std::snprintf(buffer, sizeof buffer, format, value);
  return std::string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

}  // namespace

std::string DestinationTemplate::folderName(std::string_view name) {
  const std::string valid = text::repairUTF8(name);
  std::string cleaned;
  cleaned.reserve(valid.size());
  std::size_t offset = 0;
  while (offset < valid.size()) {
    const std::size_t start = offset;
    const char32_t c = text::nextCodePoint(valid, offset);
    if (c == U'/' || c == U':') {
      cleaned.push_back('-');
    } else if (!text::isControl(c)) {
      cleaned.append(valid, start, offset - start);
    }
  }
  // Blanks go before the dots, since a dot behind a blank is not yet leading. With "/" already
  // replaced, a name such as "../x" ends as "-x" and adds neither a level nor a step up.
  std::string_view trimmed = text::trimWhitespaceAndNewlines(cleaned);
  while (trimmed.starts_with('.')) trimmed.remove_prefix(1);
  return std::string(text::graphemePrefix(trimmed, maxFolderNameCharacters));
}

std::optional<std::string> DestinationTemplate::resolve(std::string_view templateText,
                                                        const FilingTokens& tokens,
                                                        std::string_view home,
                                                        const calendar::TimeZone& timeZone) {
  const std::string_view trimmed = text::trimWhitespaceAndNewlines(templateText);
  if (trimmed.empty()) return std::nullopt;

  struct Token {
    std::string_view text;
    std::optional<std::string> value;
  };
  std::array<Token, 4> table = {Token{"{client}", std::nullopt}, Token{"{vendor}", std::nullopt},
                                Token{"{year}", std::nullopt}, Token{"{month}", std::nullopt}};
  if (tokens.client) table[0].value = folderName(*tokens.client);
  if (tokens.vendor) table[1].value = folderName(*tokens.vendor);
  // A date the calendar cannot place has no year or month: its pieces are dropped.
  if (auto fields = calendar::components(tokens.date, timeZone)) {
    table[2].value = twoOrFourDigits("%04d", fields->year);
    table[3].value = twoOrFourDigits("%02d", fields->month);
  }

  std::string path;
  if (trimmed == "~") {
    path = std::string(home);
  } else if (trimmed.starts_with("~/")) {
    path = std::string(home) + std::string(trimmed.substr(1));
  } else {
    path = std::string(trimmed);
  }
  // Checked after expansion, so a relative `home` is refused too, and so is "~bob/x", which
  // matches neither form above.
  if (!path.starts_with('/')) return std::nullopt;

  std::string out;
  for (std::string_view piece : pieces(path)) {
    bool dropped = false;
    // One missing value is enough: without a vendor, "{vendor}-{year}" goes whole, although the
    // year is known.
    for (const Token& token : table) {
      if (piece.find(token.text) != std::string_view::npos &&
          (!token.value || token.value->empty())) {
        dropped = true;
        break;
      }
    }
    if (dropped) continue;
    // One pass over the piece as written, so a value is never searched for tokens itself.
    std::string filled;
    std::size_t at = 0;
    while (at < piece.size()) {
      const Token* found = nullptr;
      for (const Token& token : table) {
        if (piece.substr(at).starts_with(token.text)) {
          found = &token;
          break;
        }
      }
      if (found) {
        // The value is present, because a piece naming a token without one was dropped above.
        filled += *found->value;
        at += found->text.size();
      } else {
        filled.push_back(piece[at]);
        ++at;
      }
    }
    const std::string_view kept = text::trimWhitespace(filled);
    if (kept.empty()) continue;
    out += '/';
    out += kept;
  }
  return out.empty() ? std::string("/") : out;
}

bool FilingSafety::allows(std::string_view destination, std::string_view home) {
  const std::string h = files::standardizedPath(home);
  if (!h.starts_with('/')) return false;
  const std::string d = files::standardizedPath(destination, h);
  // The character after the home prefix has to be "/", or "/Users/ann2" would pass as lying below
  // "/Users/ann".
  if (d != h && !(d.starts_with(h) && d.size() > h.size() && d[h.size()] == '/')) return false;

  const std::vector<std::string_view> below = pieces(std::string_view(d).substr(h.size()));
  if (below.empty()) return true;
  for (std::string_view piece : below) {
    if (piece.starts_with('.')) return false;
  }
  // Only the first piece counts here, so "~/Work/Library" is not refused by this list.
  for (std::string_view top : protectedTopFolders) {
    if (below.front() == top) return false;
  }
  for (std::string_view piece : below) {
    const std::string extension = text::lowercased(files::pathExtension(piece));
    for (std::string_view package : packageExtensions) {
      if (extension == package) return false;
    }
  }
  return true;
}

}  // namespace kelvo
