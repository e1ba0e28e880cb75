// ---- The plain view ---------------------------------------------------------------------
//
// Text copied from web pages carries default-ignorable code points (U+200B, U+200D, U+00AD,
// U+FEFF, ...), and one of them inside a secret splits it for every rule. Pages, phones and
// input methods also write the typographic twins of the characters the rules look for: thin
// and no-break spaces between card groups, en dashes and minus signs in phone numbers,
// full-width forms and ideographic full stops in addresses. The rules therefore also run over
// a plain view of the text, and each span found there is mapped back to the whole range of the
// original that it came from, the invisible characters inside it included. What lies outside
// the spans keeps the text's own characters.

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "Platform/Text.h"
#include "Redactor/Engines.h"

namespace kelvo::redaction {

bool isDefaultIgnorable(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// The ASCII character a character outside ASCII stands for wherever it stands, or 0: a card or
// a phone number copied from a formatted page is spaced with no-break or thin spaces and
// joined by en dashes or minus signs, and Japanese and Chinese input writes addresses and
// codes in full-width and small forms ("ｊａｎｅ＠ｅｘａｍｐｌｅ．ｃｏｍ", "﹫").
char plainTwin(char32_t c) {
  // The dashes first: a line of them is read without asking for each one's category.
  if ((c >= 0x2010 && c <= 0x2015) || c == 0x2212 || c == 0xFE63) return '-';
  if (u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR) return ' ';
  if (c == 0xFE6B) return '@';
  if (c >= 0xFF01 && c <= 0xFF5E) return static_cast<char>(c - 0xFEE0);
  return 0;
}

// What the domain of an e-mail address holds (the e-mail rule's class, case aside).
bool isDomainCharacter(char c) {
  const char lower = static_cast<char>(c | 0x20);
  return isAsciiDigit(c) || (lower >= 'a' && lower <= 'z') || c == '.' || c == '-';
}

// The full stops that read as "." between a domain's labels: the ideographic ones, and the
// small and one-dot leaders that compatibility normalisation turns into ".".
bool isDomainDotTwin(char32_t c) {
  return c == 0x3002 || c == 0xFF61 || c == 0xFE52 || c == 0x2024;
}

// Builds a view piece by piece, in the order of the original; the view is made only once a
// piece reads as something other than itself.
class ViewBuilder {
 public:
  explicit ViewBuilder(std::string_view text) : text_(text) {}

  // The character at [begin, end) of the original reads as itself.
  void keep(std::size_t begin, std::size_t end) {
    if (view_) append(text_.substr(begin, end - begin), begin, end);
  }
  // The characters at [begin, end) of the original read as `piece` (nothing, for invisible
  // ones).
  void replace(std::size_t begin, std::size_t end, std::string_view piece) {
    if (!view_) start(begin);
    append(piece, begin, end);
  }
  std::optional<VisibleView> take() { return std::move(view_); }

  // The whole text as itself.
  static VisibleView identity(std::string_view text) {
    ViewBuilder builder(text);
    builder.start(text.size());
    return std::move(*builder.view_);
  }

 private:
  void append(std::string_view piece, std::size_t begin, std::size_t end) {
    if (piece.size() == 1) {  // the common case: one twin, one byte
      view_->text.push_back(piece[0]);
      view_->begins.push_back(static_cast<std::uint32_t>(begin));
      view_->ends.push_back(static_cast<std::uint32_t>(end));
      return;
    }
    view_->text.append(piece);
    view_->begins.insert(view_->begins.end(), piece.size(), static_cast<std::uint32_t>(begin));
    view_->ends.insert(view_->ends.end(), piece.size(), static_cast<std::uint32_t>(end));
  }
  // Makes the view, with everything before `upTo` as it is.
  void start(std::size_t upTo) {
    view_.emplace();
    view_->originalSize = text_.size();
    view_->text.reserve(text_.size());
    view_->begins.reserve(text_.size());
    view_->ends.reserve(text_.size());
    std::size_t o = 0;
    while (o < upTo) {
      const std::size_t b = o;
      text::nextCodePoint(text_, o);
      append(text_.substr(b, o - b), b, o);
    }
  }

  std::string_view text_;
  std::optional<VisibleView> view_;
};

// The view without invisible characters and with the twins read as ASCII, or nothing when the
// text holds none. `mayGroupCard` tells whether the view (or the text) holds digits joined by
// ".", "/" or two blanks, which `cardGroupSeparators` then reads.
std::optional<VisibleView> twinsView(std::string_view text, bool& mayGroupCard) {
  ViewBuilder out(text);
  // After an "@", in what its domain may hold: an ideographic full stop there is the "."
  // between the domain's labels.
  bool inDomain = false;
  // In the digits after a "%2B": a text that encodes "+" so encodes a blank as "+".
  bool encodedPlus = false;
  char last = 0, beforeLast = 0;  // the last two characters of the view
  auto read = [&](char c) {
    mayGroupCard = mayGroupCard || (isAsciiDigit(last) && (c == '.' || c == '/')) ||
                   (isAsciiDigit(beforeLast) && last == ' ' && c == ' ');
    inDomain = c == '@' || (inDomain && isDomainCharacter(c));
    encodedPlus = encodedPlus && isAsciiDigit(c);
    beforeLast = last;
    last = c;
  };
  std::size_t offset = 0;
  while (offset < text.size()) {
    const std::size_t start = offset;
    const auto b = static_cast<unsigned char>(text[offset]);
    if (b < 0x80) {
      ++offset;
      if (b == '%' && offset + 1 < text.size() && text[offset] == '2' &&
          (text[offset + 1] | 0x20) == 'b') {
        offset += 2;
        out.replace(start, offset, "+");
        read('+');
        encodedPlus = true;
      } else if (b == '+' && encodedPlus) {
        out.replace(start, offset, " ");
        read(' ');
        encodedPlus = true;
      } else {
        out.keep(start, offset);
        read(static_cast<char>(b));
      }
      continue;
    }
    const char32_t c = text::nextCodePoint(text, offset);
    // No twin is default-ignorable, so a twin is known without asking that.
    char twin = plainTwin(c);
    if (twin == 0 && isDefaultIgnorable(c)) {
      out.replace(start, offset, {});
      continue;
    }
    if (twin == 0 && inDomain && isDomainDotTwin(c)) twin = '.';
    if (twin != 0) {
      out.replace(start, offset, std::string_view(&twin, 1));
      read(twin);
    } else {
      out.keep(start, offset);
      read('\x7F');  // stands for any character outside the classes above
    }
  }
  return out.take();
}

// A separator between card groups: its offset and length in bytes.
using Separator = std::pair<std::uint32_t, std::uint32_t>;

// Where card digits are grouped 4-4-4-4, with or without a last group of 1 to 3, by one of
// ".", "/" or two blanks: the separators inside each such stretch, as (offset, length) in `s`,
// wherever the stretch stands in a longer row joined the same way (a year or a PIN before it,
// an expiry after it). Only that grouping: dates, versions, amounts with "." between thousands
// and numbers of other groupings read as they are. The card rule then reads the separators
// as the text writes them (see "Cards in runs of digits"). Each separator is handed to `take`,
// in order.
template <class Take>
void cardGroupSeparators(std::string_view s, const Take& take) {
  auto digit = [&](std::size_t i) { return i < s.size() && isAsciiDigit(s[i]); };
  auto digitsFrom = [&](std::size_t i) {
    while (digit(i)) ++i;
    return i;
  };
  // A row is read group by group, keeping only the last eight: a card's grouping spans at most
  // five, and a long row of groups would otherwise be held whole. Eight, not five, so that the
  // slot of a group, asked several times per group, is a mask rather than a division.
  constexpr std::size_t kKept = 8;
  std::array<RedactionMatch::Range, kKept> kept{};
  std::size_t i = 0;
  for (;;) {
    // To the start of the next run of digits: every row before it has been read whole.
    while (i < s.size() && !isAsciiDigit(s[i])) ++i;
    if (i >= s.size()) break;
    const std::size_t firstEnd = digitsFrom(i);
    std::string_view separator;
    if (firstEnd < s.size() && (s[firstEnd] == '.' || s[firstEnd] == '/')) {
      separator = s.substr(firstEnd, 1);
    } else if (s.substr(firstEnd, 2) == "  ") {
      separator = s.substr(firstEnd, 2);
    }
    // Read by hand: it is asked at every group of a long row.
    auto joinedAt = [&](std::size_t at) {
      return at + separator.size() < s.size() && s[at] == separator[0] &&
             (separator.size() == 1 || s[at + 1] == separator[1]) &&
             isAsciiDigit(s[at + separator.size()]);
    };
    if (separator.empty() || !joinedAt(firstEnd)) {
      i = firstEnd;
      continue;
    }
    std::size_t groups = 0;  // read so far in this row; group `g` is kept[g % kKept]
    auto group = [&](std::size_t g) -> const RedactionMatch::Range& { return kept[g % kKept]; };
    auto length = [&](std::size_t g) { return group(g).end - group(g).begin; };
    std::size_t marked = 0;  // the groups before it have their separator after them taken
    // The stretch of four groups of four that opens at `g`, once the group after it is read
    // or the row has ended.
    auto markFrom = [&](std::size_t g) {
      if (length(g) != 4 || length(g + 1) != 4 || length(g + 2) != 4 || length(g + 3) != 4) {
        return;
      }
      const std::size_t last = g + 4 < groups && length(g + 4) <= 3 ? g + 4 : g + 3;
      for (std::size_t k = std::max(marked, g); k < last; ++k) {
        take(Separator{static_cast<std::uint32_t>(group(k).end),
                       static_cast<std::uint32_t>(separator.size())});
      }
      marked = std::max(marked, last);
    };
    kept[groups++ % kKept] = {i, firstEnd};
    std::size_t at = firstEnd;
    while (joinedAt(at)) {
      const std::size_t groupStart = at + separator.size();
      at = digitsFrom(groupStart);
      kept[groups++ % kKept] = {groupStart, at};
      if (groups >= kKept) markFrom(groups - kKept);
    }
    for (std::size_t g = groups >= kKept ? groups - kKept + 1 : 0; g + 4 <= groups; ++g) {
      markFrom(g);
    }
    // The last group may open a row joined another way ("4532/0151.1283.0366.…").
    i = groups > 1 ? group(groups - 1).begin : at;
  }
}

void cardGroupSeparators(std::string_view s, std::vector<Separator>& separators) {
  separators.clear();
  cardGroupSeparators(s, [&](const Separator& separator) { separators.push_back(separator); });
}

// `view` with each of `separators` read as one blank.
VisibleView withSeparatorsAsBlanks(const VisibleView& view,
                                   const std::vector<Separator>& separators) {
  VisibleView out;
  out.originalSize = view.originalSize;
  out.text.reserve(view.text.size());
  out.begins.reserve(view.text.size());
  out.ends.reserve(view.text.size());
  std::size_t at = 0;
  auto copyUpTo = [&](std::size_t end) {
    out.text.append(view.text, at, end - at);
    out.begins.insert(out.begins.end(), view.begins.begin() + static_cast<std::ptrdiff_t>(at),
                      view.begins.begin() + static_cast<std::ptrdiff_t>(end));
    out.ends.insert(out.ends.end(), view.ends.begin() + static_cast<std::ptrdiff_t>(at),
                    view.ends.begin() + static_cast<std::ptrdiff_t>(end));
    at = end;
  };
  for (const auto& [offset, length] : separators) {
    copyUpTo(offset);
    out.text.push_back(' ');
    out.begins.push_back(view.begins[offset]);
    out.ends.push_back(view.ends[offset + length - 1]);
    at = offset + length;
  }
  copyUpTo(view.text.size());
  return out;
}

// The ASCII `text` with each of `separators` read as one blank: what `withSeparatorsAsBlanks`
// makes of the text's identity view, without making that view first (a long row of digits
// would otherwise be copied twice at nine bytes a character).
VisibleView asciiWithSeparatorsAsBlanks(std::string_view text,
                                        const std::vector<Separator>& separators) {
  VisibleView out;
  out.originalSize = text.size();
  out.text.reserve(text.size());
  out.begins.reserve(text.size());
  out.ends.reserve(text.size());
  std::size_t at = 0;
  auto copyUpTo = [&](std::size_t end) {
    out.text.append(text, at, end - at);
    for (; at < end; ++at) {
      out.begins.push_back(static_cast<std::uint32_t>(at));
      out.ends.push_back(static_cast<std::uint32_t>(at + 1));
    }
  };
  for (const auto& [offset, length] : separators) {
    copyUpTo(offset);
    out.text.push_back(' ');
    out.begins.push_back(static_cast<std::uint32_t>(offset));
    out.ends.push_back(static_cast<std::uint32_t>(offset + length));
    at = offset + length;
  }
  copyUpTo(text.size());
  return out;
}

std::optional<VisibleView> readPlain(std::string_view text) {
  if (text.size() >= UINT32_MAX) return std::nullopt;
  // Most texts are ASCII without a "%2B": only grouped cards can make them read otherwise, and
  // they are told without reading the text character by character.
  if (std::all_of(text.begin(), text.end(),
                  [](char b) { return static_cast<unsigned char>(b) < 0x80; })) {
    bool encodedPlus = false;
    for (std::size_t at = text.find("%2"); at != text.npos && !encodedPlus;
         at = text.find("%2", at + 1)) {
      encodedPlus = at + 2 < text.size() && (text[at + 2] | 0x20) == 'b';
    }
    if (!encodedPlus) {
      // Where every separator is one byte, each byte of the view stands for the byte of the
      // text at its offset: the view is a copy of the text, made at the first separator, with
      // a blank written at each, and carries no map. A row joined by two blanks is read again
      // for a view with one.
      std::optional<VisibleView> view;
      bool twoBytes = false;
      cardGroupSeparators(text, [&](const Separator& separator) {
        if (separator.second != 1) {
          twoBytes = true;
          return;
        }
        if (!view) {
          view.emplace();
          view->originalSize = text.size();
          view->text.assign(text);
        }
        view->text[separator.first] = ' ';
      });
      if (!twoBytes) return view;
      Borrowed<Separator> separators;
      cardGroupSeparators(text, *separators);
      return asciiWithSeparatorsAsBlanks(text, *separators);
    }
  }
  bool mayGroupCard = false;
  std::optional<VisibleView> view = twinsView(text, mayGroupCard);
  if (!mayGroupCard) return view;
  Borrowed<Separator> separators;
  cardGroupSeparators(view ? std::string_view(view->text) : text, *separators);
  if (separators->empty()) return view;
  return withSeparatorsAsBlanks(view ? *view : ViewBuilder::identity(text), *separators);
}

}  // namespace kelvo::redaction

namespace kelvo {

using namespace redaction;

RedactionMatch::Range Redactor::PlainView::toOriginal(RedactionMatch::Range r) const {
  if (readsOnlySeparators(*this)) {  // each byte stands for itself
    if (r.begin >= r.end) {
      const std::size_t at = std::min(r.begin, originalSize);
      return {at, at};
    }
    return {r.begin, std::min(r.end, originalSize)};
  }
  if (r.begin >= r.end) {
    const std::size_t at = r.begin < begins.size() ? begins[r.begin] : originalSize;
    return {at, at};
  }
  return {begins[r.begin], ends[std::min(r.end, ends.size()) - 1]};
}

std::string_view Redactor::Searched::asWritten(std::size_t begin, std::size_t end) const {
  if (view == nullptr || begin >= end) return text.substr(begin, end - begin);
  const RedactionMatch::Range r = view->toOriginal({begin, end});
  return original.substr(r.begin, r.end - r.begin);
}

}  // namespace kelvo
