// The share document's JSON: the strict reader of received values (`ShareReader`), the
// validator that is the only road from received bytes to a `ShareDocument`
// (`ShareValidator`), and the one writer of the format (`ShareJSON`).
//
// Received documents are untrusted: a JSON null counts as a missing key, booleans and numbers
// are never taken for one another, keys no reader asks for are ignored, control, zero-width,
// directional and byte-order-mark characters are refused, nothing is repaired or clamped, and
// the first problem ends reading with one `ShareError` naming the value's path, such as
// file.items[2].windows[0].bundleID.
//
// Pure functions over plain values, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AI/JSONValue.h"
#include "Sharing/ShareModel.h"

namespace kelvo {

// Reads the fields of one JSON object of a share document, which sits at `path`. Every reader
// throws only `ShareError::invalid`, with the path of the offending value and a fixed phrase
// ("missing", "expected text", "longer than 80 characters", "out of range" …). The object must
// outlive the reader and the readers it makes.
struct ShareReader {
  const JSONValue::Object* dict = nullptr;
  std::string path;

  ShareReader(const JSONValue::Object& object, std::string path)
      : dict(&object), path(std::move(path)) {}

  // The error at this object's path (empty key) or at the path of `key`.
  ShareError fail(std::string_view key, std::string_view problem) const;

  // A text of at most `max` characters, counted before trimming. Single-line values are
  // trimmed of white space at both ends; multiline ones are kept exactly. A blank value is
  // the empty text with `allowEmpty`, else nothing when `optional`, else "empty".
  std::optional<std::string> string(std::string_view key, std::size_t max, bool multiline = false,
                                    bool optional = false, bool allowEmpty = false) const;
  // A JSON boolean (never a number or a text).
  std::optional<bool> boolean(std::string_view key, bool optional = false) const;
  // A JSON number (never a boolean) within [lower, upper].
  double number(std::string_view key, double lower, double upper) const;
  // A JSON number without fraction (2.0 and 2e3 are whole) within [lower, upper]. The range is
  // checked on the number itself, so 1e300 is "out of range", never an overflow.
  std::int64_t integer(std::string_view key, std::int64_t lower, std::int64_t upper) const;
  // One reader per element of a list of objects, every element checked to be an object first.
  std::vector<ShareReader> objects(std::string_view key, std::size_t max, bool optional = false,
                                   std::size_t min = 0) const;
  // A list of short single-line texts, each trimmed.
  std::vector<std::string> strings(std::string_view key, std::size_t max, std::size_t each,
                                   bool optional = false) const;
  // A nested object; nothing when absent.
  std::optional<ShareReader> object(std::string_view key) const;

  // Whether `text` holds a C0 or C1 control (tab, line feed and carriage return allowed with
  // `allowNewlines`), U+200B, U+200C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069 or
  // U+FEFF. U+200D (inside emoji), U+2028 and U+2029 are allowed.
  static bool hasForbiddenScalars(std::string_view text, bool allowNewlines);

 private:
  // The value under `key`, nothing when missing or null.
  const JSONValue* value(std::string_view key) const;
  std::string pathOf(std::string_view key) const;
};

namespace ShareValidator {

// The shortcut pattern of an action's "hotkey", the one of `SharedAction::isValidHotkey`.
inline constexpr std::string_view hotkeyPattern = kHotkeyPattern;

// The document held by `bytes`, or throws: `tooLarge("This file")` over 524,288 bytes,
// `notAnKelvoFile` for bytes that are not UTF-8, not a JSON object or lack the format tag,
// `newerVersion` for a version above 1 (a version beyond 64 bits reads as the largest 64-bit
// number), `invalid` for every other problem.
ShareDocument document(std::string_view bytes);
// One item of any kind, read by the validator of its "type".
ShareItem item(const ShareReader& reader);
SharedAction action(const ShareReader& reader);
SharedSnippet snippet(const ShareReader& reader);
SharedSnippetPack pack(const ShareReader& reader);
SharedLayout layout(const ShareReader& reader);
SharedWorkspace workspace(const ShareReader& reader);
SharedScript script(const ShareReader& reader);

}  // namespace ShareValidator

namespace ShareJSON {

// The JSON object of a document or an item, as the validator reads it: optional fields that
// are absent are left out, never null. Writes what the records hold, without checking.
JSONValue object(const ShareDocument& document);
JSONValue object(const ShareItem& item);

}  // namespace ShareJSON

}  // namespace kelvo
