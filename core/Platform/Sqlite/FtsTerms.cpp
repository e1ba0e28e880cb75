#include "Platform/Sqlite/FtsTerms.h"

#include "Platform/Text.h"

namespace kelvo {
namespace {

// The longest prefix of `term` within `bytes` that ends on a letter or number, or empty when
// none does (a part of marks alone is no token, and a phrase of none matches nothing).
std::string cut(std::string_view term, std::size_t bytes) {
  std::size_t end = 0;
  std::size_t offset = 0;
  while (offset < term.size()) {
    const char32_t c = text::nextCodePoint(term, offset);
    if (offset > bytes) break;
    if (text::isLetter(c) || text::isNumber(c)) end = offset;
  }
  return std::string(term.substr(0, end));
}

}  // namespace

bool FtsTermList::add(std::string term) {
  if (full_) return false;
  if (term.empty() || seen_.contains(term)) return true;
  if (bytes_ + term.size() > maxBytes) {
    full_ = true;
    if (!terms_.empty()) return false;
    term = cut(term, maxBytes);
    if (term.empty()) return false;
  }
  bytes_ += term.size();
  seen_.insert(term);
  terms_.push_back(std::move(term));
  if (terms_.size() >= maxTerms) full_ = true;
  return !full_;
}

}  // namespace kelvo
