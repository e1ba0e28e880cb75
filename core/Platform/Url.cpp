/*
 * Splits URI text into checked parts, and decodes, edits or builds such text. Small character
 * predicates feed `validate`, which handles escapes and non-ASCII bytes itself, and `parse`
 * applies it to the pieces it cuts off from the end of the text towards the front. The two readers
 * of "file" addresses take scheme and path from `parse` and hand the path to a decoder, while
 * `build` sends its finished text back through `parse` before returning it. `queryItems` and
 * `replacingQuery` work on raw text, without checking or encoding it.
 */
#include "Platform/Url.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "Platform/Files.h"
#include "Platform/Utf8.h"

namespace kelvo::url {
namespace {

// Plain range comparisons do not depend on the locale and, unlike std::isalpha, are defined for
// negative char values.
bool isAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isHex(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isUnreserved(char c) {
  return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}
bool isNonAscii(char c) {
  // The cast matters where char is signed: a byte such as 0xC3 would be negative there and never
  // reach 0x80.
  return static_cast<unsigned char>(c) >= 0x80;
}

// Checks that every character of `s` is allowed by `allowed`, or is a well-formed
// percent escape, or (when `international`) a byte of a non-ASCII character.
template <typename Pred>
bool validate(std::string_view s, Pred allowed, bool international) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // Both digits must lie inside `s`: for "%41" at i = 0, i + 2 is 2 and the size 3, so it
      // passes, while "%4" fails. The predicates therefore need not list "%".
      if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
      i += 2;
    } else if (isNonAscii(c)) {
      if (!international) return false;
    } else if (!allowed(c)) {
      return false;
    }
  }
  return true;
}

bool isPchar(char c) {
  return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@';
}

bool validScheme(std::string_view s) {
  if (s.empty() || !isAlpha(s[0])) return false;
  for (char c : s) {
    if (!(isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.')) return false;
  }
  return true;
}

bool validIpLiteral(std::string_view inner) {
  if (inner.empty()) return false;
  if (inner[0] == 'v' || inner[0] == 'V') {  // IPvFuture: "v" HEXDIG+ "." chars+
    std::size_t dot = inner.find('.');
    // `dot < 2` demands at least one digit between the "v" and the dot, and the last test at least
    // one character after it: "v1.x" passes, "v.x" and "v1." do not.
    if (dot == std::string_view::npos || dot < 2 || dot + 1 >= inner.size()) return false;
    for (std::size_t i = 1; i < dot; ++i) {
      if (!isHex(inner[i])) return false;
    }
    for (std::size_t i = dot + 1; i < inner.size(); ++i) {
      char c = inner[i];
      if (!(isUnreserved(c) || isSubDelim(c) || c == ':')) return false;
    }
    return true;
  }
  // IPv6: hexadecimal groups, colons and an optional dotted IPv4 tail; at most one "::".
  int colons = 0;
  for (char c : inner) {
    if (c == ':') {
      ++colons;
    } else if (!(isHex(c) || c == '.')) {
      return false;
    }
  }
  if (colons < 2 || colons > 7) return false;
  std::size_t first = inner.find("::");
  // The second search starts one character after the first hit, not two, so the overlapping pairs
  // in ":::" are refused as well.
  if (first != std::string_view::npos && inner.find("::", first + 1) != std::string_view::npos) {
    return false;
  }
  return true;
}

// Fills the authority fields of `out` as it goes, so after a false result some may already be set;
// `parse` then drops the whole object.
bool parseAuthority(std::string_view authority, Url& out) {
  // Splitting at the last "@" leaves any earlier one in the user information, where the predicate
  // refuses it: "a@b@c" fails.
  std::size_t at = authority.rfind('@');
  std::string_view hostPort = authority;
  if (at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    auto userinfoChar = [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; };
    if (!validate(userinfo, userinfoChar, true)) return false;
    // Only the first ":" separates the two, so "u:p:q" gives the user "u" and the password "p:q".
    // Without a ":" the password stays absent, with "u:" it is present and empty.
    std::size_t colon = userinfo.find(':');
    if (colon == std::string_view::npos) {
      out.user = std::string(userinfo);
    } else {
      out.user = std::string(userinfo.substr(0, colon));
      out.password = std::string(userinfo.substr(colon + 1));
    }
    hostPort = authority.substr(at + 1);
  }
  std::string_view host = hostPort;
  std::string_view port;
  bool hasPort = false;
  // A bracketed address contains colons itself, so its port is looked for only after the "]".
  // "[::1]:80" gives the host "[::1]" and the port text "80".
  if (!hostPort.empty() && hostPort[0] == '[') {
    std::size_t close = hostPort.find(']');
    if (close == std::string_view::npos) return false;
    if (!validIpLiteral(hostPort.substr(1, close - 1))) return false;
    host = hostPort.substr(0, close + 1);
    std::string_view rest = hostPort.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      hasPort = true;
      port = rest.substr(1);
    }
  } else {
    // With more than one ":" the earlier ones stay in the host, where `regNameChar` refuses them.
    std::size_t colon = hostPort.rfind(':');
    if (colon != std::string_view::npos) {
      host = hostPort.substr(0, colon);
      port = hostPort.substr(colon + 1);
      hasPort = true;
    }
    auto regNameChar = [](char c) { return isUnreserved(c) || isSubDelim(c); };
    if (!validate(host, regNameChar, true)) return false;
  }
  if (hasPort && !port.empty()) {
    // Limiting the length first keeps the sum at 99999 or less, so `value` cannot overflow before
    // it is compared with 65535.
    if (port.size() > 5) return false;
    int value = 0;
    for (char c : port) {
      if (!isDigit(c)) return false;
      value = value * 10 + (c - '0');
    }
    if (value > 65535) return false;
    out.port = value;
  } else if (hasPort) {
    for (char c : port) {
      if (!isDigit(c)) return false;
    }
  }
  // Set even when empty, so a present host tells callers that "//" was written.
  out.host = std::string(host);
  return true;
}

}  // namespace

