// A strict parser of URI references (scheme, authority, path, query, fragment), offline.
//
// It checks the generic syntax and splits a text into its parts; it never resolves names,
// touches the network or changes the text (no percent-decoding, no case folding). Besides
// the ASCII characters the generic syntax allows, bytes of non-ASCII UTF-8 characters are
// accepted where a reg-name, path, query or fragment may stand, as international addresses
// are commonly copied that way. Pure functions, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::url {

struct Url {
  std::optional<std::string> scheme;  // as written; absent for a relative reference
  // The authority parts are present only when the text has "//" after the scheme.
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::optional<std::string> host;  // may be empty ("file:///x"); brackets kept for IPv6
  std::optional<int> port;          // absent when not written or written empty
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
  bool operator==(const Url&) const = default;
};

// The parts of `text`, or nothing when it is not a valid URI reference (a character the
// syntax forbids, a "%" without two hexadecimal digits, a malformed scheme, host or port,
// a port above 65535).
std::optional<Url> parse(std::string_view text);

}  // namespace kelvo::url

namespace kelvo::url {

// `path` with every "%" followed by two hexadecimal digits replaced by the byte they name;
// any other "%" is kept as written. The result is bytes, not necessarily UTF-8.
std::string percentDecode(std::string_view path);

// The strict form: `text` with every escape replaced by its byte, or nothing when some "%" is
// not followed by two hexadecimal digits or the result is not well-formed UTF-8. For texts
// that are compared as decoded names, where a half-decoded form would name something else.
std::optional<std::string> percentDecodeStrict(std::string_view text);

// The path of a "file:" URL (scheme in either case) with its escapes decoded by
// `percentDecodeStrict`, or the path as written when that gives nothing. Nothing when `text`
// does not parse or names another scheme. The authority, query and fragment are left out,
// and trailing slashes are kept.
std::optional<std::string> filePath(std::string_view text);

// The folder or file a local "file:" address names, for comparing with paths: the scheme
// "file" in either case, no host or "localhost", the path with its dot segments removed
// (`removeDotSegments`), its escapes decoded (`percentDecode`, so the result is bytes) and
// trailing slashes dropped ("/" stays). Nothing for another scheme, another host or a text
// that does not parse.
std::optional<std::string> localFilePath(std::string_view address);

// The path with its "." and ".." segments removed as RFC 3986 (section 5.2.4) does when it
// resolves a reference: "/a/./b/../c" becomes "/a/c", a ".." at the top is dropped, and empty
// segments ("//") are kept. Escaped dots ("%2E") are no dot segments.
std::string removeDotSegments(std::string_view path);

// One item of a query, as written (still percent-encoded). `value` is absent when the item
// has no "=", and empty for "name=".
struct RawQueryItem {
  std::string name;
  std::optional<std::string> value;
  bool operator==(const RawQueryItem&) const = default;

  // The item as it was written: the name, then "=" and the value when there is one.
  std::string text() const { return value ? name + "=" + *value : name; }
};

// `query` (a raw query as `parse` gives it) split at every "&" into items, each split at its
// first "=". Empty items are kept ("a&&b" gives three); an empty query gives none.
std::vector<RawQueryItem> queryItems(std::string_view query);

// `link` (an address as written) with its query replaced by `items`, each written as it was and
// joined by "&"; with no items the "?" goes too. The query is the text from the first "?" to the
// fragment's "#", which neither the authority nor the path can hold. Nothing when `link` has no
// "?" before its fragment.
std::optional<std::string> replacingQuery(std::string_view link,
                                          const std::vector<RawQueryItem>& items);

}  // namespace kelvo::url

#include <array>
#include <cstdint>
#include <vector>

namespace kelvo::url {

// The bytes that `percentEncode` leaves as they are: ASCII letters and digits plus the listed
// ASCII punctuation. A constant expression, so that each set is built at compile time.
class AllowedBytes {
 public:
  constexpr explicit AllowedBytes(std::string_view punctuation) {
    for (int c = 'a'; c <= 'z'; ++c) set(c);
    for (int c = 'A'; c <= 'Z'; ++c) set(c);
    for (int c = '0'; c <= '9'; ++c) set(c);
    for (char c : punctuation) set(static_cast<unsigned char>(c));
  }
  constexpr bool contains(unsigned char byte) const {
    return (bits_[byte / 64] >> (byte % 64)) & 1U;
  }

 private:
  constexpr void set(int byte) {
    if (byte >= 0 && byte < 0x80) bits_[static_cast<std::size_t>(byte) / 64] |= 1ULL << (byte % 64);
  }
  std::array<std::uint64_t, 4> bits_{};  // one bit per byte value
};

// The path of a file or mail address: ALPHA DIGIT - . _ ~ ! $ & ' ( ) * + , ; = : @ /, so that
// "?" and "#" (and "%", and every non-ASCII byte) are escaped.
inline constexpr AllowedBytes kPathBytes{"-._~!$&'()*+,;=:@/"};
// A query item's name or value: ALPHA DIGIT - . _ ~ ! $ ' ( ) * , ; : @ / ?. "&", "=", "+" and
// "#" are escaped, since they would end the item, end its name, read as a blank on search
// pages, or end the query.
inline constexpr AllowedBytes kQueryValueBytes{"-._~!$'()*,;:@/?"};
// A path with only the unreserved bytes and "/" kept: every sub-delimiter escaped too, as
// file addresses and the Trash's record of an original path want it.
inline constexpr AllowedBytes kUnreservedPathBytes{"-._~/"};

// `bytes` with every byte outside `allowed` written as "%" and two upper-case hexadecimal
// digits (a non-ASCII character as the escapes of its UTF-8 bytes; a space as "%20").
std::string percentEncode(std::string_view bytes, const AllowedBytes& allowed);

// The "file:" URL of a path: "file://" followed by the path encoded with kPathBytes (bytes that
// are not UTF-8 escaped as they are), with "/" added for a folder that does not end with one.
// A relative path is first made absolute against the current folder (files::absolutePath),
// since "file://" followed by a relative text would name a host. "." and ".." stay as written.
std::string fileURL(std::string_view path, bool isDirectory);

struct QueryItem {
  std::string name;
  std::string value;
  bool operator==(const QueryItem&) const = default;
};

// The parts of an address to build, unencoded.
struct Components {
  std::string scheme;               // "https", "mailto"
  std::optional<std::string> host;  // written after "//" when present
  std::string path;                 // encoded with kPathBytes
  std::vector<QueryItem>
      queryItems;  // "?name=value&…" each side with kQueryValueBytes; none: no "?"
  bool operator==(const Components&) const = default;
};

// The address text the components form, or nothing when they form none: a scheme that is no
// valid scheme, a host that is not a plain ASCII name (letters, digits, "-" and "."), with a
// host a path that neither is empty nor begins with "/", without one a path that begins with
// "//", or a result that does not parse.
std::optional<std::string> build(const Components& components);

// `link` (an address as written) with `component` added at the end of its path, after a "/"
// unless the path already ends with one; the component is encoded with kPathBytes, and the
// query and fragment stay as they were. Nothing when `link` does not parse.
std::optional<std::string> appendingPathComponent(std::string_view link,
                                                  std::string_view component);

}  // namespace kelvo::url
