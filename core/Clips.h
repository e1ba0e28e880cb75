// The clipboard history's value types and the pure tests around a copied item.
//
// `ClipKind`, `ClipContent`, `ClipRecord` and `ClipFilter` are plain values the store
// (ClipStore.h) takes and returns. `ClipClassifier` tells the kind and the one-line title
// of a copied item; `SecretDetector` tells whether a copied text holds a credential or a
// payment card number. Nothing here does input or output or keeps state between calls;
// everything is safe to call from any thread.
//
// A "character" below is a user-perceived character (an extended grapheme cluster).
#pragma once

#include "Redactor.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

enum class ClipKind { text, link, code, color, image, file, rich };

// The raw value stored in `clips.kind` ("text", "link", ...).
std::string_view toString(ClipKind kind);
// The kind of a raw value, compared exactly; nothing for any other text.
std::optional<ClipKind> clipKindFromString(std::string_view raw);
// The display name of the kind ("Text", "Links", "Code", "Colors", "Images", "Files",
// "Rich Text").
std::string_view label(ClipKind kind);
// Every kind, in declaration order.
const std::vector<ClipKind>& allClipKinds();

// One pasteboard representation of a copied item: its type identifier and its bytes.
struct ClipContent {
  std::string type;  // such as "public.utf8-plain-text"
  std::string data;  // the bytes exactly as read

  bool operator==(const ClipContent&) const = default;

  // The fingerprint of a copied item, by which the store recognises a repeated copy: the
  // SHA-256 of the representations sorted by type (stably), each fed as its type's bytes
  // then its data, with nothing in between; 64 lower-case hexadecimal digits. It does not
  // depend on the order the representations were read in.
  static std::string hash(const std::vector<ClipContent>& contents);
};

// One entry of the clipboard history, as the store returns it. Times are seconds since 1970.
struct ClipRecord {
  std::int64_t id = 0;
  ClipKind kind = ClipKind::text;
  std::string title;
  std::string plain;  // the plain text plus appended search text; "" when none
  std::optional<std::string> sourceApp;
  std::optional<std::string> bundleID;
  double createdAt = 0;
  double lastUsedAt = 0;
  std::int64_t copyCount = 1;
  bool pinned = false;
  std::int64_t byteSize = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::optional<std::string> thumbPath;

  bool operator==(const ClipRecord&) const = default;
};

// The one query shape of the history. The empty filter matches every clip, pinned first,
// then most recently used first, at most 500 of them.
struct ClipFilter {
  std::string text;  // words for the full-text index; no letter or digit: no condition
  std::optional<ClipKind> kind;
  bool pinnedOnly = false;
  std::optional<std::string> app;  // source app name, compared exactly
  std::int64_t limit = 500;        // 0 gives nothing; a negative limit, no limit

  bool operator==(const ClipFilter&) const = default;
};

struct ClipClassifier {
  // The kind of a copied item: `plain` is its plain text ("" when none); the flags say
  // whether it has an image, file URLs or rich text (RTF or HTML).
  static ClipKind classify(std::string_view plain, bool hasImage, bool hasFiles, bool hasRich);

  // "#" and 3, 4, 6 or 8 hexadecimal digits, or a colour function rgb(), rgba(), hsl() or
  // hsla() of three or four numbers, as the whole text (no trimming).
  static bool isColor(std::string_view text);
  // An "http"/"https" address with a host, or a "mailto" address; no white space, fewer
  // than 2,048 characters.
  static bool isLink(std::string_view text);
  // Whether the text looks like source code or a shell command, from its share of code
  // symbols, code keywords and indented lines.
  static bool isCode(std::string_view text);
  // The one-line title of a text clip: its non-blank lines, trimmed, joined with " ⏎ ",
  // at most 300 characters.
  static std::string title(std::string_view text);
};

struct SecretDetector {
  // Whether a non-empty text of fewer than 20,000 characters holds a credential or a
  // payment card number that passes the Luhn test. Longer texts are never examined.
  static bool isSecret(std::string_view text);
  // The same two tests, a credential or a Luhn-valid card number, at any length: for texts
  // that are handed on whole, where a long text is no reason to let a key through.
  static bool holdsSecret(std::string_view text);
  // `isSecret`, for a caller that already holds the text's redaction (`Redactor::redact` of the
  // same text), so the redactor runs once.
  static bool isSecret(std::string_view text, const RedactionResult& redacted);
};

}  // namespace kelvo
