// Full-text terms matched against texts outside the index, the way the index matches them.
//
// Every full-text table of ours tokenizes with SQLite's "unicode61 remove_diacritics 2". To
// tell whether a term would match some text that is not in the index (the text as a tool shows
// it), the text goes through that same tokenizer, taken from SQLite itself, so case folding,
// diacritics and word edges agree with the index in every script. Parts of a text can be
// hidden: a hidden range counts as a character of a word that no term holds, so a word that
// runs into it can still start a match ("abc" in "abc…"), and no term ever matches inside it,
// begins right after it or spans it.
//
// Pure and safe to call from any thread at the same time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::fts {

// A byte range of a text, half open.
struct Range {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const Range&) const = default;
};

// The folded words of `text` as the index's tokenizer cuts them, with each of `hidden` (sorted,
// apart, inside the text) in place of what it covers.
std::vector<std::string> tokens(std::string_view text, const std::vector<Range>& hidden = {});

// `text` with each of `hidden` (sorted, apart, inside the text) replaced by one private-use
// character that the tokenizer keeps inside a word and no typed term holds: an index of this
// text matches a term exactly where `tokens` says it occurs.
std::string masked(std::string_view text, const std::vector<Range>& hidden);
// The character that stands for a hidden range in `masked`.
inline constexpr std::string_view hole = "\xEE\x80\x80";  // U+E000

// The phrases of a MATCH text our stores build ("\"a b\"* AND \"c\"*"): the text between each
// pair of double quotes, in order.
std::vector<std::string> phrasesOf(std::string_view matchText);

// One quoted prefix phrase: its words must follow one another, the last as a prefix.
class Phrase {
 public:
  explicit Phrase(std::string_view text);
  // Whether the phrase occurs in the words of one field. A phrase without words never does.
  bool occursIn(const std::vector<std::string>& field) const;

 private:
  std::vector<std::string> words_;
};

// The phrases of a MATCH text, to test fields with.
class Terms {
 public:
  // No match text: no terms (every row counts).
  explicit Terms(const std::optional<std::string>& matchText);
  bool empty() const { return phrases_.empty(); }
  // Whether every phrase occurs in one of the fields (each field on its own, as an index
  // column).
  bool allIn(const std::vector<std::vector<std::string>>& fields) const;
  // Whether some phrase occurs in one of the fields.
  bool anyIn(const std::vector<std::vector<std::string>>& fields) const;

 private:
  std::vector<Phrase> phrases_;
};

}  // namespace kelvo::fts
