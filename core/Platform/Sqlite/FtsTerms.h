// FtsTermList: the bound on the terms of one full-text query, shared by every store that
// turns typed text into an FTS5 MATCH text.
//
// SQLite evaluates a MATCH text inside one step, where no progress handler or deadline can
// stop it: a query of thousands of terms runs for many seconds. So a query keeps its first
// `maxTerms` distinct terms and at most `maxBytes` of their text, whatever was typed or sent.
// A plain value; one list belongs to one query being built.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kelvo {

class FtsTermList {
 public:
  static constexpr std::size_t maxTerms = 64;
  static constexpr std::size_t maxBytes = 4096;

  // Offers the next term (its text as it goes between the quotes: letters, marks and numbers,
  // parts separated by single blanks). A repeat of a kept term is dropped. A term that would
  // take the kept text past `maxBytes` ends the list; when it would be the first, it is kept
  // cut to `maxBytes` at a character boundary instead, so that one long word still narrows the
  // search. Returns false once the list is full: the caller may stop looking for terms.
  bool add(std::string term);

  bool full() const { return full_; }
  const std::vector<std::string>& terms() const { return terms_; }

 private:
  std::vector<std::string> terms_;
  std::unordered_set<std::string> seen_;
  std::size_t bytes_ = 0;
  bool full_ = false;
};

}  // namespace kelvo