std::optional<Url> parse(std::string_view text) {
  Url out;
  std::string_view rest = text;

  // The fragment and the query are cut off first: "#" and "?" cannot appear before them.
  std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    std::string_view fragment = rest.substr(hash + 1);
    auto fragmentChar = [](char c) { return isPchar(c) || c == '/' || c == '?'; };
    if (!validate(fragment, fragmentChar, true)) return std::nullopt;
    out.fragment = std::string(fragment);
    rest = rest.substr(0, hash);
  }
  std::size_t question = rest.find('?');
  // The query starts at the first "?" and may hold more of them: "a?b?c" gives "b?c". A lone "?"
  // at the end gives a query that is present but empty.
  if (question != std::string_view::npos) {
    std::string_view query = rest.substr(question + 1);
    auto queryChar = [](char c) { return isPchar(c) || c == '/' || c == '?'; };
    if (!validate(query, queryChar, true)) return std::nullopt;
    out.query = std::string(query);
    rest = rest.substr(0, question);
  }

  // A ":" before the first "/" ends the scheme; a relative reference may not have one there.
  std::size_t colon = rest.find(':');
  std::size_t slash = rest.find('/');
  // "a:b" has the scheme "a", while in "./a:b" the colon comes after a slash and belongs to the
  // path. A colon at the very start leaves an empty scheme, which is refused.
  if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
    std::string_view scheme = rest.substr(0, colon);
    if (!validScheme(scheme)) return std::nullopt;
    out.scheme = std::string(scheme);
    rest = rest.substr(colon + 1);
  }

  if (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/') {
    rest = rest.substr(2);
    std::size_t end = rest.find('/');
    std::string_view authority = rest.substr(0, end);
    if (!parseAuthority(authority, out)) return std::nullopt;
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }

  auto pathChar = [](char c) { return isPchar(c) || c == '/'; };
  if (!validate(rest, pathChar, true)) return std::nullopt;
  out.path = std::string(rest);
  return out;
}

}  // namespace kelvo::url

