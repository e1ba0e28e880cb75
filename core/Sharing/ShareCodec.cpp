/*
 * Turns a share document into file or link text and back. Both outgoing paths start from the JSON
 * tree of `ShareJSON::object`, and both incoming paths end in `ShareValidator::document`, so
 * nothing decoded skips validation. `decodeLink` undoes `linkPayload` in reverse order: URL-safe
 * Base64 to bytes, inflate, then validate. The two directions report failure differently: the
 * writers return an empty string, while the decoders throw a `ShareError`.
 */
#include "Sharing/ShareCodec.h"

#include <algorithm>
#include <utility>

#include "Platform/Base64.h"
#include "Platform/Compression.h"
#include "Platform/Text.h"
#include "Platform/Url.h"
#include "Platform/Utf8.h"
#include "Sharing/ShareJSON.h"

namespace kelvo {

std::optional<std::string> ShareLinkResult::url() const {
  if (const Link* link = std::get_if<Link>(&value)) return link->url;
  return std::nullopt;
}

namespace {

// Whether `text` holds more than `max` user-perceived characters (never more than its bytes).
bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
  // The four-iterator form also compares lengths, so a text that is only a prefix of the other is
  // not equal.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

namespace ShareCodec {

std::string fileData(const ShareDocument& document) {
  std::string text = ShareJSON::object(document).prettyString({.spaceBeforeColon = true});
  // The writer gives "null" for a value holding a number that is not finite.
  if (text == "null") return {};
  return text;
}

ShareDocument decodeFile(std::string_view bytes) {
  if (bytes.size() > ShareLimits::maxFileBytes) throw ShareError::tooLarge("This file");
  return ShareValidator::document(bytes);
}

std::string linkPayload(const ShareDocument& document) {
  const std::string json = ShareJSON::object(document).encoded();
  if (json == "null") return {};
  // The order matters to the decoder: deflate first, then Base64, then the URL-safe alphabet.
  // Padding can go because the length alone restores it: 4 compressed bytes encode to 8 characters
  // ending in "==", 6 are kept, and `fromBase64URL` fills up to 8 again.
  std::string payload = base64::encode(compression::deflateRaw(json));
  std::erase(payload, '=');
  std::replace(payload.begin(), payload.end(), '+', '-');
  std::replace(payload.begin(), payload.end(), '/', '_');
  return payload;
}

ShareLinkResult makeLink(const ShareDocument& document, std::size_t maxLength) {
  std::string link = std::string(linkPrefix) + linkPayload(document);
  // All ASCII: characters are bytes.
  const std::size_t length = link.size();
  // The limit is inclusive and covers the 17 characters of the prefix too: a payload of 100
  // characters makes a link of 117.
  if (length <= maxLength && url::parse(link)) {
    return ShareLinkResult{ShareLinkResult::Link{std::move(link)}};
  }
  return ShareLinkResult{ShareLinkResult::TooLarge{length}};
}

ShareDocument decodeLink(std::string_view link) {
  const std::string_view text = text::trimWhitespaceAndNewlines(link);
  if (text::longerThan(text, ShareLimits::maxLinkPayloadChars))
    throw ShareError::tooLarge("This link");
  const std::optional<url::Url> parsed = url::parse(text);
  if (!parsed) throw ShareError::badLink();
  if (!parsed->scheme || !equalsIgnoringASCIICase(*parsed->scheme, scheme)) {
    throw ShareError::badLink();
  }
  if (!parsed->host || !equalsIgnoringASCIICase(*parsed->host, "import")) {
    throw ShareError::badLink();
  }
  if (!parsed->query) throw ShareError::badLink();
  std::optional<std::string> value;
  for (url::RawQueryItem& item : url::queryItems(*parsed->query)) {
    if (item.name != "d") continue;
    if (item.value) value = url::percentDecode(*item.value);
    break;  // the first "d" decides, even without a value
  }
  if (!value || value->empty()) throw ShareError::badLink();
  if (text::longerThan(*value, ShareLimits::maxLinkPayloadChars))
    throw ShareError::tooLarge("This link");
  const std::optional<std::string> compressed = fromBase64URL(*value);
  if (!compressed) throw ShareError::badLink();
  const std::optional<std::string> json = inflate(*compressed, ShareLimits::maxJSONBytes);
  if (!json) throw ShareError::badLink();
  // `inflate` may return one byte more than the limit, and that byte is what separates the two
  // errors: 524,289 bytes means too large, while no result at all means a broken stream.
  if (json->size() > ShareLimits::maxJSONBytes) throw ShareError::tooLarge("This link");
  return ShareValidator::document(*json);
}

bool looksLikeLink(std::string_view text) {
  // Lower-casing may turn a non-ASCII character into ASCII (the Kelvin sign becomes "k"), so
  // the head of the text is lower-cased as a whole; 32 characters cover the 14 compared.
  const std::string head =
      text::lowercased(text::graphemePrefix(text::trimWhitespaceAndNewlines(text), 32));
  return head.starts_with("kelvo://import");
}

// For example "A/B: test." becomes "A-B- test-" in the loop, loses the last dash in the trim, and
// gives "A-B- test.kelvo". A title of only dots turns into dashes, is trimmed to nothing and gets
// the fallback name.
std::string suggestedFileName(const ShareDocument& document) {
  const std::string title = document.displayTitle();
  std::string safe;
  safe.reserve(title.size());
  std::size_t offset = 0;
  while (offset < title.size()) {
    const char32_t c = utf8::next(title, offset);
    if (text::isLetterMarkOrNumber(c) || c == U' ' || c == U'-' || c == U'_') {
      utf8::append(safe, c);
    } else {
      safe += '-';
    }
  }
  // Testing single bytes is enough here, since an ASCII byte never occurs inside a multi-byte
  // UTF-8 character.
  const auto edge = [](char c) { return c == ' ' || c == '-' || c == '_' || c == '.'; };
  std::string_view trimmed = safe;
  while (!trimmed.empty() && edge(trimmed.front())) trimmed.remove_prefix(1);
  while (!trimmed.empty() && edge(trimmed.back())) trimmed.remove_suffix(1);
  // The cut counts whole graphemes, so a letter is not parted from its combining marks.
  std::string name =
      trimmed.empty() ? std::string("Kelvo item") : std::string(text::graphemePrefix(trimmed, 60));
  name += '.';
  name += fileExtension;
  return name;
}

std::string deflate(std::string_view bytes) {
  return compression::deflateRaw(bytes);
}

std::optional<std::string> inflate(std::string_view bytes, std::size_t limit) {
  return compression::inflateRaw(bytes, limit);
}

std::optional<std::string> fromBase64URL(std::string_view text) {
  std::string standard;
  // Room for the padding: the loop further down adds at most three "=".
  standard.reserve(text.size() + 3);
  for (char c : text) {
    const bool alphanumeric =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (alphanumeric) {
      standard += c;
    } else if (c == '-') {
      standard += '+';
    } else if (c == '_') {
      standard += '/';
    } else {
      return std::nullopt;
    }
  }
  while (standard.size() % 4 != 0) standard += '=';
  // An empty text is a success with no bytes, not a failure; `decodeLink` has already refused an
  // empty value before it gets here.
  if (standard.empty()) return std::string();
  return base64::decode(standard);
}

}  // namespace ShareCodec

}  // namespace kelvo
