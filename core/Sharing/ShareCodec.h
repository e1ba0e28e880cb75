// Share files and import links: a share document as the bytes of a file (its JSON pretty-
// printed) and as an import link ("kelvo://import?d=" and the compact JSON, raw-DEFLATE
// compressed and Base64url-encoded), and back from either into a validated document.
//
// Decoding is the door for dropped files and pasted links: every size limit applies before
// the step it guards (the link's length before it is parsed, the value's before it is decoded,
// the file's before anything is parsed), inflating never writes more than 524,289 bytes, and
// the JSON then goes through the strict validator. Every failure is one `ShareError`.
//
// Pure functions, no state; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Sharing/ShareModel.h"

namespace kelvo {

// The outcome of making a link: the link, or the length it would have had.
struct ShareLinkResult {
  struct Link {
    std::string url;
    bool operator==(const Link&) const = default;
  };
  struct TooLarge {
    std::size_t linkLength = 0;
    bool operator==(const TooLarge&) const = default;
  };
  std::variant<Link, TooLarge> value;
  bool operator==(const ShareLinkResult&) const = default;

  // The link, or nothing when it was too long.
  std::optional<std::string> url() const;
};

namespace ShareCodec {

inline constexpr std::string_view scheme = "kelvo";
inline constexpr std::string_view fileExtension = "kelvo";
inline constexpr std::string_view linkPrefix = "kelvo://import?d=";

// The share file: the document's JSON pretty-printed (two spaces of indentation, " : ", keys
// ascending, "/" unescaped, no final line feed). Enforces no size: a document that fits a link
// may still make a file that `decodeFile` refuses. Empty when the writer fails.
std::string fileData(const ShareDocument& document);
// Throws `tooLarge("This file")` over 524,288 bytes, else the validator's errors.
ShareDocument decodeFile(std::string_view bytes);

// The part of the link after "d=": the compact JSON, deflated, Base64url without padding.
// Empty when the writer fails.
std::string linkPayload(const ShareDocument& document);
// The link when it has at most `maxLength` characters, else its length.
ShareLinkResult makeLink(const ShareDocument& document,
                         std::size_t maxLength = ShareLimits::linkBudget);
// Throws `tooLarge("This link")` for a link or value over 65,536 characters or JSON over
// 524,288 bytes, `badLink` for anything that is not one of our links (another scheme or
// host, no "d" value, a value that is not Base64url, a broken or empty DEFLATE stream), else
// the validator's errors. White space and line breaks around the link are ignored.
ShareDocument decodeLink(std::string_view link);

// Whether a pasted text starts (after white space) with "kelvo://import" in any letter case;
// only a hint whether to offer an import.
bool looksLikeLink(std::string_view text);
// The display title made safe for a file name: every character that is no letter, mark or
// digit, space, "-" or "_" becomes "-", the ends are trimmed of spaces, "-", "_" and ".",
// "Kelvo item" when nothing is left, cut to 60 characters, then ".kelvo".
std::string suggestedFileName(const ShareDocument& document);

// Raw DEFLATE; empty for empty input or a compressor failure.
std::string deflate(std::string_view bytes);
// At most `limit` + 1 decompressed bytes; nothing for a corrupt, truncated or empty stream.
std::optional<std::string> inflate(std::string_view bytes, std::size_t limit);
// Base64url without padding ("-" and "_"); nothing for any other character ("=", "+", "/",
// white space) or a text that does not decode. An empty text gives empty bytes.
std::optional<std::string> fromBase64URL(std::string_view text);

}  // namespace ShareCodec

}  // namespace kelvo