namespace kelvo::url {
namespace {

// The value 0 to 15 of a hexadecimal digit, or -1 for any other character, which the decoders use
// as their test.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Drops the last segment of `output` and the "/" before it (nothing when it has none).
void dropLastSegment(std::string& output) {
  std::size_t slash = output.rfind('/');
  // Without a "/" everything is erased: for "a/../b" the output "a" is emptied and the result is
  // "/b".
  output.erase(slash == std::string::npos ? 0 : slash);
}

}  // namespace

std::string percentDecode(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size() && hexValue(path[i + 1]) >= 0 &&
        hexValue(path[i + 2]) >= 0) {
      // "%4A" becomes 4 * 16 + 10 = 74, the letter "J". Decoded bytes are not read again, so
      // "%2541" gives "%41" and not "A".
      out.push_back(static_cast<char>(hexValue(path[i + 1]) * 16 + hexValue(path[i + 2])));
      i += 2;
    } else {
      out.push_back(path[i]);
    }
  }
  return out;
}

std::optional<std::string> percentDecodeStrict(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0) {
      return std::nullopt;
    }
    out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
    i += 2;
  }
  // Checked on the whole result because one character may be spread over several escapes, as in
  // "%C3%A9".
  if (!utf8::isValid(out)) return std::nullopt;
  return out;
}

std::optional<std::string> filePath(std::string_view text) {
  std::optional<Url> parsed = parse(text);
  if (!parsed || !parsed->scheme) return std::nullopt;
  std::string_view scheme = *parsed->scheme;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // The length is compared first, so the four index reads stay inside the scheme.
  if (scheme.size() != 4 || lower(scheme[0]) != 'f' || lower(scheme[1]) != 'i' ||
      lower(scheme[2]) != 'l' || lower(scheme[3]) != 'e') {
    return std::nullopt;
  }
  std::optional<std::string> decoded = percentDecodeStrict(parsed->path);
  // An escape that decodes to invalid UTF-8, such as "%FF", makes the whole path come back
  // undecoded, not just that part.
  return decoded ? std::move(*decoded) : std::move(parsed->path);
}

std::optional<std::string> localFilePath(std::string_view address) {
  std::optional<Url> parsed = parse(address);
  if (!parsed || !parsed->scheme) return std::nullopt;
  std::string scheme = *parsed->scheme;
  for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (scheme != "file") return std::nullopt;
  if (parsed->host) {
    std::string host = *parsed->host;
    for (char& c : host) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (!host.empty() && host != "localhost") return std::nullopt;
  }
  if (parsed->path.empty() || parsed->path.front() != '/') return std::nullopt;
  // Dot segments go while the path is still escaped, so only dots and slashes written plainly
  // count: "/a/%2E%2E/b" becomes "/a/../b". The path begins with "/" here, and the loop below
  // stops at one character to keep the root.
  std::string path = percentDecode(removeDotSegments(parsed->path));
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Consumes `input` from the front and collects finished segments in `output`. For "/a/./b/../c"
// the output grows to "/a", then "/a/b", falls back to "/a" at "/../" and ends as "/a/c". Each
// pass shortens `input`, which ends the loop.
std::string removeDotSegments(std::string_view path) {
  std::string_view input = path;
  std::string output;
  output.reserve(path.size());
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      // Two characters of "/./" go, and three of "/../" below, so that the last slash stays to
      // lead the next segment.
      input.remove_prefix(2);
    } else if (input == "/.") {
      // The slash is left for the next pass to copy, so "/a/." ends as "/a/".
      input = "/";
    } else if (input.starts_with("/../")) {
      input.remove_prefix(3);
      dropLastSegment(output);
    } else if (input == "/..") {
      input = "/";
      dropLastSegment(output);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // The first segment of the input, with its leading "/", moves to the output.
      std::size_t end = input.find('/', input.front() == '/' ? 1 : 0);
      if (end == std::string_view::npos) end = input.size();
      output.append(input.substr(0, end));
      input.remove_prefix(end);
    }
  }
  return output;
}

std::vector<RawQueryItem> queryItems(std::string_view query) {
  std::vector<RawQueryItem> items;
  if (query.empty()) return items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t amp = query.find('&', start);
    const std::string_view item =
        query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) {
      items.push_back({std::string(item), std::nullopt});
    } else {
      items.push_back({std::string(item.substr(0, equals)), std::string(item.substr(equals + 1))});
    }
    if (amp == std::string_view::npos) break;
    // After a trailing "&" this equals the query's size, which `substr` accepts, so "a&" gives "a"
    // and an empty item.
    start = amp + 1;
  }
  return items;
}

