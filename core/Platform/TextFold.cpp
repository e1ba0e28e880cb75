#include "Platform/TextFold.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Text.h"

namespace kelvo::text {
namespace {

const icu::Normalizer2* normalizer(UNormalization2Mode mode, const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* instance = icu::Normalizer2::getInstance(nullptr, name, mode, status);
  return U_SUCCESS(status) ? instance : nullptr;
}

struct Normalizers {
  const icu::Normalizer2* nfkd = normalizer(UNORM2_DECOMPOSE, "nfkc");
  const icu::Normalizer2* nfd = normalizer(UNORM2_DECOMPOSE, "nfc");
  const icu::Normalizer2* nfc = normalizer(UNORM2_COMPOSE, "nfc");
};

const Normalizers& normalizers() {
  static const Normalizers instance;
  return instance;
}

bool isWidthForm(UChar32 c) {
  int type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
  return type == U_DT_WIDE || type == U_DT_NARROW;
}

// Only the wide and narrow forms: a full compatibility decomposition would also take apart
// ligatures, fractions and superscripts, which a user does not type as their parts. Most text
// has none, and is then left as it is.
void foldWidth(icu::UnicodeString& text, const icu::Normalizer2& nfkd) {
  const char16_t* units = text.getBuffer();
  const int32_t length = text.length();
  int32_t first = 0;
  while (first < length) {
    UChar32 c;
    int32_t at = first;
    U16_NEXT(units, at, length, c);
    if (isWidthForm(c)) break;
    first = at;
  }
  if (first == length) return;
  icu::UnicodeString out(text, 0, first);
  for (int32_t i = first; i < length;) {
    UChar32 c;
    U16_NEXT(units, i, length, c);
    icu::UnicodeString decomposition;
    if (isWidthForm(c) && nfkd.getDecomposition(c, decomposition)) {
      out.append(decomposition);
    } else {
      out.append(c);
    }
  }
  text = std::move(out);
}

// Drops the non-spacing marks (Mn); text without any is left as it is.
void dropNonSpacingMarks(icu::UnicodeString& text) {
  const char16_t* units = text.getBuffer();
  const int32_t length = text.length();
  std::u16string kept;
  bool dropped = false;
  for (int32_t i = 0; i < length;) {
    int32_t start = i;
    UChar32 c;
    U16_NEXT(units, i, length, c);
    if (u_charType(c) == U_NON_SPACING_MARK) {
      if (!dropped) kept.assign(units, units + start);
      dropped = true;
    } else if (dropped) {
      kept.append(units + start, units + i);
    }
  }
  if (dropped) text = icu::UnicodeString(kept.data(), static_cast<int32_t>(kept.size()));
}

}  // namespace

namespace detail {

std::string foldThroughICU(std::string_view text) {
  const Normalizers& n = normalizers();
  if (n.nfkd == nullptr || n.nfd == nullptr || n.nfc == nullptr) {
    return foldDiacritics(caseFolded(std::string(text)));
  }
  // One UTF-16 copy goes through every step; fromUTF8 reads each maximal ill-formed subpart
  // as U+FFFD, as the rest of the text layer does.
  icu::UnicodeString folded = icu::UnicodeString::fromUTF8(icu::StringPiece(
      text.data(), static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX))));
  foldWidth(folded, *n.nfkd);
  folded.foldCase(U_FOLD_CASE_DEFAULT);
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString decomposed = n.nfd->normalize(folded, status);
  if (U_FAILURE(status)) decomposed = folded;
  dropNonSpacingMarks(decomposed);
  status = U_ZERO_ERROR;
  icu::UnicodeString composed = n.nfc->normalize(decomposed, status);
  std::string out;
  (U_SUCCESS(status) ? composed : decomposed).toUTF8String(out);
  return out;
}

}  // namespace detail

namespace {

// Below U+0590 (Latin, Greek, Cyrillic, Armenian and the combining diacritics) every character
// folds on its own: case folding and the width forms go character by character, the marks
// between are all non-spacing and dropped, and no two characters left can compose. So their
// text folds by table, built once from the full fold.
constexpr char32_t kTableEnd = 0x0590;

const std::vector<std::string>& foldTable() {
  static const std::vector<std::string> table = [] {
    std::vector<std::string> out(kTableEnd);
    for (char32_t c = 0; c < kTableEnd; ++c) {
      std::string one;
      appendUTF8(one, c);
      out[c] = detail::foldThroughICU(one);
    }
    return out;
  }();
  return table;
}

}  // namespace

std::string foldCaseDiacriticsAndWidth(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool ascii = true;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  if (ascii) return out;
  out.clear();
  const std::vector<std::string>& table = foldTable();
  std::size_t offset = 0;
  while (offset < text.size()) {
    char32_t c = nextCodePoint(text, offset);
    if (c >= kTableEnd) return detail::foldThroughICU(text);
    out += table[c];
  }
  return out;
}

std::string foldWidth(std::string_view text) {
  bool ascii = true;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return std::string(text);
  const Normalizers& n = normalizers();
  icu::UnicodeString folded = icu::UnicodeString::fromUTF8(icu::StringPiece(
      text.data(), static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX))));
  if (n.nfkd != nullptr) foldWidth(folded, *n.nfkd);
  std::string out;
  folded.toUTF8String(out);
  return out;
}

}  // namespace kelvo::text
