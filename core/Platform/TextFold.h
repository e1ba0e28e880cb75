// The one locale-free folding of text for matching what a user types against names: case,
// diacritics and width are ignored, so "Café", "CAFE" and "ｃａｆｅ" all fold to "cafe", and
// half-width "ｶﾞ" folds like "ガ" to "カ".
//
// Pure and safe to call from any thread at the same time.
#pragma once

#include <string>
#include <string_view>

namespace kelvo::text {

// In this order: code points whose decomposition type is wide or narrow become their
// compatibility decomposition; then default full case folding; then canonical decomposition
// with the non-spacing marks (Mn) dropped; then NFC. No locale takes part. Ill-formed bytes
// read as U+FFFD.
std::string foldCaseDiacriticsAndWidth(std::string_view text);

// Only the first step of that fold: code points whose decomposition type is wide or narrow
// become their compatibility decomposition ("ｃａｆｅ" becomes "cafe", "ｶ" becomes "カ"); case
// and diacritics are kept.
std::string foldWidth(std::string_view text);

namespace detail {
// The same fold, every step through ICU, without the table for common scripts; for tests.
std::string foldThroughICU(std::string_view text);
}  // namespace detail

}  // namespace kelvo::text
