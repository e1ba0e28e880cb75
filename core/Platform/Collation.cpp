/*
 * Compares UTF-8 texts with ICU collators and builds sort keys from the same collators. Two
 * thread-local caches, one with numeric ordering off and one with it on, map the caller's locale
 * string to a collator, so no lock is needed. When no collator can be built, a text exceeds 2^31-1
 * bytes or ICU reports an error, compares fall back to byte order. The two less functions break
 * collator ties by bytes, so only identical texts are equivalent to a sort.
 */
#include "Platform/Collation.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <vector>

namespace kelvo::collation {
namespace {

// A hyphen selects language tag parsing: "sv-SE" is parsed as a tag, while "sv_SE" goes straight
// to the constructor, as does a tag that fails to parse.
icu::Locale localeFor(const std::string& id) {
  if (id.find('-') != std::string::npos) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale tagged = icu::Locale::forLanguageTag(id, status);
    if (U_SUCCESS(status) && !tagged.isBogus()) return tagged;
  }
  icu::Locale named(id.c_str());
  return named.isBogus() ? icu::Locale::getRoot() : named;
}

// Null only when the root collator cannot be built either.
std::unique_ptr<icu::Collator> makeCaseInsensitive(const std::string& id) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(localeFor(id), status));
  if (U_FAILURE(status) || !collator) {
    // ICU calls do nothing when handed a failed status, so without this reset the root attempt
    // would fail too.
    status = U_ZERO_ERROR;
    collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !collator) return nullptr;
  }
  // Secondary strength weighs base letters, then accents, and leaves case out.
  collator->setStrength(icu::Collator::SECONDARY);
  status = U_ZERO_ERROR;
  // Overrides a numeric setting that the locale id itself may carry, as "sv-u-kn" does.
  collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_OFF, status);
  return collator;
}

// One collator per locale and thread: ICU collators are cheap to use but dear to build.
const icu::Collator* caseInsensitiveCollator(const std::string& locale) {
  thread_local std::map<std::string, std::unique_ptr<icu::Collator>, std::less<>> cache;
  auto found = cache.find(locale);
  // A null result is cached too, so a locale that failed is not tried again on this thread.
  if (found == cache.end()) found = cache.emplace(locale, makeCaseInsensitive(locale)).first;
  return found->second.get();
}

// Bytes compare as unsigned, so "z" (0x7A) sorts before "é" (0xC3 0xA9).
int codePointOrder(std::string_view a, std::string_view b) {
  // Byte order of UTF-8 is code point order.
  int order = a.compare(b);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

}  // namespace

int localizedCaseInsensitive(std::string_view a, std::string_view b, const std::string& locale) {
  constexpr std::size_t maxPiece = 0x7fffffff;  // ICU measures texts in 32-bit lengths
  const icu::Collator* collator = caseInsensitiveCollator(locale);
  if (!collator || a.size() > maxPiece || b.size() > maxPiece) return codePointOrder(a, b);
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult result =
      collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                            icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  if (U_FAILURE(status)) return codePointOrder(a, b);
  return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

// "App" and "app" tie in the collator; the byte compare then puts "App" first, as 0x41 is below
// 0x61.
bool lessCaseInsensitive(std::string_view a, std::string_view b, const std::string& locale) {
  int order = localizedCaseInsensitive(a, b, locale);
  return order != 0 ? order < 0 : a < b;
}

namespace {

std::unique_ptr<icu::Collator> makeStandard(const std::string& id) {
  std::unique_ptr<icu::Collator> collator = makeCaseInsensitive(id);
  if (!collator) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  // The move is required: a conditional with nullptr yields a new unique_ptr, which cannot be
  // copied from the local.
  return U_SUCCESS(status) ? std::move(collator) : nullptr;
}

const icu::Collator* standardCollator(const std::string& locale) {
  thread_local std::map<std::string, std::unique_ptr<icu::Collator>, std::less<>> cache;
  auto found = cache.find(locale);
  if (found == cache.end()) found = cache.emplace(locale, makeStandard(locale)).first;
  return found->second.get();
}

int compareWith(const icu::Collator* collator, std::string_view a, std::string_view b) {
  constexpr std::size_t maxPiece = 0x7fffffff;  // ICU measures texts in 32-bit lengths
  if (!collator || a.size() > maxPiece || b.size() > maxPiece) return codePointOrder(a, b);
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult result =
      collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                            icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  if (U_FAILURE(status)) return codePointOrder(a, b);
  return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

std::string sortKeyWith(const icu::Collator* collator, std::string_view text) {
  constexpr std::size_t maxPiece = 0x7fffffff;
  // Without a collator the order falls back to code points, which the bytes themselves keep.
  if (!collator || text.size() > maxPiece) return std::string(text);
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // A first guess at the size: "App 9" has 5 UTF-16 units, giving 64 + 20 = 84 bytes.
  std::vector<uint8_t> key(64 + static_cast<std::size_t>(unicode.length()) * 4);
  int32_t length = collator->getSortKey(unicode, key.data(), static_cast<int32_t>(key.size()));
  // getSortKey returns the length it needs even when the buffer is too small, so the second call
  // has exactly enough room.
  if (length > static_cast<int32_t>(key.size())) {
    key.resize(static_cast<std::size_t>(length));
    length = collator->getSortKey(unicode, key.data(), static_cast<int32_t>(key.size()));
  }
  // A length of zero means ICU failed to make a key.
  if (length <= 0) return std::string(text);
  // The key ends in one zero byte, and no other byte of it is zero: dropping it keeps the order.
  return std::string(reinterpret_cast<const char*>(key.data()),
                     static_cast<std::size_t>(length - 1));
}

}  // namespace

int localizedStandard(std::string_view a, std::string_view b, const std::string& locale) {
  return compareWith(standardCollator(locale), a, b);
}

bool lessStandard(std::string_view a, std::string_view b, const std::string& locale) {
  int order = localizedStandard(a, b, locale);
  return order != 0 ? order < 0 : a < b;
}

std::string sortKeyStandard(std::string_view text, const std::string& locale) {
  return sortKeyWith(standardCollator(locale), text);
}

// Uses the same cached collator as localizedCaseInsensitive, which keeps key order and compare
// order in step.
std::string sortKeyCaseInsensitive(std::string_view text, const std::string& locale) {
  return sortKeyWith(caseInsensitiveCollator(locale), text);
}

}  // namespace kelvo::collation
