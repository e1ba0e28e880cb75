// Quoting a text as one word of a POSIX shell command line.
//
// One rule for every caller: a text whose characters may all stand bare is left as it is,
// anything else goes in single quotes with each single quote written as '\'' (close the
// quote, an escaped quote, reopen). Callers differ only in which characters may stand bare
// and in what an empty text becomes. The bytes of the text are carried through exactly,
// whether or not they are UTF-8. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace kelvo::shell {

// Which characters may stand outside quotes.
struct BareCharacters {
  // ASCII punctuation allowed bare besides the ASCII letters and digits.
  std::string_view punctuation;
  // Letters and numbers of every script may stand bare too, each with the marks that follow
  // it (a user-perceived character is judged by its first code point); otherwise every
  // non-ASCII code point, and every byte that is not UTF-8, is quoted.
  bool anyScript = false;
  // An empty text gives "''" (an empty word the shell keeps), else it stays empty.
  bool quoteEmpty = true;
};

std::string quoted(std::string_view text, const BareCharacters& bare);

}  // namespace kelvo::shell