std::optional<std::string> replacingQuery(std::string_view link,
                                          const std::vector<RawQueryItem>& items) {
  const std::size_t fragmentAt = link.find('#');
  const std::size_t queryMark = link.find('?');
  // When there is no "#", `fragmentAt` is npos, the largest value, so the comparison then holds
  // for no "?" found.
  if (queryMark == std::string_view::npos || queryMark > fragmentAt) return std::nullopt;
  std::string out(link.substr(0, queryMark));
  for (std::size_t i = 0; i < items.size(); ++i) {
    out.push_back(i == 0 ? '?' : '&');
    // Names and values are copied without encoding, so the caller must supply them already
    // escaped; a raw "&" or "#" would change how the result splits.
    out += items[i].name;
    if (items[i].value) {
      out.push_back('=');
      out += *items[i].value;
    }
  }
  if (fragmentAt != std::string_view::npos) out.append(link.substr(fragmentAt));
  return out;
}

}  // namespace kelvo::url

namespace kelvo::url {

std::string percentEncode(std::string_view bytes, const AllowedBytes& allowed) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    // Unsigned, so that the shift and the mask below give table indexes from 0 to 15: 0xC3 gives
    // 12 and 3, written "%C3".
    const auto byte = static_cast<unsigned char>(c);
    // A "%" goes through the same test, so with a set that lacks it, text that is already encoded
    // is encoded again: "%20" becomes "%2520".
    if (allowed.contains(byte)) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
  }
  return out;
}

std::string fileURL(std::string_view path, bool isDirectory) {
  std::string absolute = files::absolutePath(std::string(path));
  // Without a current folder the path stays relative; rooting it keeps it from naming a host.
  if (absolute.empty() || absolute.front() != '/') absolute.insert(0, "/");
  // The line above ensures at least one character, so `back()` is valid, and the root "/" gets no
  // second slash.
  if (isDirectory && absolute.back() != '/') absolute.push_back('/');
  return "file://" + percentEncode(absolute, kPathBytes);
}

std::optional<std::string> build(const Components& components) {
  if (!validScheme(components.scheme)) return std::nullopt;
  std::string out = components.scheme + ":";
  if (components.host) {
    const std::string& host = *components.host;
    const bool plain = std::all_of(host.begin(), host.end(), [](char c) {
      return isAlpha(c) || isDigit(c) || c == '-' || c == '.';
    });
    if (!plain) return std::nullopt;
    // Host "a" with path "b" would otherwise be written "//ab" and name another host.
    if (!components.path.empty() && components.path.front() != '/') return std::nullopt;
    out += "//" + host;
  } else if (components.path.starts_with("//")) {
    return std::nullopt;
  }
  out += percentEncode(components.path, kPathBytes);
  for (std::size_t i = 0; i < components.queryItems.size(); ++i) {
    const QueryItem& item = components.queryItems[i];
    out += i == 0 ? '?' : '&';
    out += percentEncode(item.name, kQueryValueBytes);
    // The "=" is written even for an empty value, so the item reads back with a value that is
    // present but empty.
    out += '=';
    out += percentEncode(item.value, kQueryValueBytes);
  }
  if (!parse(out)) return std::nullopt;
  return out;
}

std::optional<std::string> appendingPathComponent(std::string_view link,
                                                  std::string_view component) {
  auto parts = parse(link);
  if (!parts) return std::nullopt;
  // Neither the scheme, the authority nor the path can hold "?" or "#", so the path ends at the
  // first of them.
  const std::size_t end = std::min(link.find('?'), link.find('#'));
  const std::size_t pathEnd = end == std::string_view::npos ? link.size() : end;
  std::string out(link.substr(0, pathEnd));
  if (!parts->path.ends_with('/')) out += '/';
  out += percentEncode(component, kPathBytes);
  out += link.substr(pathEnd);
  return out;
}

}  // namespace kelvo::url
