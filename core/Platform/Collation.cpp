#include "Platform/Collation.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

#include <map>
#include <memory>

namespace kelvo::collation {
namespace {

icu::Locale localeFor(const std::string& id) {
  if (id.find('-') != std::string::npos) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale tagged = icu::Locale::forLanguageTag(id, status);
    if (U_SUCCESS(status) && !tagged.isBogus()) return tagged;
  }
  icu::Locale named(id.c_str());
  return named.isBogus() ? icu::Locale::getRoot() : named;
}

std::unique_ptr<icu::Collator> makeCaseInsensitive(const std::string& id) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(localeFor(id), status));
  if (U_FAILURE(status) || !collator) {
    status = U_ZERO_ERROR;
    collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !collator) return nullptr;
  }
  collator->setStrength(icu::Collator::SECONDARY);
  status = U_ZERO_ERROR;
  collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_OFF, status);
  return collator;
}

// One collator per locale and thread: ICU collators are cheap to use but dear to build.
const icu::Collator* caseInsensitiveCollator(const std::string& locale) {
  thread_local std::map<std::string, std::unique_ptr<icu::Collator>, std::less<>> cache;
  auto found = cache.find(locale);
  if (found == cache.end()) found = cache.emplace(locale, makeCaseInsensitive(locale)).first;
  return found->second.get();
}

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

bool lessCaseInsensitive(std::string_view a, std::string_view b, const std::string& locale) {
  int order = localizedCaseInsensitive(a, b, locale);
  return order != 0 ? order < 0 : a < b;
}

}  // namespace kelvo::collation
