/*
 * Cuts UTF-8 text into grapheme clusters with ICU's character break iterator and reads a cluster's
 * first code point. Each thread keeps one root-locale iterator, which graphemes() points at the
 * text for the call and detaches before it returns.
 */
#include "Platform/Graphemes.h"

#include "Platform/Utf8.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace kelvo::text {
namespace {

// Creating a break iterator loads its rules, and one is not safe to share between threads.
icu::BreakIterator* characterIterator() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) std::abort();
    return it;
  }();
  return iterator.get();
}

}  // namespace

std::vector<std::string_view> graphemes(std::string_view text) {
  std::vector<std::string_view> out;
  if (text.empty()) return out;
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  // Text that ICU cannot open comes back whole, as a single cluster.
  if (U_FAILURE(status)) return {text};
  icu::BreakIterator* it = characterIterator();
  it->setText(ut, status);
  std::size_t start = 0;
  if (U_SUCCESS(status)) {
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
      // Boundaries are byte offsets into the UTF-8 text: a two-byte "é" at the start ends at 2,
      // and its view is substr(0, 2).
      auto end = std::min(static_cast<std::size_t>(b), text.size());
      if (end > start) out.push_back(text.substr(start, end - start));
      start = end;
    }
  }
  // Bytes after the last boundary, or the whole text when setText failed, form a last cluster.
  if (start < text.size()) out.push_back(text.substr(start));
  // Detach the iterator from the text before the UText goes away.
  it->setText(icu::UnicodeString());
  utext_close(ut);
  return out;
}

char32_t firstCodePoint(std::string_view cluster) {
  if (cluster.empty()) return 0;
  std::size_t offset = 0;
  return utf8::next(cluster, offset);
}

}  // namespace kelvo::text
